# SPDX-License-Identifier: MIT
"""The benchmark's measurements and tables (bench/README.md), run by bench/run.sh in its test
bed's device namespace while glow_emu, printing to EMU_OUTPUT, listens on the controller's side.

    python3 bench.py RUNS BUILD MUSL_BUILD ARMHF_GLOW_CTL EMU_OUTPUT [README]

With README, the rows go into its tables, and each figure more than 10% worse than the row
before is noted.
"""

import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from start_together import start_together  # noqa: E402

ARGS = ["-l", "1", "-r", "fast", "-g", "on", "-b", "ultra"]
HEADER = ("| date | machine | runs | glow_ctl run, ms: median (p10–p90) | no-op, ms | own cost, ms | instructions "
          "| peak RSS, KiB | host stripped, B | armhf stripped, B |")
COMPARED = ("own cost, ms", "instructions", "peak RSS, KiB", "host stripped, B", "armhf stripped, B")


def timed(runs, argv):
    """(median, p10, p90) in ms of whole, quiet, successful runs."""
    times = []
    for _ in range(runs):
        start = time.perf_counter_ns()
        done = subprocess.run(argv, capture_output=True, check=False)
        times.append((time.perf_counter_ns() - start) / 1e6)
        if done.returncode != 0 or done.stdout or done.stderr:
            sys.exit(f"run failed: {done.returncode} {done.stdout!r} {done.stderr!r}")
    deciles = statistics.quantiles(times, n=10)
    return statistics.median(times), deciles[0], deciles[-1]


def stderr_of(*argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True).stderr


def instructions(program):
    """Instructions of one whole run, start-up included, by callgrind."""
    said = stderr_of("valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program, *ARGS)
    return int(re.search(r"Collected : *(\d+)", said).group(1))


def stripped_size(binary):
    """Its size once stripped, by its architecture's binutils (ARM: EM_ARM in the ELF header)."""
    with open(binary, "rb") as elf:
        arm = elf.read(20)[18:20] == b"\x28\x00"
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "stripped")
        subprocess.run(["arm-linux-gnueabihf-strip" if arm else "strip", "-o", copy, binary], check=True)
        return os.path.getsize(copy)


def stale_writes(path):
    with open(path, encoding="utf-8", errors="replace") as output:
        return sum("stale write" in line for line in output)


def overlap(width, rounds, emu_output, argv):
    """Batches of width runs released at once: (median ms, longest ms, sent, applied, runs that
    printed); a write the emulator calls stale is lost."""
    stale_before = stale_writes(emu_output)
    times, printed = [], 0
    for _ in range(rounds):
        results, seconds = start_together([argv] * width)
        times.append(seconds * 1000)
        printed += sum(1 for r in results if r["stdout"] or r["stderr"])
    time.sleep(0.2)  # the emulator reports the last round's writes
    sent = width * rounds
    return statistics.median(times), max(times), sent, sent - (stale_writes(emu_output) - stale_before), printed


def machine():
    with open("/proc/cpuinfo", encoding="utf-8") as cpus:
        model = re.search(r"^model name\s*: (.*)$", cpus.read(), re.M)
    return f"{os.uname().machine}, {len(os.sched_getaffinity(0))} cores, {model.group(1) if model else ''}"


def add_rows(path, rows):
    """Inserts the rows after the file's last row with as many columns."""
    with open(path, encoding="utf-8") as readme:
        lines = readme.read().splitlines()
    last = max(i for i, line in enumerate(lines) if line.startswith("|") and line.count("|") == rows[0].count("|"))
    lines[last + 1:last + 1] = rows
    with open(path, "w", encoding="utf-8") as readme:
        readme.write("\n".join(lines) + "\n")


def record(path, row, overlaps, builds):
    with open(path, encoding="utf-8") as readme:
        previous = [line for line in readme.read().splitlines()
                    if re.match(r"\| \d{4}-", line) and line.count("|") == HEADER.count("|")]
    for rows in ([row], overlaps, builds):
        add_rows(path, rows)
    header = [cell.strip() for cell in HEADER.split("|")]
    for name in COMPARED if previous else ():
        column = header.index(name)
        try:
            before, after = (float(line.split("|")[column]) for line in (previous[-1], row))
        except ValueError:
            continue
        if before > 0 and after > before * 1.10:
            print(f"note: {name} rose {100 * (after / before - 1):.0f}% ({before:g} -> {after:g})")
    print("recorded in bench/README.md")


def main(runs, build, musl_build, armhf, emu_output, readme=None):
    runs, ctl, musl_ctl = int(runs), f"{build}/src/glow_ctl", f"{musl_build}/src/glow_ctl"
    date, where = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"), machine()
    median, p10, p90 = timed(runs, [ctl, *ARGS])
    # Each build's baseline is its own no-op, which starts as that build does.
    noop = timed(runs, [f"{build}/bench/bench_noop"])[0]
    counted = instructions(ctl)
    peak = stderr_of("/usr/bin/time", "-f", "%M", ctl, *ARGS).split()[-1]
    armhf_size = stripped_size(armhf) if os.path.isfile(armhf) else "-"
    row = (f"| {date} | {where} | {runs} | {median:.3f} ({p10:.3f}–{p90:.3f}) | {noop:.3f} | {median - noop:.3f} "
           f"| {counted} | {peak} | {stripped_size(ctl)} | {armhf_size} |")
    overlaps = []
    for width in (1, 4, 16):
        rounds = min(runs, 20)
        batch, longest, sent, applied, printed = overlap(width, rounds, emu_output, [ctl, *ARGS])
        overlaps.append(f"| {date} | {where} | {width} | {rounds} | {batch:.3f} ({longest:.3f}) | {applied} of {sent} "
                        f"| {printed} |")
    musl_median = timed(runs, [musl_ctl, *ARGS])[0]
    musl_noop = timed(runs, [f"{musl_build}/bench/bench_noop"])[0]
    builds = [f"| {date} | {where} | dynamic, glibc | {counted} | {median:.3f} | {median - noop:.3f} |",
              f"| {date} | {where} | static, musl | {instructions(musl_ctl)} | {musl_median:.3f} "
              f"| {musl_median - musl_noop:.3f} |"]
    print(f"{HEADER}\n|{'---|' * 10}\n{row}\n\n"
          "| date | machine | runs at once | batches | batch, ms: median (max) | writes applied | runs that printed |\n"
          f"|{'---|' * 7}\n" + "\n".join(overlaps) + "\n\n"
          "| date | machine | build | instructions | run, ms (median) | own cost, ms |\n"
          f"|{'---|' * 6}\n" + "\n".join(builds))
    if readme:
        record(readme, row, overlaps, builds)


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    main(*sys.argv[1:])
