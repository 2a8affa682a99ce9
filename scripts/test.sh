#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: installs what each stage needs, runs it, adds up.
#
#   scripts/test.sh                   every stage, as CI runs it
#   scripts/test.sh STAGE...          those stages alone, e.g. "host" after a small change
#   scripts/test.sh --list            the stages, what each checks, and which need root
#   scripts/test.sh --help            this text
#
# A stage is a CMake workflow preset, or one of the two that build from
# elsewhere (firmware, debian13); CTest's tests hold the verdict
# (docs/testing.md). It runs as whoever starts it, installing only what is
# missing as root (through sudo where there is one); run through sudo by the
# checkout's owner, it hands back what it built there.
#
# Reads: CI (true: a skipped test fails), GLOW_BUILD (the firmware build and
# the minimal Debian's runner test, build/), XDG_CACHE_HOME or HOME
# (downloads kept between runs), GLOW_MUSL_ROOT (musl for armel), SUDO_UID
# and SUDO_GID (whose checkout it is), GLOW_DEBIAN_SUITE (set by
# scripts/debian.sh), TMPDIR.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/armel_musl.sh"

# The stages that build from elsewhere, after the workflow presets: name, what it checks.
script_stages=(
	"firmware    The recipes offer every constant in range and hand each value to CMake as typed; a board build from their options, the source tarball, Ninja and a firmware's flags (its tests: the flags alone, the pages, the exchange and the dissector on its port)"
	"debian13    [needs root] A fresh clone in a minimal Debian 13 (mmdebstrap minbase, base system cached): the host, armhf and lint stages there, everything installed by the test command, once the runner's own test passed"
)

junit=$GLOW_ROOT/build/junit
started=$SECONDS stage='' failures=() closed='' beside_pid='' beside_log=''

# all_stages : the one stage list, "NAME DESCRIPTION" a line: the workflow presets
# (described by their configure preset where they say nothing), then the script stages.
all_stages() {
	python3 -c 'import json, sys
presets = json.load(open(sys.argv[1]))
described = {preset["name"]: preset.get("description") for preset in presets["configurePresets"]}
for preset in presets["workflowPresets"]:
    print(preset["name"], preset.get("description") or described[preset["steps"][0]["name"]])' \
		"$GLOW_ROOT/CMakePresets.json"
	printf '%s\n' "${script_stages[@]}" | sed -E 's/^([^ ]+) +/\1 /'
}

# summary : the closing lines: this run's JUnit files added up, and the stages that failed.
summary() {
	local counts=(0 0 0)
	[ -z "$(find "$junit" -name '*.xml' 2>/dev/null)" ] || read -ra counts < <(python3 "$GLOW_ROOT/tools/junit_counts.py" "$junit")
	say "stages done in $((SECONDS - started)) s: ${selected[*]}"
	[ "${counts[2]}" -eq 0 ] || echo "${counts[2]} skipped: each says why in its output (ctest --output-on-failure)"
	echo "${counts[0]} passed, ${counts[1]} failed, ${counts[2]} skipped${failures[*]:+; failed: ${failures[*]}}"
	closed=1
}

# The checkout's owner, where root runs this through sudo for them.
hand_back=
if [ "$(id -u)" -eq 0 ] && [ "${SUDO_UID:-0}" != 0 ] && [ "${SUDO_UID:-}" = "$(stat -c %u "$GLOW_ROOT")" ]; then
	hand_back=$SUDO_UID:${SUDO_GID:-$SUDO_UID}
fi

# at_end : ends the second lane, gives what root made in the checkout back to its owner,
# and closes a run that ended early (a refusal, a failed install, a signal) with its counts.
at_end() {
	[ -z "$beside_pid" ] || { kill -- -"$beside_pid" || true; wait "$beside_pid" || true; rm -f "$beside_log"*; } 2>/dev/null
	[ -z "$hand_back" ] || chown -R -h --from=0:0 "$hand_back" "$GLOW_ROOT"
	[ -n "$closed" ] && return
	failures+=("${stage:+$stage, }ended early")
	summary
}

# The recipes' options for another board, built as the recipes build it: from the source
# tarball, outside any checkout, by the firmware preset; then its tests for that wiring.
stage_firmware() {
	local dir=$GLOW_BUILD/armhf-board board options work source
	mapfile -t board < <(grep '^GLOW_' "$GLOW_ROOT/tests/board_wiring.txt")
	# Debian's python3, which has python3-kconfiglib.
	options=$(/usr/bin/python3 "$GLOW_ROOT/scripts/check_recipes.py" --board "${board[@]}") || return
	mapfile -t options <<<"$options"
	echo "the recipes pass: ${options[*]}"
	clear_build "$dir"
	work=$(mktemp -d)
	source=$(unpacked_tarball "$work")
	cmake -S "$source" --preset firmware -B "$dir" "${options[@]}" -DGLOW_TESTS=ON >/dev/null &&
		cmake --build "$dir" >/dev/null &&
		ctest --test-dir "$dir" --output-on-failure --output-junit "$junit/firmware.xml" \
			-R '^(firmware\.|binary\.pages|system\.(exchange|command_line|dissector)$)'
	local status=$?
	rm -rf "$work"
	return "$status"
}

# What Debian 13 changes (g++ 14, binutils 2.44, glibc 2.41, clang 19, tshark 4.4) meets these.
debian13_stages=(host armhf lint)

# The test command in a minimal Debian 13, once the runner's own test (label debian, in a
# build folder of its own: the other lane configures build/host meanwhile) passed.
stage_debian13() {
	local dir=$GLOW_BUILD/debian-runner
	cmake -S "$GLOW_ROOT" --preset host -B "$dir" >/dev/null &&
		ctest --test-dir "$dir" -L debian --output-on-failure --output-junit "$junit/debian.xml" || return
	[ "$(id -u)" -ne 0 ] || "$GLOW_ROOT/scripts/debian.sh" trixie scripts/test.sh "${debian13_stages[@]}"
}

