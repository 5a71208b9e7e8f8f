# Cross-builds for 32-bit ARM Linux (armhf) with Debian's cross compilers,
# against the armhf multiarch -dev packages installed beside the host's, and
# runs the programs it builds under qemu-user. 32-bit pointers and size_t put
# every size computation of the libraries to the test.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triplet arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
# Multiarch: headers are shared with the host, libraries and package configs
# sit in the triplet's folders, which find_library and find_package search
# first when the architecture is set; the host's own triplet folder is never
# searched. The triplet's pkg-config gives the armhf paths.
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(PKG_CONFIG_EXECUTABLE ${triplet}-pkg-config CACHE FILEPATH "pkg-config for armhf")

# The armhf loader and libraries are installed at the host's root, so qemu
# needs no separate prefix; -L / says so rather than relying on its default.
find_program(HALVORN_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVORN_QEMU_ARM};-L;/)

# GCC notes, at each function that takes certain aggregates by value, that
# GCC 7.1 changed how they are passed; nothing here links code built before.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# The package's architecture is the target's, not the building machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
