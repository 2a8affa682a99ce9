# SPDX-License-Identifier: MIT
"""The project's lint checks, each a CTest test of the host build (label lint):

  lint.py SOURCE format CLANG_FORMAT          clang-format finds nothing to change
  lint.py SOURCE spdx                         every file of the project's own has its SPDX line
  lint.py SOURCE man MAN PAGE                 the man page renders without a warning at 80 columns
  lint.py SOURCE shell SHELLCHECK             the scripts, by shellcheck, and no early-quitting pipe
  lint.py SOURCE keywords                     every copy of the keyword table matches it

The files are the ones git tracks or would track, as they are now.
"""

import os
import re
import subprocess
import sys


def files(source, *patterns):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-co", "--exclude-standard", "--", *patterns],
                            check=True, capture_output=True, text=True).stdout.split()
    return [name for name in listed if os.path.exists(os.path.join(source, name))]


def run(argv, source, **kwargs):
    return subprocess.run(argv, cwd=source, capture_output=True, text=True, check=False, **kwargs)


def report(result):
    sys.stdout.write(result.stdout + result.stderr)
    return result.returncode == 0


def lint_format(source, clang_format):
    return report(run([clang_format, "--dry-run", "-Werror", *files(source, "*.cpp", "*.h")], source))


def lint_spdx(source):
    # JSON has no comments: CMakePresets.json cannot carry the line.
    own = [name for name in files(source)
           if not re.search(r"(^|/)corpus/|\.md$|^LICENSE$|(^|/)\.|\.json$", name)]
    missing = []
    for name in own:
        with open(os.path.join(source, name), encoding="utf-8", errors="replace") as text:
            if "SPDX-License-Identifier: MIT" not in text.read():
                missing.append(name)
    print(f"no SPDX line: {' '.join(missing)}" if missing else f"{len(own)} files, each with its SPDX line")
    return not missing


def lint_man(source, man, page):
    """No warning, no line over 80 columns, no word hyphenated at a line's end (U+2010)."""
    result = run([man, "--warnings", "-l", page], source, env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
    sys.stdout.write(result.stderr)
    lines = result.stdout.splitlines()
    wide = [line for line in lines if len(line) > 80]
    hyphenated = [line for line in lines if re.search("\\w\u2010$", line)]
    for line in wide + hyphenated:
        print(f"{'over 80 columns' if line in wide else 'hyphenated'}: {line}")
    return result.returncode == 0 and not result.stderr and bool(lines) and not wide and not hyphenated


# A pipe into a reader that may quit early (grep -q, grep -m, head): under pipefail its result
# would depend on timing.
EARLY_READER = re.compile(r"\|\s*(grep\s+-[a-zA-Z]*[qm]|head\b)")


def lint_shell(source, shellcheck):
    scripts = [*files(source, "scripts/*.sh"), "bench/run.sh", ".ci/run"]
    ok = report(run([shellcheck, "--severity=warning", "--external-sources", "--source-path=SCRIPTDIR",
                     "--source-path=SCRIPTDIR/../scripts", *scripts], source))
    for name in scripts:
        with open(os.path.join(source, name), encoding="utf-8") as script:
            for number, line in enumerate(script, 1):
                if EARLY_READER.search(line):
                    print(f"{name}:{number}: a pipe into a reader that quits early: {line.strip()}")
                    ok = False
    return ok


def lint_keywords(source):
    """The copies of src/frontend/value_keywords.h's table the build cannot make match it: the
    usage text (byte for byte) and the man page's, the dissector, the README, the package's."""
    def read(name):
        with open(os.path.join(source, name), encoding="utf-8") as text:
            return text.read()

    def values(text):
        said = re.search(r"Available values: ([a-z/]+)", text)
        return set(said.group(1).split("/")) if said else set()

    table = re.findall(r'\{"([a-z]+)", (0x[0-9A-F]{4})\}', read("src/frontend/value_keywords.h"))
    names = {name for name, _ in table}
    readme, lua, package = read("README.md"), read("contrib/wireshark/glowctl.lua"), read("cmake/GlowPackage.cmake")
    copies = {
        "the usage text": values(read("src/frontend/command_line.cpp")) == names,
        "the man page's usage": values(read("docs/glow_ctl.1.in")) == names,
        "the dissector": all(f'[{pattern}] = "{name}"' in lua for name, pattern in table),
        "the README": all(f"`{name}` ({pattern})" in readme or f"`{name}` included, is {pattern}" in readme
                          for name, pattern in table),
        "the package description": all(re.search(rf"\b{name}\b", package) for name in names),
    }
    wrong = [copy for copy, same in copies.items() if not same]
    print(f"not as the table: {', '.join(wrong)}" if wrong else f"every copy names the table's {len(table)} keywords")
    return bool(table) and not wrong


CHECKS = {"format": lint_format, "spdx": lint_spdx, "man": lint_man, "shell": lint_shell, "keywords": lint_keywords}

if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[2] not in CHECKS:
        sys.exit(__doc__)
    sys.exit(0 if CHECKS[sys.argv[2]](sys.argv[1], *sys.argv[3:]) else 1)
