# SPDX-License-Identifier: MIT
"""Adds up the CTest JUnit files under a folder: "PASSED FAILED SKIPPED" (notrun or disabled).

    python3 junit_counts.py FOLDER
"""

import glob
import os
import sys
import xml.etree.ElementTree as tree

counts = {"run": 0, "fail": 0, "notrun": 0, "disabled": 0}
for path in glob.glob(os.path.join(sys.argv[1], "**", "*.xml"), recursive=True):
    for case in tree.parse(path).iter("testcase"):
        counts[case.get("status")] += 1
print(counts["run"], counts["fail"], counts["notrun"] + counts["disabled"])
