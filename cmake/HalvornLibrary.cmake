include(GNUInstallDirs)

# A build for /usr is the system's own install, the one Debian's packages
# hold: GNUInstallDirs then puts libraries in the multiarch folder, and the
# pkg-config files name absolute paths, which pkg-config's sysroot handling
# for cross builds expects. Any other prefix stays relocatable.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(HALVORN_SYSTEM_LAYOUT ON)
else()
  set(HALVORN_SYSTEM_LAYOUT OFF)
endif()

# Optimised builds optimise each library as a whole, with the static
# libraries it is made of: each export, its modules and the common code are
# small functions in separate files, and one call crosses many of them
# (the gain is in bench/README.md). The CLI, the tests and
# the benchmarks are compiled as they are; they link the same static
# libraries, whose objects GCC's linker plugin reads in any link. Only GCC's,
# then: Clang's objects are LLVM bitcode, which the linker reads only in an
# optimised link, so the tests, the CLI and the fuzzers of the Clang sanitizer
# builds would not link. Nor for the DLLs: the MinGW linker fails to join such
# objects with the tests' own (duplicate inline functions in 32-bit builds).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT HALVORN_WHOLE_PROGRAM LANGUAGES C CXX)
endif()

# Link-time optimisation in the optimised configurations for `target` and
# each static library of ours that it links, and theirs in turn: those made,
# and linked, before it.
function(halvorn_whole_program target)
  set_target_properties(${target} PROPERTIES
    INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
    INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON
    INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET ${link})
      get_target_property(type ${link} TYPE)
      get_target_property(imported ${link} IMPORTED)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
        halvorn_whole_program(${link})
      endif()
    endif()
  endforeach()
endfunction()

# halvorn_export_library(NAME EXPORT DESCRIPTION SUMMARY SOURCES... LINKS...)
# Builds one deliverable: a shared library that exports exactly EXPORT, with the
# file version and description every deliverable carries. SUMMARY says what it
# does, for its pkg-config file. The library itself is installed as the
# component NAME; what a host's build needs of it (the unversioned link, the
# import libraries, the pkg-config file), as the component dev.
function(halvorn_export_library name)
  cmake_parse_arguments(ARG "" "EXPORT;DESCRIPTION;SUMMARY" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} halvorn_warnings)
  target_compile_definitions(${name} PRIVATE HALVORN_BUILDING_LIBRARY)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  # Imported by a host's build as Halvorn::<name without the prefix>.
  string(REGEX REPLACE "^Halvorn" "" exportName ${name})
  set_target_properties(${name} PROPERTIES
    HALVORN_DESCRIPTION "${ARG_DESCRIPTION}"
    EXPORT_NAME ${exportName})
  set_property(GLOBAL APPEND PROPERTY HALVORN_LIBRARIES ${name})
  if(WIN32)
    halvorn_windows_library(${name} ${ARG_EXPORT} "${ARG_DESCRIPTION}")
  else()
    halvorn_elf_library(${name} ${ARG_EXPORT})
  endif()
  install(TARGETS ${name} EXPORT HalvornTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name} NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${name})
  halvorn_pkg_config(${name} "${ARG_SUMMARY}")
endfunction()

# The library's pkg-config file. In a relocatable install its prefix is found
# from where the file lies, so the installed tree can be moved.
function(halvorn_pkg_config name summary)
  if(HALVORN_SYSTEM_LAYOUT)
    set(HALVORN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  else()
    file(RELATIVE_PATH toPrefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" toPrefix "${toPrefix}")
    set(HALVORN_PC_PREFIX "\${pcfiledir}/${toPrefix}")
  endif()
  set(HALVORN_LIBRARY_NAME ${name})
  set(HALVORN_LIBRARY_SUMMARY "${summary}")
  set(pc ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/halvorn.pc.in ${pc} @ONLY)
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# The machine that LLVM's dlltool makes import libraries for. On 32-bit x86 it
# decorates each C name with the leading underscore that MSVC's compiler
# gives a cdecl function, and the DLL still exports the name undecorated.
if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
    set(HALVORN_DLLTOOL_MACHINE i386:x86-64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "X86")
    set(HALVORN_DLLTOOL_MACHINE i386)
  else()
    message(FATAL_ERROR "No import libraries for Windows on ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()

# A DLL named without a prefix, exporting what its module-definition file
# lists (`export` alone), with its version resource. Beside MinGW's import
# library it gets the .def file and an import library in MSVC's format, made
# from the .def by LLVM's dlltool.
function(halvorn_windows_library name export description)
  set(HALVORN_LIBRARY_NAME ${name})
  set(HALVORN_LIBRARY_DESCRIPTION "${description}")
  string(REPLACE "." "," HALVORN_VERSION_COMMAS "${PROJECT_VERSION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n  ${export}\n")
  target_sources(${name} PRIVATE ${rc} ${def})
  set_target_properties(${name} PROPERTIES PREFIX "")

  find_program(HALVORN_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${name}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${HALVORN_DLLTOOL} -m ${HALVORN_DLLTOOL_MACHINE} -d ${def} -D ${name}.dll -l ${lib}
    DEPENDS ${def}
    COMMENT "Making the MSVC import library ${name}.lib")
  add_custom_target(${name}_msvc_import ALL DEPENDS ${lib})
  install(FILES ${def} ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()

# A shared object with the project's version and SONAME whose dynamic symbol
# table holds only `export`, optimised as a whole where the build does so.
function(halvorn_elf_library name export)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "{\n  global: ${export};\n  local: *;\n};\n")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  # Every symbol must resolve at link time; sanitizer runtimes are the
  # exception, since they come with the executable that loads the library.
  if(NOT HALVORN_SANITIZER)
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${map})
  if(HALVORN_WHOLE_PROGRAM)
    halvorn_whole_program(${name})
  endif()
endfunction()

# Writes FILE.gz beside FILE, a file that configure_file made: gzip -9 without
# name or time stamp, so that the same text gives the same bytes, as Debian
# wants of manual pages and changelogs.
function(halvorn_gzip file)
  execute_process(COMMAND gzip -9 -n -k -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
