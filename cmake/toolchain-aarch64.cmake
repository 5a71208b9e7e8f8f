# Cross-builds for 64-bit ARM Linux (Debian's arm64), what today's ARM
# handhelds and boards run.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HALVORN_CROSS_TRIPLET aarch64-linux-gnu)
set(HALVORN_CROSS_QEMU qemu-aarch64)
set(HALVORN_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
