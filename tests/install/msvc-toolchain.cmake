# Builds the host in MSVC's form: clang-cl compiles as MSVC's compiler does,
# lld-link links as MSVC's linker does, against the import libraries in
# MSVC's format. Debian has no C runtime or SDK import libraries for MSVC, so
# the host links no runtime, and the import libraries of the system DLLs it
# calls are MinGW's for HALVORN_MINGW_TRIPLET, which lld-link reads as well;
# the triplet also says which processor the host is for.
set(CMAKE_SYSTEM_NAME Windows)
# The compiler checks read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVORN_MINGW_TRIPLET)
set(linkerFlags "/nodefaultlib /manifest:no")
if(HALVORN_MINGW_TRIPLET MATCHES "^x86_64-")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(clangTarget x86_64-pc-windows-msvc)
elseif(HALVORN_MINGW_TRIPLET MATCHES "^i686-")
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(clangTarget i686-pc-windows-msvc)
  # A 32-bit image is linked with a table of safe exception handlers only
  # when every object file says it has none unlisted; MinGW's import
  # libraries don't say so (the DLLs' own .lib files do).
  string(APPEND linkerFlags " /safeseh:no")
else()
  message(FATAL_ERROR "No MSVC host for the MinGW-w64 triplet '${HALVORN_MINGW_TRIPLET}'")
endif()

find_program(HALVORN_CLANG_CL NAMES clang-cl REQUIRED)
set(CMAKE_C_COMPILER ${HALVORN_CLANG_CL})
set(CMAKE_CXX_COMPILER ${HALVORN_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${clangTarget})
set(CMAKE_CXX_COMPILER_TARGET ${clangTarget})
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 REQUIRED)

# Without a runtime no test program links: the compiler checks stop at the
# object file.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(mingwLibraries /usr/${HALVORN_MINGW_TRIPLET}/lib)
set(CMAKE_C_STANDARD_LIBRARIES "${mingwLibraries}/libkernel32.a ${mingwLibraries}/libshell32.a")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${linkerFlags}")
