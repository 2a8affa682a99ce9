# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the scripts: where things are, checks, and installing what is missing. Sourced.

GLOW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GLOW_BUILD=${GLOW_BUILD:-$GLOW_ROOT/build}
# Downloads kept between runs: the user's cache, or the build folder's without a home.
# shellcheck disable=SC2034 # read by the scripts that source this file
GLOW_CACHE=${XDG_CACHE_HOME:-${HOME:-$GLOW_BUILD}/.cache}/glow_ctl
cache_source=$([ -n "${XDG_CACHE_HOME:-}" ] && echo XDG_CACHE_HOME || echo "${HOME:+HOME}")
cache_source=${cache_source:-GLOW_BUILD}

say() { printf '\n== %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# help_text SCRIPT : the script's header from its third line: every script's --help.
help_text() {
	sed -n '3,/^[^#]/{/^[^#]/d;s/^# \{0,1\}//;p}' "$1"
}

# as_root COMMAND... : runs COMMAND as root, through sudo where needed and there is one.
as_root() {
	if [ "$(id -u)" -eq 0 ]; then
		"$@"
	elif command -v sudo >/dev/null; then
		sudo -- "$@"
	else
		die "this needs root, and there is no sudo: run as root: $*"
	fi
}

# nearest PATH : PATH, or its nearest parent that is there.
nearest() {
	local near=$1
	while [ ! -e "$near" ] && [ ! -L "$near" ]; do near=$(dirname -- "$near"); done
	echo "$near"
}

# writable_folder NAME PATH : ends the script, naming NAME (a variable or an option), unless
# PATH is a folder this user can write in, or can make.
writable_folder() {
	local near
	near=$(nearest "$2")
	[ -d "$near" ] || die "$1='$2': it takes a folder, and ${near} is a file"
	[ -w "$near" ] && [ -x "$near" ] || die "$1='$2': $(id -un) cannot write in $near"
}

# whole_number NAME VALUE MIN MAX : ends the script unless VALUE is a whole number in range.
whole_number() {
	if ! [[ $2 =~ ^[0-9]{1,9}$ ]] || [ "$((10#$2))" -lt "$3" ] || [ "$((10#$2))" -gt "$4" ]; then
		die "$1='$2': it takes a whole number from $3 to $4"
	fi
}

# check_build_folder : ends the script unless GLOW_BUILD, where every script builds, is a
# folder this user can write in or make; before anything is made.
check_build_folder() {
	[ -n "$GLOW_BUILD" ] || die "GLOW_BUILD='': it takes a folder"
	[ ! -e "$GLOW_BUILD" ] || [ -d "$GLOW_BUILD" ] || die "GLOW_BUILD='$GLOW_BUILD': it takes a folder, and that is a file"
	writable_folder GLOW_BUILD "$GLOW_BUILD"
	# An absolute path: one that starts with a dash is no option to any tool.
	[[ $GLOW_BUILD == /* ]] || GLOW_BUILD=$PWD/$GLOW_BUILD
}

# check_cache : ends the script unless the cache folder can be written, naming its variable.
check_cache() {
	local near
	near=$(nearest "$GLOW_CACHE")
	[ -d "$near" ] && [ -w "$near" ] && [ -x "$near" ] ||
		die "the cache folder $GLOW_CACHE (from $cache_source) cannot be made: $(id -un) cannot write in $near; set XDG_CACHE_HOME to a folder you can write"
}

# clear_build BUILD : removes BUILD when its CMakeCache.txt names it this project's build
# folder; refuses anything else there, touching nothing.
clear_build() {
	[ -e "$1" ] || [ -L "$1" ] || return 0
	if [ ! -L "$1" ] && [ -d "$1" ] && grep -qxF "glow_ctl_BINARY_DIR:STATIC=$1" "$1/CMakeCache.txt" 2>/dev/null; then
		rm -rf -- "$1"
		return
	fi
	die "$1 is in the way and is no build folder of glow_ctl's: move it, or set GLOW_BUILD elsewhere"
}

# Seconds an install waits for another apt (unattended-upgrades, say) to release dpkg's lock.
apt_lock_wait=600

# apt_install PACKAGE... : installs those not installed yet, updating the lists once a run.
apt_install() {
	local missing=() package
	for package in "$@"; do
		[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = 'install ok installed' ] ||
			[[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	[ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null ||
		die "missing packages: ${missing[*]}; install them as root (apt-get install ${missing[*]}), then run this again"
	say "installing ${missing[*]}$([ "$(id -u)" -eq 0 ] || echo ' with sudo')"
	if [ -z "${GLOW_APT_UPDATED:-}" ]; then
		as_root apt-get update -q -o DPkg::Lock::Timeout="$apt_lock_wait" >/dev/null || die "apt-get update failed"
		GLOW_APT_UPDATED=1
	fi
	as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
		-o DPkg::Lock::Timeout="$apt_lock_wait" "${missing[@]}" \
		>/dev/null || die "apt-get install ${missing[*]} failed"
}

# packages NAME... : the one table of the Debian packages each stage or use needs ("build":
# the host build's, "tests": what the tests run); musl for armel comes from armel_musl.sh.
packages() {
	local name
	for name in "$@"; do
		case $name in
		build) echo g++ cmake make libgtest-dev googletest python3 iproute2 git ;;
		tests) echo tmux valgrind lintian tshark cpio ;;
		armhf | armhf-static | firmware) echo g++-arm-linux-gnueabihf qemu-user binutils ;;&
		firmware) echo python3-kconfiglib ninja-build ;;
		demo-arm-vm) echo g++-arm-linux-gnueabihf qemu-system-arm cpio ;;
		arm-static) echo g++-arm-linux-gnueabi qemu-user ;;
		sanitize | fuzz) echo clang libclang-rt-dev ;;
		coverage) echo gcovr ;;
		lint) echo clang-format clang-tidy man-db lua-check shellcheck ;;
		release | release-build) echo g++-arm-linux-gnueabihf binutils g++-arm-linux-gnueabi ;;&
		release | release-check) echo reprotest faketime locales-all ;;&
		# Also the bills' checker and the booted guests; another Node.js may ship npm already.
		release) echo python3-jsonschema ca-certificates qemu-system-arm && { command -v npm >/dev/null || echo npm; } ;;
		bench) echo valgrind time binutils musl-tools ;;
		debian) echo mmdebstrap git ca-certificates ;;
		# An ordinary user's debian13 stage runs the runner's test alone, which skips.
		debian13) [ "$(id -u)" -ne 0 ] || packages debian ;;
		esac
	done
}

# commit_version COMMIT : the version the commit's CMakeLists.txt states.
commit_version() {
	git -C "$GLOW_ROOT" show "$1:CMakeLists.txt" | sed -n 's/^project(glow_ctl VERSION \([^ ]*\) .*/\1/p'
}

# source_tarball COMMIT OUT : writes OUT/glow_ctl-VERSION.tar.gz, the commit's files under
# glow-ctl-VERSION/ (as the firmware recipes expect), and prints its path. The commit's time
# stamps, git's modes, no name or time in gzip: the same commit gives the same bytes anywhere.
source_tarball() {
	local version tarball
	version=$(commit_version "$1")
	tarball=$2/glow_ctl-$version.tar.gz
	git -C "$GLOW_ROOT" -c tar.umask=0022 archive --format=tar --prefix="glow-ctl-$version/" "$1" |
		gzip -9n >"$tarball"
	echo "$tarball"
}

# unpacked_tarball WORK : the source tarball of the tracked files as they are now, edits
# included, unpacked in WORK as a firmware build system has it; prints its folder.
unpacked_tarball() {
	local tree
	tree=$(git -C "$GLOW_ROOT" stash create)
	tar -xzf "$(source_tarball "${tree:-HEAD}" "$1")" -C "$1"
	echo "$1/glow-ctl-$(commit_version "${tree:-HEAD}")"
}

# build_targets PRESET BUILD TARGET... : configures BUILD by the preset, builds the targets.
build_targets() {
	cmake -S "$GLOW_ROOT" --preset "$1" -B "$2" >/dev/null
	cmake --build "$2" --target "${@:3}" -j"$(nproc)" >/dev/null
}

# on_exit FUNCTION : runs FUNCTION however the script ends. An EXIT trap alone is not enough
# (a shell killed by SIGHUP may die without it): each signal exits with its death's status.
on_exit() {
	# shellcheck disable=SC2064 # the function's name, now
	trap "$1" EXIT
	trap 'exit 129' HUP
	trap 'exit 130' INT
	trap 'exit 143' TERM
}
