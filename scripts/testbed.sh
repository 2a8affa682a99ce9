# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The demo's and the benchmark's side of the test bed (tools/testbed.py): its namespaces,
# glow_emu in the controller's, and their clean-up however the script ends. Sourced.

testbed() { python3 "$GLOW_ROOT/tools/testbed.py" "$@"; }

# testbed_check : ends the script, saying why in one line, where no test bed can be made.
testbed_check() {
	local problem
	problem=$(testbed check 2>&1) || die "$problem"
}

# testbed_enter ARGS... : runs this script again with ARGS inside the test bed's private
# namespaces, under the same PID; inside them already, returns.
testbed_enter() {
	[ -z "${GLOW_TESTBED:-}" ] || return 0
	exec python3 "$GLOW_ROOT/tools/testbed.py" enter -- bash "$0" "$@"
}

# build_environment BUILD : the file of the build's constants and programs, for a shell.
build_environment() {
	[ -f "$1/tests/system/environment.sh" ] || die "$1 has no tests/system/environment.sh: configure it with its tests"
	echo "$1/tests/system/environment.sh"
}

# testnet_up BUILD STEM : the namespaces STEM-dev and STEM-ctl joined by a veth pair; sets
# testnet_device and testnet_controller once made (for the clean-up) and the link constants.
testnet_up() {
	link_constants "$1"
	testbed create "$2-dev" "$2-ctl" "$interface" "$own" "$controller"
	testnet_device=$2-dev
	testnet_controller=$2-ctl
}

# testnet_tap BUILD STEM TAP : STEM-ctl alone, its address on the tap device TAP (for a guest).
testnet_tap() {
	link_constants "$1"
	testbed tap "$2-ctl" "$3" "$controller"
	testnet_device=
	testnet_controller=$2-ctl
}

# link_constants BUILD : sets interface, port, own and controller from the build's.
link_constants() {
	local file
	file=$(build_environment "$1")
	# shellcheck source=/dev/null
	. "$file"
	interface=$GLOW_INTERFACE port=$GLOW_PORT own=$GLOW_OWN_ADDRESS controller=$GLOW_CONTROLLER_ADDRESS
}

# What testnet_cleanup ends and removes.
emu_pid=
vm_pid=
timer_pid=
scratch=

# testnet_cleanup : ends what runs, deletes the namespaces and the scratch folder; signals
# wait until it is done.
testnet_cleanup() {
	trap '' HUP INT TERM
	set +e # every step, whatever the one before gave (a wait for an ended glow_emu fails)
	local pid
	for pid in $vm_pid $emu_pid $timer_pid; do
		kill "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	done
	[ -z "${testnet_controller:-}" ] || testbed delete ${testnet_device:+"$testnet_device"} "$testnet_controller"
	[ -n "$scratch" ] && rm -rf "$scratch"
	return 0
}

# start_emulator BUILD OUTPUT [GLOW_EMU ARGS...] : glow_emu in the controller namespace,
# printing to the file OUTPUT (-: where this script prints); returns once it listens, or ends
# the script with what it said.
start_emulator() {
	local emu=("$1/tools/glow_emu" --address "$controller" --port "$port" "${@:3}")
	if [ "$2" = - ]; then
		ip netns exec "$testnet_controller" "${emu[@]}" &
	else
		ip netns exec "$testnet_controller" "${emu[@]}" >"$2" 2>&1 &
	fi
	emu_pid=$!
	testbed listening "$testnet_controller" "$port" "$emu_pid" ||
		die "glow_emu did not start$([ "$2" = - ] || echo "; it said: $(cat "$2")")"
}
