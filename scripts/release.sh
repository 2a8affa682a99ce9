#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a release of the last commit from a clean state and writes dist/:
# the amd64 and armhf packages, the static tarball, a CycloneDX bill of
# materials for each, the source tarball and SHA256SUMS (docs/integrating.md).
# Installs what is missing, like the test command.
#
#   scripts/release.sh [--check] [--dist DIR]
#   scripts/release.sh --help        this text
#
# The sources are the commit's own (git archive HEAD) with its time stamps,
# so two releases of one commit are the same bytes wherever and by whomever
# built. --check has reprotest build it twice, varying the environment, and
# fails unless every artefact is the same. --dist DIR writes elsewhere: a
# folder that is new, empty or holds an earlier release alone, which the new
# one replaces once whole; anything else is refused, untouched.
#
# Reads: GLOW_MUSL_ROOT (musl for armel, as the test command has it),
# XDG_CACHE_HOME or HOME (downloads kept between runs; without either, under
# GLOW_BUILD), TMPDIR (the work folders).
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/armel_musl.sh"

for arg in "$@"; do case $arg in --help | -h) help_text "$0"; exit 0 ;; esac; done
check=
dist=$GLOW_ROOT/dist
while [ $# -gt 0 ]; do
	case $1 in
	--check) check=1; shift ;;
	--dist)
		[ $# -ge 2 ] && [ -n "$2" ] || die "--dist needs a folder: scripts/release.sh --dist DIR"
		dist=$2
		shift 2
		;;
	*) die "unknown option '$1'; scripts/release.sh --help lists them" ;;
	esac
done
check_musl_root
check_cache
# An absolute path: one that starts with a dash is no option to any tool.
[[ $dist == /* ]] || dist=$PWD/$dist

# release_files DIR : the names DIR's SHA256SUMS lists, and itself, sorted; or nothing.
release_files() {
	[ -f "$1/SHA256SUMS" ] || return 0
	{ sed -E 's/^[0-9a-f]{64}  //' "$1/SHA256SUMS"; echo SHA256SUMS; } | LC_ALL=C sort
}

# release_name NAME : whether NAME is a file a release of glow_ctl writes.
release_name() {
	[[ $1 == SHA256SUMS ]] ||
		[[ $1 =~ ^(glow-ctl_[0-9][^/_]*_(amd64|armhf)\.deb|glow_ctl-[0-9][^/]*\.tar\.gz)(\.cdx\.json)?$ ]]
}

# earlier_release DIR PRESENT : whether DIR, holding the names PRESENT, is an earlier release
# alone: files a release writes, SHA256SUMS naming exactly the others, every hash right.
earlier_release() {
	local name
	[ -z "$(find "$1/" -mindepth 1 -maxdepth 1 ! -type f)" ] && [ "$2" = "$(release_files "$1")" ] || return 1
	while read -r name; do release_name "$name" || return 1; done <<<"$2"
	(cd "$1" && sha256sum --strict --quiet -c SHA256SUMS >/dev/null 2>&1)
}

# check_dist DIR : ends the script, touching nothing, unless DIR can be made, is empty, or
# holds an earlier release alone.
check_dist() {
	local present
	if [ -L "$1" ] && [ ! -e "$1" ]; then die "--dist $1 is a link to nothing; nothing was changed"; fi
	[ -e "$1" ] || { writable_folder --dist "$1"; return 0; }
	[ -d "$1" ] || die "--dist $1 is a file, not a folder; nothing was changed"
	present=$(find "$1/" -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
	if [ -z "$present" ] || earlier_release "$1" "$present"; then
		writable_folder --dist "$1"
		return 0
	fi
	local count shown
	count=$(wc -l <<<"$present")
	shown=$(head -n 5 <<<"$present" | paste -sd, - | sed 's/,/, /g')
	[ "$count" -le 5 ] || shown="$shown and $((count - 5)) more"
	die "--dist $1 holds what no release of glow_ctl made ($shown); nothing was changed: name a new or empty folder"
}

# put_in_place NEW DIR : the release in NEW replaces DIR's, file by file, SHA256SUMS last,
# then the earlier files the new one has not are removed.
put_in_place() {
	local name earlier kept
	earlier=$(release_files "$2")
	mkdir -p -- "$2"
	for name in "$1"/*; do
		[ "${name##*/}" = SHA256SUMS ] || mv -f -- "$name" "$2/"
	done
	mv -f -- "$1/SHA256SUMS" "$2/"
	kept=$(release_files "$2")
	while read -r name; do
		[ -z "$name" ] || [[ $'\n'$kept$'\n' == *$'\n'"$name"$'\n'* ]] || rm -f -- "$2/$name"
	done <<<"$earlier"
}

