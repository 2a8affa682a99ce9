#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Demo: one glow_ctl run against the emulated LED controller.
#
#   scripts/demo.sh [--arm-vm] [--show] [glow_ctl options]
#                                   e.g.  scripts/demo.sh -l 1 -r fast -g on
#   scripts/demo.sh --help          this text
#
# The glow_ctl options: -l/--led LED, -r/--red, -g/--green, -b/--blue VALUE
# (man glow_ctl); the demo's own may stand anywhere among them. It exits with
# glow_ctl's status.
#
# Builds glow_ctl and glow_emu, joins two network namespaces by a veth pair
# (the device's end is glow_ctl's interface), runs glow_emu on the
# controller's side and glow_ctl on the device's, shows what the emulated
# controller displays, and removes everything. glow_ctl never runs outside
# the namespaces, which are made in a user namespace of the demo's own.
#
# --arm-vm: the device is Debian's armhf kernel booted under qemu-system-arm,
# running the armhf package's glow_ctl, its card joined to the controller's
# namespace through a tap device.
# --show: the controller draws its three LEDs live in this terminal; glow_ctl
# runs a moment after the view appears and the view lasts GLOW_DEMO_SECONDS
# more, or until Ctrl-C; it shows a command for more runs from another
# terminal meanwhile (not with --arm-vm).
#
# Reads: GLOW_DEMO_SECONDS (a whole number from 1 to 86400, 20), GLOW_BUILD
# (build/), XDG_CACHE_HOME or HOME (the ARM guest's packages; without either,
# under GLOW_BUILD), TMPDIR, GLOW_TESTBED (set by the test bed inside it).
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/testbed.sh"

show=
arm_vm=
# The demo's own options, wherever they stand; every other word is glow_ctl's.
ctl_args=()
for arg in "$@"; do
	case $arg in
	--show) show=1 ;;
	--arm-vm) arm_vm=1 ;;
	--help | -h) help_text "$0"; exit 0 ;;
	*) ctl_args+=("$arg") ;;
	esac
done
given=("$@")
set -- "${ctl_args[@]}"
seconds=${GLOW_DEMO_SECONDS:-20}
whole_number GLOW_DEMO_SECONDS "$seconds" 1 86400
check_build_folder
build=$GLOW_BUILD/demo
package_build=$GLOW_BUILD/release-armhf

# Outside the test bed: installs and builds as the person who runs this,
# then runs again inside the bed.
if [ -z "${GLOW_TESTBED:-}" ]; then
	[ -z "$arm_vm" ] || check_cache
	# shellcheck disable=SC2046 # one word a package
	apt_install $(packages build ${arm_vm:+demo-arm-vm})
	testbed_check
	say "building glow_ctl and glow_emu"
	echo "   in $build"
	build_targets demo "$build" glow_ctl glow_emu
	if [ -n "$arm_vm" ]; then
		say "building the armhf package"
		echo "   in $package_build"
		build_targets release-armhf "$package_build" package
		# The guest's packages need this machine's network, which the bed has not.
		python3 -B "$GLOW_ROOT/tools/arm_vm.py" fetch "$GLOW_CACHE/arm-vm"
	fi
	testbed_enter "${given[@]}"
fi

# A short name: the hint for another terminal names a file in it.
scratch=$(mktemp -d -t glow.XXXXXX)
on_exit testnet_cleanup
if [ -n "$arm_vm" ]; then
	package=$(ls "$package_build"/package/glow-ctl_*_armhf.deb)
	testnet_tap "$build" "glow-demo-$$" glowtap0
	say "test network: $testnet_controller ($controller on glowtap0)"
	echo "   <-> a booted ARM guest, Cortex-A15 ($interface $own)"
	# run_glow_ctl ARGS... : the package's glow_ctl, once, in the booted guest
	# (-B: no bytecode written into the checkout).
	run_glow_ctl() {
		python3 -B "$GLOW_ROOT/tools/arm_vm.py" demo "$GLOW_CACHE/arm-vm" \
			"$testnet_controller" glowtap0 "$own" "$interface" cortex-a15 "$package" -- "$@" &
		vm_pid=$!
		local status=0
		wait "$vm_pid" || status=$?
		vm_pid=
		return "$status"
	}
else
	testnet_up "$build" "glow-demo-$$"
	say "test network: $testnet_device ($interface $own)"
	echo "   <-> $testnet_controller ($controller)"
	# run_glow_ctl ARGS... : glow_ctl in the device namespace, named as on the
	# device (a build folder's path before its messages would not fit).
	run_glow_ctl() {
		local status=0
		# shellcheck disable=SC2016 # the inner shell expands them
		ip netns exec "$testnet_device" bash -c 'exec -a glow_ctl "$0" "$@"' "$build/src/glow_ctl" "$@" ||
			status=$?
		echo "(exit status $status)"
		return "$status"
	}
fi

# emulator_lasted : ends the script unless glow_emu outlived glow_ctl's run
# (one that ended first showed nothing of it).
emulator_lasted() {
	testbed alive "$emu_pid" || die "glow_emu ended before glow_ctl's run was done"
}

# What ran, said as no command to copy: a copy run outside the namespaces
# would reach for the controller from this machine's own network.
ran="glow_ctl's run${arm_vm:+ in the ARM guest} with ${*:-no options}:"

if [ -n "$show" ]; then
	say "live view: $seconds s after glow_ctl's run (Ctrl-C ends it sooner)"
	# The view ends with this file: what ran, then what glow_ctl prints.
	footer=$scratch/footer
	echo "$ran" >"$footer"
	# The hint: a short command for another terminal (a file of the demo's
	# that enters its device namespace).
	hint=()
	if [ -z "$arm_vm" ]; then
		testbed entry "$scratch/glow_ctl" $$ "$testnet_device" "$build/src/glow_ctl"
		# Another terminal needs root too where the demo runs as root.
		sudo=$([ "$GLOW_TESTBED" != root ] || [ -z "$(command -v sudo)" ] || echo "sudo ")
		hint=(--hint "$sudo$(printf %q "$scratch/glow_ctl") -l 2 -r slow -g norm -b ultra")
	fi
	start_emulator "$build" - --show --footer "$footer" "${hint[@]}"
	exec 3>>"$footer" 4>&3
	# No event to wait for: a second for the person to see the LEDs before
	# glow_ctl's run changes one.
	sleep 1
else
	start_emulator "$build" "$scratch/emu.out"
	say "$ran"
	exec 3>&1 4>&2
	seconds=0
fi
# glow_ctl's one run (glow_emu listens): into the footer, or to this terminal.
status=0
run_glow_ctl "$@" >&3 2>&4 3>&- 4>&- || status=$?
emulator_lasted
# The view lasts its seconds from glow_ctl's run, or until glow_emu ends.
sleep "$seconds" &
timer_pid=$!
wait -n "$emu_pid" "$timer_pid" || true
kill "$emu_pid" "$timer_pid" 2>/dev/null || true
wait "$emu_pid" || true
emu_pid=
if [ -n "$show" ]; then
	# Without a terminal glow_emu drew no view, so no footer either.
	[ -t 1 ] || cat "$footer"
else
	say "the emulated controller received, and now shows:"
	# The final state alone, without glow_emu's prefix: it fits 80 columns.
	grep -v '^LED [0-9]: ' "$scratch/emu.out" | sed 's/^glow_emu: //' || true
fi
exit "$status"
