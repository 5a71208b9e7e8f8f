# Builds the host in MSVC's form: clang-cl compiles as MSVC's compiler does,
# lld-link links as MSVC's linker does, against the import libraries in
# MSVC's format. Debian has no C runtime or SDK import libraries for MSVC, so
# the host links no runtime, and the import libraries of the system DLLs it
# calls are MinGW's, which lld-link reads as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(HALVORN_CLANG_CL NAMES clang-cl REQUIRED)
set(CMAKE_C_COMPILER ${HALVORN_CLANG_CL})
set(CMAKE_CXX_COMPILER ${HALVORN_CLANG_CL})
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)

# Without a runtime no test program links: the compiler checks stop at the
# object file.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(mingwLibraries /usr/x86_64-w64-mingw32/lib)
set(CMAKE_C_STANDARD_LIBRARIES "${mingwLibraries}/libkernel32.a ${mingwLibraries}/libshell32.a")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no")
