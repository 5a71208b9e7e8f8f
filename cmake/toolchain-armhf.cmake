# Cross-builds for 32-bit ARM Linux (armhf). 32-bit pointers and size_t put
# every size computation of the libraries to the test.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HALVORN_CROSS_TRIPLET arm-linux-gnueabihf)
set(HALVORN_CROSS_QEMU qemu-arm)
set(HALVORN_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