# run_lane STAGE... : runs the stages one after the other, each named and timed.
run_lane() {
	local name started
	for name in "$@"; do
		stage=$name started=$SECONDS
		say "$name: $(all_stages | sed -n "s/^$name //p")"
		run_stage "$name" || { failures+=("$name"); echo "FAILED: stage $name"; }
		echo "($name took $((SECONDS - started)) s)"
	done
	stage=''
}

# The second lane's stages, which share no folder with the others, about half of the time: in
# one lane the machine is half idle (tests wait on timeouts, on qemu, on the network).
beside_stages=(debian13 armhf coverage sanitize fuzz)
# lane_beside STAGE... : starts the second lane in a process group of its own, its lines kept
# until it ends, its failed stages' names in a file. debian13 starts at once, the others once
# the first lane has installed what they use.
lane_beside() {
	beside_log=$(mktemp)
	set -m
	(
		failures=()
		for name in "$@"; do
			[ "$name" = debian13 ] || until [ -e "$beside_log.installed" ]; do sleep 1; done
			run_lane "$name"
		done
		printf '%s\n' "${failures[@]}" >"$beside_log.failed"
	) >"$beside_log" 2>&1 &
	beside_pid=$!
	set +m
	echo "beside these, $* run in a second lane: their lines follow when it ends"
}

# lane_beside_ended : waits for the second lane and shows its lines; one that ended early fails.
lane_beside_ended() {
	wait "$beside_pid" || true
	beside_pid=
	say "the second lane:"
	cat "$beside_log"
	[ -e "$beside_log.failed" ] || failures+=("the second lane, ended early")
	mapfile -t -O ${#failures[@]} failures < <(grep . "$beside_log.failed" 2>/dev/null)
	rm -f "$beside_log"*
}

# run_stage NAME : a script stage's function, or the workflow preset without progress lines.
run_stage() {
	if declare -F "stage_${1//-/_}" >/dev/null; then
		"stage_${1//-/_}"
	else
		cmake --workflow --preset "$1" 2>&1 | { grep -vE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\] ' || true; }
	fi
}

for arg in "$@"; do
	case $arg in
	--help | -h) help_text "$0"; exit 0 ;;
	--list) ;;
	-*) die "unknown option '$arg'; scripts/test.sh --help lists them" ;;
	esac
done
check_build_folder
check_musl_root
check_cache
writable_folder "the checkout" "$GLOW_ROOT/build"
# Reading the presets takes python3, which a minimal system lacks.
command -v python3 >/dev/null || apt_install python3
mapfile -t stage_lines < <(all_stages)
stage_names=("${stage_lines[@]%% *}")

if [ "${1:-}" = "--list" ]; then
	# Each stage's words folded to 100 columns, under its name.
	for line in "${stage_lines[@]}"; do
		fold -s -w 86 <<<"${line#* }" | sed "s/ *\$//;1s/^/$(printf '%-14s' "${line%% *}")/;2,\$s/^/              /"
	done
	exit 0
fi
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${stage_names[@]}")
for name in "${selected[@]}"; do
	[[ " ${stage_names[*]} " == *" $name "* ]] || die "no stage '$name'; scripts/test.sh --list shows them"
done
# Inside the minimal Debian that scripts/debian.sh makes, there is no debian13 stage.
if [ -n "${GLOW_DEBIAN_SUITE:-}" ]; then
	[ $# -eq 0 ] || [[ " $* " != *" debian13 "* ]] || die "already in a minimal Debian $GLOW_DEBIAN_SUITE"
	mapfile -t selected < <(printf '%s\n' "${selected[@]}" | grep -vx debian13)
fi

on_exit at_end
# A refusal is an early end too: it closes with the counts.
owner=$(stat -c %u "$GLOW_ROOT/build" 2>/dev/null || id -u)
if [ "$owner" != "$(id -u)" ] && [ "$owner" != "${hand_back%%:*}" ]; then
	owner=$(id -nu "$owner" 2>/dev/null || echo "$owner")
	echo "FAILED: build/ belongs to $owner, from a run as $owner: run as $owner, or move it away"
	exit 1
fi
# An earlier run's JUnit files go.
find "$junit" -name '*.xml' -delete 2>/dev/null || true
mkdir -p "$junit"
first=() beside=()
for name in "${selected[@]}"; do
	[[ " ${beside_stages[*]} " == *" $name "* ]] || first+=("$name")
done
for name in "${beside_stages[@]}"; do
	[[ " ${selected[*]} " != *" $name "* ]] || beside+=("$name")
done
# With nothing to run beside them, they run in the first lane, shown live.
[ ${#first[@]} -gt 0 ] || { first=("${beside[@]}"); beside=(); }
# musl for armel first (apt reads its lists once), what debian13 uses before the second lane
# starts with it, the rest while it runs.
[[ " ${selected[*]} " != *" arm-static "* && " ${selected[*]} " != *" release "* ]] || armel_musl
# shellcheck disable=SC2046 # one word a package
[[ " ${beside[*]} " != *" debian13 "* ]] || apt_install $(packages build debian13)
[ ${#beside[@]} -eq 0 ] || lane_beside "${beside[@]}"
# shellcheck disable=SC2046 # one word a package
apt_install $(packages build tests "${selected[@]}")
[ -z "$beside_pid" ] || : >"$beside_log.installed"
run_lane "${first[@]}"
[ -z "$beside_pid" ] || lane_beside_ended
summary
[ ${#failures[@]} -eq 0 ]
