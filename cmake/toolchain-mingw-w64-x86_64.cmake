# Cross-builds the Windows x64 DLLs.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(HALVORN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/cross-mingw-w64.cmake)
