include(CPackComponent)
include(GNUInstallDirs)

# halvorn_export_library(NAME EXPORT DESCRIPTION SUMMARY SOURCES... LINKS...)
# Builds one deliverable: a shared library that exports exactly EXPORT, with the
# file version and description every deliverable carries. SUMMARY says what it
# does, for its pkg-config file.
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
  if(WIN32)
    halvorn_windows_library(${name} "${ARG_DESCRIPTION}")
  else()
    halvorn_elf_library(${name} ${ARG_EXPORT})
  endif()
  install(TARGETS ${name} EXPORT HalvornTargets COMPONENT ${name}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  halvorn_pkg_config(${name} "${ARG_SUMMARY}")
  cpack_add_component(${name} DISPLAY_NAME ${name} DESCRIPTION "${ARG_DESCRIPTION}")
endfunction()

# The library's pkg-config file; its prefix is found from where the file lies,
# so the installed tree can be moved, or packaged under another prefix.
function(halvorn_pkg_config name summary)
  file(RELATIVE_PATH HALVORN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" HALVORN_PC_TO_PREFIX "${HALVORN_PC_TO_PREFIX}")
  set(HALVORN_LIBRARY_NAME ${name})
  set(HALVORN_LIBRARY_SUMMARY "${summary}")
  set(pc ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/halvorn.pc.in ${pc} @ONLY)
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${name})
endfunction()

# A DLL named without a prefix, exporting what its sources mark for export,
# with its version resource.
function(halvorn_windows_library name description)
  set(HALVORN_LIBRARY_NAME ${name})
  set(HALVORN_LIBRARY_DESCRIPTION "${description}")
  string(REPLACE "." "," HALVORN_VERSION_COMMAS "${PROJECT_VERSION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${name} PRIVATE ${rc})
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# A shared object with the project's version and SONAME whose dynamic symbol
# table holds only `export`.
function(halvorn_elf_library name export)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "{\n  global: ${export};\n  local: *;\n};\n")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  # Every symbol must resolve at link time; sanitizer runtimes are the
  # exception, since they come with the executable that loads the library.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${map})
endfunction()
