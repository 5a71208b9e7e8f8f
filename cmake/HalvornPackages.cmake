# What is installed beside the libraries, and the packages made of it: on
# Windows a .zip; from a Linux build for /usr six .deb files, split as Debian
# splits a library; from any other Linux build a relocatable .tar.gz.
include(CMakePackageConfigHelpers)
get_property(libraries GLOBAL PROPERTY HALVORN_LIBRARIES)

# What a host's build uses: the public headers, and a CMake package with one
# imported target, and one component, for each library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/halvorn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/Halvorn)
install(EXPORT HalvornTargets NAMESPACE Halvorn:: DESTINATION ${packageDir} COMPONENT dev)
set(HALVORN_COMPONENTS "")
foreach(library IN LISTS libraries)
  get_target_property(component ${library} EXPORT_NAME)
  list(APPEND HALVORN_COMPONENTS ${component})
endforeach()
list(JOIN HALVORN_COMPONENTS ", " HALVORN_COMPONENT_LIST)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/HalvornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/HalvornConfig.cmake INSTALL_DESTINATION ${packageDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HalvornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HalvornConfig.cmake ${PROJECT_BINARY_DIR}/HalvornConfigVersion.cmake
  DESTINATION ${packageDir} COMPONENT dev)

set(CPACK_PACKAGE_NAME halvorn)
set(CPACK_PACKAGE_VENDOR "the Halvorn authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(HALVORN_MAINTAINER "Halvorn authors <maintainers@halvorn.invalid>"
  CACHE STRING "The packages' maintainer, as: name <mail address>")
set(CPACK_PACKAGE_CONTACT "${HALVORN_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The archive's name and its README say which programs can load its DLLs:
  # x64 ones (win64) or 32-bit x86 ones (win32).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
    set(HALVORN_WINDOWS_NAME "Windows x64")
  else()
    set(CPACK_SYSTEM_NAME win32)
    set(HALVORN_WINDOWS_NAME "32-bit Windows (x86)")
  endif()
  # The archive's root holds the licence and a README, under the names that
  # open in a text editor there.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT dev)
  set(CPACK_GENERATOR ZIP)
elseif(HALVORN_SYSTEM_LAYOUT)
  include(${PROJECT_SOURCE_DIR}/cmake/HalvornDebian.cmake)
else()
  # A relocatable install keeps the licence where GNUInstallDirs puts
  # documents; the packages are made from a build for /usr.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
