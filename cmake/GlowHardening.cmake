# SPDX-License-Identifier: MIT
# What ships (and what the tests run) has the protections of Debian's own packages
# (dpkg-buildflags, hardening=+all), stack-clash protection and, on x86-64, control-flow protection.
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
	add_compile_options(-fcf-protection)
endif()
# Fortified functions: glibc's headers alone have them, and they need the optimiser.
if(GLOW_LIBC STREQUAL "glibc")
	add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
# Read-only relocations, resolved at start-up. A static file has no
# dynamic section, so there only the read-only part applies.
add_link_options(-Wl,-z,relro -Wl,-z,now)
