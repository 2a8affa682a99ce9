# SPDX-License-Identifier: MIT
"""Anyone builds the same release: an ordinary user's (nobody's, as root), in a clone of their
own, is byte for byte the fixture's, and their temporary folder is left as it was.

    python3 test_any_builder.py RELEASE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NOBODY = 65534


class AnyBuilder(unittest.TestCase):
    def test_an_ordinary_users_release_is_the_same(self):
        top = tempfile.mkdtemp(prefix="glow-builder-")
        self.addCleanup(shutil.rmtree, top)
        clone, home, work, dist = (os.path.join(top, name) for name in ("glow_ctl", "home", "tmp", "dist"))
        subprocess.run(["git", "clone", "--quiet", ROOT, clone], check=True)
        os.makedirs(home)
        os.makedirs(work)
        drop = []
        if os.geteuid() == 0:
            os.chmod(top, 0o755)
            subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", top], check=True)
            drop = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        env = {"HOME": home, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "TMPDIR": work}
        run = subprocess.run([*drop, "bash", os.path.join(clone, "scripts", "release.sh"), "--dist", dist], env=env,
                             capture_output=True, text=True, timeout=1200, check=False)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(sys.argv[1], "SHA256SUMS"), encoding="utf-8") as fixture, \
                open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as users:
            self.assertEqual(users.read(), fixture.read())
        self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
