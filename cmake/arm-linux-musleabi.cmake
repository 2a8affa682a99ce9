# SPDX-License-Identifier: MIT
# One static glow_ctl for every 32-bit ARM Linux: ARMv5TE on, soft float, musl.
#   cmake -S . -B build/arm-static -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-musleabi.cmake
# Debian's armel cross compiler with musl-dev:armel through musl's musl-gcc profile (gcc's
# -specs=), which leaves no libstdc++: glow_ctl alone builds here. Without armel, GLOW_MUSL_ROOT
# (from the environment once, then the cache) names where scripts/armel_musl.sh unpacked it.
# CTest runs what is built here under qemu-user (QEMU_CPU picks the processor).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT DEFINED GLOW_MUSL_ROOT)
	set(GLOW_MUSL_ROOT "$ENV{GLOW_MUSL_ROOT}")
endif()
set(GLOW_MUSL_ROOT "${GLOW_MUSL_ROOT}" CACHE PATH "Folder holding musl-dev:armel unpacked (empty: the system's own)")
# try_compile's projects read this file too, without this project's cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GLOW_MUSL_ROOT)

set(GLOW_TARGET_TRIPLET arm-linux-gnueabi)
set(GLOW_MUSL_PROFILE ${GLOW_MUSL_ROOT}/usr/lib/arm-linux-musleabi/musl-gcc.specs)
set(CMAKE_C_COMPILER ${GLOW_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GLOW_TARGET_TRIPLET}-g++)
set(CMAKE_C_FLAGS_INIT "-specs=${GLOW_MUSL_PROFILE} -march=armv5te -marm")
set(CMAKE_CXX_FLAGS_INIT "-specs=${GLOW_MUSL_PROFILE} -march=armv5te -marm")

set(CMAKE_FIND_ROOT_PATH ${GLOW_MUSL_ROOT}/usr/lib/arm-linux-musleabi ${GLOW_MUSL_ROOT}/usr/include/arm-linux-musleabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(GLOW_PROGRAM_ONLY ON CACHE BOOL "Build glow_ctl alone, for a C library without libstdc++")
set(GLOW_STATIC ON CACHE BOOL "Link glow_ctl fully statically")
set(GLOW_ARCHIVE_SYSTEM linux-arm-static)
set(GLOW_LIBC musl)

# g++ would link libstdc++, built for glibc; glow_ctl links with the C driver.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
