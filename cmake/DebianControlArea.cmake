# Run by CPack once it has made the .deb files: writes into each package's
# control area what CPack cannot.
# - Its Multi-Arch field, which CPACK_HALVORN_MULTI_ARCH_<package> names.
# - A package that ships shared libraries (it has a shlibs file) activates
#   dpkg's ldconfig trigger, which refreshes the loader's cache once for all
#   packages of a run, in place of the maintainer scripts that call ldconfig,
#   which CPack writes for it.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Package: ([^\n]+)")
    message(FATAL_ERROR "${deb}: its control file names no package")
  endif()
  set(package ${CMAKE_MATCH_2})
  set(multiArch "${CPACK_HALVORN_MULTI_ARCH_${package}}")
  if(NOT multiArch MATCHES "^(same|foreign|allowed|no)$")
    message(FATAL_ERROR "${deb}: no Multi-Arch is named for the package ${package}")
  endif()
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${multiArch}\n" control "${control}")
  if(NOT control MATCHES "(^|\n)Multi-Arch: ")
    message(FATAL_ERROR "${deb}: its control file has no Architecture field to follow")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
  if(EXISTS ${tree}/DEBIAN/shlibs)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
