# Cross-builds the 32-bit Windows (x86) DLLs, run by 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(HALVORN_MINGW_TRIPLET i686-w64-mingw32)
# Floating point in SSE2 registers, as on every other target: the x87 unit
# keeps more bits than a double between operations, so the report's numbers
# would round differently. Every processor that 32-bit Windows has run on
# since Windows 8 has SSE2; GCC realigns the stack where the code needs it,
# since a 32-bit caller keeps it aligned to 4 bytes only.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/cross-mingw-w64.cmake)
