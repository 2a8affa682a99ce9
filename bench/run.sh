#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks glow_ctl in the test bed, as bench/README.md says: run time beside a no-op,
# instructions, peak memory, sizes, overlapping runs, and the static musl build.
#
#   bench/run.sh [--runs N] [--record]
#   bench/run.sh --help      this text
#
# --record appends the results to bench/README.md's tables and notes every figure more than
# 10% worse than the row before.
#
# Reads: GLOW_BUILD (where it builds, build/), TMPDIR (its scratch folder),
# GLOW_TESTBED (set by the test bed: the benchmark runs inside it).
set -euo pipefail
. "$(dirname "$0")/../scripts/common.sh"
. "$(dirname "$0")/../scripts/testbed.sh"

runs=300
record=
given=("$@")
for arg in "$@"; do case $arg in --help | -h) help_text "$0"; exit 0 ;; esac; done
while [ $# -gt 0 ]; do
	case $1 in
	--runs) [ $# -ge 2 ] || die "--runs needs a number: bench/run.sh --runs N"; runs=$2; shift 2 ;;
	--record) record=1; shift ;;
	*) die "unknown option '$1'; bench/run.sh --help lists them" ;;
	esac
done
whole_number --runs "$runs" 1 100000
check_build_folder
build=$GLOW_BUILD/host
musl_build=$GLOW_BUILD/host-musl
if [ -z "${GLOW_TESTBED:-}" ]; then
	# shellcheck disable=SC2046 # one word a package
	apt_install $(packages build bench)
	testbed_check
	build_targets host "$build" glow_ctl glow_emu bench_noop
	# The static musl build starts without the dynamic loader.
	build_targets bench-musl "$musl_build" glow_ctl bench_noop
	testbed_enter "${given[@]}"
fi
scratch=$(mktemp -d)
on_exit testnet_cleanup
testnet_up "$build" "glow-bench-$$"
start_emulator "$build" "$scratch/emu.out" --quiet
ip netns exec "$testnet_device" python3 "$GLOW_ROOT/bench/bench.py" "$runs" "$build" "$musl_build" \
	"$GLOW_BUILD/armhf/src/glow_ctl" "$scratch/emu.out" ${record:+"$GLOW_ROOT/bench/README.md"}
