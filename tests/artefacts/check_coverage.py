# SPDX-License-Identifier: MIT
"""The coverage build's verdict, after every other test: gcovr's own, failing unless every line and
every branch of src/ ran; its tables name each file's lines that did not. After part of the suite
it is skipped, saying so.

    check_coverage.py GCOVR SOURCE BUILD
"""

import os
import re
import subprocess
import sys

SKIP = 77


def tests_run(build):
    """(tests this ctest run has finished, tests the build has), read from
    the log CTest writes as it goes; None where there is none."""
    try:
        with open(os.path.join(build, "Testing", "Temporary", "LastTest.log.tmp"), encoding="utf-8") as log:
            finished = re.findall(r"^[0-9]+/([0-9]+) Testing: ", log.read(), re.M)
    except OSError:
        return None
    return (len(finished), int(finished[0])) if finished else None


def main(gcovr, source, build):
    counted = tests_run(build)
    if counted and counted[0] < counted[1] - 1:
        print(f"SKIPPED: this run has {counted[0] + 1} of the build's {counted[1]} tests; only the whole "
              "suite speaks for every line of src/ (ctest --preset coverage)")
        return SKIP
    # Exceptions are off in glow_ctl's code: the branches g++ adds for a
    # throw and those it proves unreachable are no branches of the program.
    gcovr = [gcovr, "--root", source, "--filter", os.path.join(source, "src", ""), "--exclude-throw-branches",
             "--exclude-unreachable-branches", "--fail-under-line", "100", "--fail-under-branch", "100", build]
    lines = subprocess.run(gcovr, check=False).returncode
    return 1 if subprocess.run([*gcovr, "--branches"], check=False).returncode or lines else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
