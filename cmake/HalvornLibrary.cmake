include(CPackComponent)

# halvorn_export_library(NAME EXPORT DESCRIPTION SOURCES... LINKS...)
# Builds one deliverable: a shared library that exports exactly EXPORT, with the
# file version and description every deliverable carries.
function(halvorn_export_library name)
  cmake_parse_arguments(ARG "" "EXPORT;DESCRIPTION" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} halvorn_warnings)
  target_compile_definitions(${name} PRIVATE HALVORN_BUILDING_LIBRARY)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  set_target_properties(${name} PROPERTIES HALVORN_DESCRIPTION "${ARG_DESCRIPTION}")
  if(WIN32)
    halvorn_windows_library(${name} "${ARG_DESCRIPTION}")
  else()
    halvorn_elf_library(${name} ${ARG_EXPORT})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION lib RUNTIME DESTINATION bin COMPONENT ${name})
  cpack_add_component(${name} DISPLAY_NAME ${name} DESCRIPTION "${ARG_DESCRIPTION}")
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
