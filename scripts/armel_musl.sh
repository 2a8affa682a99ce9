# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# musl for armel, which only the static file's builds use. Sourced after common.sh.

# check_musl_root : ends the script unless GLOW_MUSL_ROOT is unset or holds musl-dev:armel.
check_musl_root() {
	[ -z "${GLOW_MUSL_ROOT:-}" ] ||
		{ [[ $GLOW_MUSL_ROOT == /* ]] && [ -f "$GLOW_MUSL_ROOT/usr/lib/arm-linux-musleabi/musl-gcc.specs" ]; } ||
		die "GLOW_MUSL_ROOT='$GLOW_MUSL_ROOT': it takes the absolute path of a folder holding musl-dev:armel unpacked"
}

# The last Debian release with armel, where a Debian without it takes musl for armel.
armel_last_suite=trixie

# armel_musl : musl-dev:armel of this machine's suite where it has armel, else the last
# release's (musl_package_root); nothing where GLOW_MUSL_ROOT names one.
armel_musl() {
	[ -z "${GLOW_MUSL_ROOT:-}" ] || return 0
	[ "$(dpkg-query -W -f='${Status}' musl-dev:armel 2>/dev/null)" != 'install ok installed' ] || return 0
	if ! python3 "$GLOW_ROOT/tools/debian_archive.py" has "$GLOW_CACHE/debian-archive" this armel musl-dev; then
		musl_package_root
		return
	fi
	if ! grep -qx armel <<<"$(dpkg --print-foreign-architectures)"; then
		as_root dpkg --add-architecture armel
		# shellcheck disable=SC2034 # apt_install's (common.sh): the lists must now include armel's
		GLOW_APT_UPDATED=
	fi
	apt_install musl-dev:armel
}

# musl_package_root : the last armel release's musl and musl-dev, unpacked once (not
# configured) into GLOW_CACHE/armel-musl/SUITE with a package database of their own (the bills
# of materials read it), exported as GLOW_MUSL_ROOT; renamed into place whole. The musl-gcc
# profile names the folder instead of /usr.
musl_package_root() {
	local root=$GLOW_CACHE/armel-musl/$armel_last_suite new debs profile text
	if [ ! -e "$root" ]; then
		say "musl for armel from Debian $armel_last_suite, unpacked into $root"
		mapfile -t debs < <(python3 "$GLOW_ROOT/tools/debian_archive.py" download "$GLOW_CACHE/debian-archive" \
			"$armel_last_suite" armel "$GLOW_CACHE/debian-archive/debs/$armel_last_suite-armel" musl musl-dev)
		[ ${#debs[@]} -eq 2 ] || die "Debian $armel_last_suite's musl and musl-dev for armel could not be downloaded"
		mkdir -p "$GLOW_CACHE/armel-musl"
		new=$(mktemp -d "$GLOW_CACHE/armel-musl/.new.XXXXXX")
		mkdir -p "$new/var/lib/dpkg/info" "$new/var/lib/dpkg/updates"
		: >"$new/var/lib/dpkg/status"
		dpkg --root="$new" --force-not-root --add-architecture armel
		dpkg --root="$new" --force-not-root --unpack "${debs[@]}" >/dev/null
		profile=$new/usr/lib/arm-linux-musleabi/musl-gcc.specs
		IFS= read -r -d '' text <"$profile" || true # the whole file: gcc needs its closing blank lines
		text=${text//\/usr\/include\/arm-linux-musleabi/"$root/usr/include/arm-linux-musleabi"}
		printf '%s' "${text//\/usr\/lib\/arm-linux-musleabi/"$root/usr/lib/arm-linux-musleabi"}" >"$profile"
		mv -T -- "$new" "$root" 2>/dev/null || rm -rf -- "$new" # a run beside this one was first
	fi
	GLOW_MUSL_ROOT=$root
	check_musl_root
	export GLOW_MUSL_ROOT
}
