# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The demo's and the benchmark's side of the test bed (tools/testbed.py):
# entering its private namespaces, the two network namespaces (or the
# controller's alone, for a virtual machine), glow_emu in the controller's,
# and their clean-up however the script ends. Sourced after common.sh, not run.

testbed() { python3 "$GLOW_ROOT/tools/testbed.py" "$@"; }

# testbed_check : ends the script, in one line saying why and what to do,
# where no test bed can be made here. Before anything is built.
testbed_check() {
	local problem
	problem=$(testbed check 2>&1) || die "$problem"
}

# testbed_enter ARGS... : runs this script again with ARGS inside the test
# bed's private namespaces (root there, and only there), under the same PID;
# inside them already, returns at once.
testbed_enter() {
	[ -z "${GLOW_TESTBED:-}" ] || return 0
	exec python3 "$GLOW_ROOT/tools/testbed.py" enter -- bash "$0" "$@"
}

# build_environment BUILD : the file CMake writes with the build's constants
# and programs, as the system tests get them (GLOW_INTERFACE, GLOW_PORT,
# GLOW_EMU, GLOW_VERSION, ...), for a shell to source.
build_environment() {
	[ -f "$1/tests/system/environment.sh" ] || die "$1 has no tests/system/environment.sh: configure it with its tests"
	echo "$1/tests/system/environment.sh"
}

# testnet_up BUILD STEM : two network namespaces, STEM-dev and STEM-ctl, joined
# by a veth pair. The device end carries the build's interface name and own
# address, the controller end the controller's address. Sets testnet_device,
# testnet_controller (once they are this script's own, for the clean-up to
# delete) and the link constants (interface, port, own, controller).
testnet_up() {
	link_constants "$1"
	testbed create "$2-dev" "$2-ctl" "$interface" "$own" "$controller"
	testnet_device=$2-dev
	testnet_controller=$2-ctl
}

# testnet_tap BUILD STEM TAP : the controller namespace STEM-ctl alone, its
# address on the tap device TAP, for a virtual machine to be the device.
testnet_tap() {
	link_constants "$1"
	testbed tap "$2-ctl" "$3" "$controller"
	testnet_device=
	testnet_controller=$2-ctl
}

# link_constants BUILD : sets interface, port, own and controller from the
# build's environment file.
link_constants() {
	local file
	file=$(build_environment "$1")
	# shellcheck source=/dev/null
	. "$file"
	interface=$GLOW_INTERFACE port=$GLOW_PORT own=$GLOW_OWN_ADDRESS controller=$GLOW_CONTROLLER_ADDRESS
}

# What testnet_cleanup removes: glow_emu's PID, the ARM guest's launcher's
# (which ends its qemu when told to), a timer's and a scratch folder.
emu_pid=
vm_pid=
timer_pid=
scratch=

# testnet_cleanup : ends glow_emu if it runs, deletes the namespaces and the
# scratch folder. Installed with on_exit; once it starts, further
# signals wait until it is done.
testnet_cleanup() {
	trap '' HUP INT TERM
	# Every step runs whatever the one before gave: under set -e, a glow_emu
	# that a signal had already ended would make wait fail and end the
	# cleanup before the namespaces are gone.
	set +e
	local pid
	for pid in $vm_pid $emu_pid $timer_pid; do
		kill "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	done
	[ -z "${testnet_controller:-}" ] || testbed delete ${testnet_device:+"$testnet_device"} "$testnet_controller"
	[ -n "$scratch" ] && rm -rf "$scratch"
	return 0
}

# start_emulator BUILD OUTPUT [GLOW_EMU ARGS...] : glow_emu in the controller
# namespace on the controller's address and port, printing to the file
# OUTPUT, or with OUTPUT - where this script prints (the live view's
# terminal); returns once it listens, and ends the script, with what it
# said, when it does not.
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
