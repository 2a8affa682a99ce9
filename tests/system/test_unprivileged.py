# SPDX-License-Identifier: MIT
"""The system tests as an ordinary user (nobody, when run as root): in a copy of the checkout the
user owns and built, they pass, none skipped; where the kernel refuses a user namespace, a test
says why in one line and is skipped (failed under CI=true)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NOBODY = 65534
# The system tests that stand on the test bed.
ON_THE_BED = r"^system\.(exchange|command_line|faults|emulator|show|dissector)$"


class Unprivileged(harness.SystemTest):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="glow-user-")
        cls.addClassCleanup(shutil.rmtree, cls.top)
        cls.clone, cls.home = os.path.join(cls.top, "glow_ctl"), os.path.join(cls.top, "home")
        os.makedirs(cls.home)
        # The tracked files as they are now, edits included (git writes
        # nothing: its index may be another test's at this moment).
        os.makedirs(cls.clone)
        tracked = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
        packed = subprocess.run(["tar", "-c", "-C", ROOT, "--null", "--ignore-failed-read", "-T", "-"],
                                input=tracked, capture_output=True, check=True).stdout
        subprocess.run(["tar", "-x", "-C", cls.clone], input=packed, check=True)
        if os.geteuid() == 0:
            os.chmod(cls.top, 0o755)
            subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", cls.top], check=True)

    def as_user(self, argv, **environment):
        """argv as the ordinary user, with a plain environment of a login."""
        drop = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if os.geteuid() == 0 else []
        env = {"HOME": self.home, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", **environment}
        return subprocess.run([*drop, *argv], cwd=self.clone, env=env, capture_output=True, text=True,
                              timeout=900, check=False)

    def test_system_tests_pass_as_an_ordinary_user(self):
        build = os.path.join(self.clone, "build", "host")
        # Configured under CI=true, the build counts a skip as a failure:
        # these must run, not skip.
        for step in (["cmake", "--preset", "host"],
                     ["cmake", "--build", build, "-j2", "--target", "glow_ctl", "glow_emu", "no_socket"]):
            made = self.as_user(step, CI="true")
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        run = self.as_user(["ctest", "--test-dir", build, "-j2", "--output-on-failure", "-R", ON_THE_BED])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("100% tests passed", run.stdout)
        self.assertEqual(len(re.findall(r" system\.\w+ \.+ +Passed", run.stdout)), 6, run.stdout)
        owners = {os.lstat(os.path.join(folder, name)).st_uid for folder, dirs, files in os.walk(self.clone)
                  for name in dirs + files}
        self.assertEqual(owners, {os.lstat(self.clone).st_uid})

    def test_a_refused_user_namespace_skips_in_one_line(self):
        # A user namespace whose limit lets one more be made beneath it, and
        # in that one an ordinary user (uid 1000), whose own is then refused.
        test = os.path.join(self.clone, "tests", "system", "test_exchange.py")
        refused = ["unshare", "--map-root-user", "sh", "-c",
                   'echo 1 >/proc/sys/user/max_user_namespaces && exec unshare --map-user=1000 --map-group=1000 "$@"',
                   "-", sys.executable, test]
        line = ("SKIPPED: no test bed here: the limit on user namespaces is reached (user.max_user_namespaces); "
                "run as root, or raise it: sysctl -w user.max_user_namespaces=15000\n")
        run = subprocess.run(refused, capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (harness.SKIP, "", line))


if __name__ == "__main__":
    # Each case makes its own test bed, as its user would.
    harness.main(in_testbed=False)