# The work folders, removed however the script ends.
made=()
release_cleanup() {
	[ ${#made[@]} -eq 0 ] || rm -rf -- "${made[@]}"
}
on_exit release_cleanup

# own_folder NAME : sets NAME to a new work folder.
own_folder() {
	printf -v "$1" '%s' "$(mktemp -d)"
	made+=("${!1}")
}
check_dist "$dist"

# check_reproducible : reprotest runs this script twice, in copies of the git data and scripts.
check_reproducible() {
	local store variations=-all,+environment,+build_path,+aslr,+num_cpus,+time,+home,+locales,+exec_path,+timezone,+umask
	own_folder store
	say "reprotest: two releases of $(git -C "$GLOW_ROOT" log -1 --format=%h), varying ${variations#-all,}"
	(cd "$GLOW_ROOT" && reprotest --no-diffoscope --vary="$variations" --source-pattern='.git scripts' \
		--store-dir="$store/out" "bash scripts/release.sh --dist dist" 'dist/*' -- null) ||
		die "two builds of one commit differ"
	put_in_place "$store/out/control/source-root/dist" "$dist"
	echo "reproducible: both builds give the same artefacts, kept in $dist"
}

# shellcheck disable=SC2046 # one word a package
apt_install $(packages build release-build ${check:+release-check})
armel_musl

# Before the locale and umask are fixed below: reprotest's second build varies them.
if [ -n "$check" ]; then
	check_reproducible
	exit 0
fi

SOURCE_DATE_EPOCH=$(git -C "$GLOW_ROOT" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# One language (GNU ld translates the link map sbom.py reads) and one set of modes.
export LC_ALL=C
umask 022

# build_one SOURCES PRESET : glow_ctl built and packed in SOURCES/build/PRESET, with a bill of
# materials beside each artefact (ARTEFACT.cdx.json).
build_one() {
	local build=$1/build/$2 artefact
	(cd "$1" && "${as_packer[@]}" cmake --preset "$2" && CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) \
		"${as_packer[@]}" cmake --build "$build" --target package) >/dev/null
	for artefact in "$build"/package/*.deb "$build"/package/*.tar.gz; do
		[ -f "$artefact" ] || continue
		python3 "$1/scripts/sbom.py" make "$artefact" "$build/src/glow_ctl.map" "$build/src/glow_ctl" \
			"$(git -C "$GLOW_ROOT" rev-parse HEAD)" >"$artefact.cdx.json"
	done
}

# A tarball's entries name who packs it (CPack before CMake 4.3): root, or root of a user
# namespace, so that they read root/root whoever builds.
as_packer=()
[ "$(id -u)" -eq 0 ] || as_packer=(unshare --map-root-user --)

# build_release OUT : every artefact of the last commit, and SHA256SUMS, in OUT.
build_release() {
	local work
	own_folder work
	mkdir "$work/src"
	git -C "$GLOW_ROOT" archive HEAD | tar -x -C "$work/src"
	local preset
	for preset in release-amd64 release-armhf release-static; do
		build_one "$work/src" "$preset"
	done
	mkdir -p -- "$1"
	cp "$work"/src/build/release-{amd64,armhf}/package/*.deb* "$work"/src/build/release-static/package/*.tar.gz* "$1/"
	source_tarball HEAD "$1" >/dev/null
	(cd "$1" && sha256sum -- *.deb *.tar.gz *.cdx.json >SHA256SUMS)
}

say "release of $(git -C "$GLOW_ROOT" log -1 --format='%h (%cd)' --date=iso-strict) into $dist"
# Built whole beside before it replaces anything.
own_folder new
build_release "$new"
put_in_place "$new" "$dist"
cat "$dist/SHA256SUMS"
