# What the cross-builds for Linux on another processor share: Debian's cross
# compilers for HALVORN_CROSS_TRIPLET, the target's multiarch -dev packages
# installed beside the host's, and the programs they build run under the
# qemu-user program HALVORN_CROSS_QEMU. The target's toolchain file sets
# those two, CMAKE_SYSTEM_PROCESSOR and the Debian architecture, then
# includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${HALVORN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HALVORN_CROSS_TRIPLET}-g++)
# Multiarch: headers are shared with the host, libraries and package configs
# sit in the triplet's folders, which find_library and find_package search
# first when the architecture is set; the host's own triplet folder is never
# searched. The triplet's pkg-config gives the target's paths.
set(CMAKE_LIBRARY_ARCHITECTURE ${HALVORN_CROSS_TRIPLET})
set(PKG_CONFIG_EXECUTABLE ${HALVORN_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")

# The target's loader and libraries are installed at the host's root, so qemu
# needs no separate prefix; -L / says so rather than relying on its default.
find_program(HALVORN_QEMU ${HALVORN_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVORN_QEMU};-L;/)

# GCC notes, at each function that takes certain aggregates by value, that an
# earlier GCC passed them differently; nothing here links code built before.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# The package's architecture is the target's, not the building machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${HALVORN_DEBIAN_ARCHITECTURE})
