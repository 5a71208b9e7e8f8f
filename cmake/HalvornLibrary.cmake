include(CPackComponent)

# halvorn_export_library(NAME EXPORT DESCRIPTION SOURCES... LINKS...)
# Builds one deliverable: a shared library that exports exactly EXPORT, with the
# file version and description every deliverable carries.
function(halvorn_export_library name)
  cmake_parse_arguments(ARG "" "EXPORT;DESCRIPTION" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "{\n  global: ${ARG_EXPORT};\n  local: *;\n};\n")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} halvorn_warnings)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  # Every symbol must resolve at link time; sanitizer runtimes are the
  # exception, since they come with the executable that loads the library.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  target_compile_definitions(${name} PRIVATE HALVORN_BUILDING_LIBRARY)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${map}
    HALVORN_DESCRIPTION "${ARG_DESCRIPTION}")
  install(TARGETS ${name} LIBRARY DESTINATION lib COMPONENT ${name})
  cpack_add_component(${name} DISPLAY_NAME ${name} DESCRIPTION "${ARG_DESCRIPTION}")
endfunction()
