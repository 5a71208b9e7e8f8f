# The Debian packages of a build for /usr, one a component: each runtime
# library in a package named after its SONAME, the files a host's build needs
# in libhalvorn-dev, the CLI in halvorn, the Python package in python3-halvorn.
# Included by HalvornPackages.cmake, which has the list of libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description starts with its own synopsis; CPack would put
# the project's summary above it when there is one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_SOURCE halvorn)
# Depends come from the ELF files' needs (dpkg-shlibdeps), from the
# components each depends on, in the same version, and from what is named
# below; each library package says which version of it a host needs (shlibs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack gives a library package maintainer scripts that run ldconfig, where
# Debian has a trigger, and cannot write a Multi-Arch field: a step of our own
# rewrites each package's control area.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianControlArea.cmake)

# Every package carries the licence as its copyright file and the changelog.
# Packages of several architectures that install side by side must hold the
# same bytes in every file they share, so the changelog's entry is dated from
# SOURCE_DATE_EPOCH when it is set, else from the commit the source is at;
# only a source that is neither gives the time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE commitTime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commitTime MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commitTime})
  endif()
endif()
string(TIMESTAMP HALVORN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
halvorn_gzip(${PROJECT_BINARY_DIR}/changelog)

# halvorn_debian_package(COMPONENT NAME SECTION MULTI_ARCH SYNOPSIS TEXT): the
# package of a component. MULTI_ARCH is its Multi-Arch field. TEXT is its
# extended description, lines of at most 79 characters, with an empty line
# between paragraphs.
function(halvorn_debian_package component name section multiArch synopsis text)
  string(TOUPPER ${component} key)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_HALVORN_MULTI_ARCH_${name} ${multiArch} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${synopsis}\n${text}" PARENT_SCOPE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
    RENAME copyright COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
    COMPONENT ${component})
endfunction()

set(aboutTheProject "Halvorn is a set of three small shared libraries, each exporting one C
function that a host loads by library name and calls by export name.")

set(HalvornEXIFInfo_synopsis "JPEG picture and camera information as a text report")
set(HalvornEXIFInfo_text "HalvornEXIFInfo reads a JPEG file's sections up to the start of scan,
parses its Exif block and returns a fixed-shape UTF-16 text report of the
picture's size and the camera's settings: EXIFInfo.")
set(HalvornTextBMP_synopsis "lines of a text file drawn into a 24-bit BMP picture")
set(HalvornTextBMP_text "HalvornTextBMP draws up to 60 lines of a text file in bold Courier New, or
the metric-compatible Liberation Mono, on a white picture and saves it as
a BMP file: Text2BMP.")
set(HalvornIMGIMG_synopsis "one bitmap file copied or ANDed onto another")
set(HalvornPython_synopsis "Python 3 interface to the Halvorn libraries")
set(HalvornIMGIMG_text "HalvornIMGIMG loads two Windows bitmap files of any variant, copies or ANDs
the second onto the first at a given point, and saves the result as a
24-bit BMP file: BMPImage.")

# The libraries and their development files are "same": those of several
# architectures install side by side, each architecture's files in its own
# folder and the others the same bytes on every one. The CLI is "foreign":
# other packages run it and read what it prints, which is the same on every
# architecture, so any architecture's satisfies them. The Python package is
# neither: its files are the same everywhere, but it loads the libraries
# into the interpreter, which must be of their architecture.
set(CPACK_COMPONENTS_ALL ${libraries} dev cli python)
foreach(library IN LISTS libraries)
  string(TOLOWER "lib${library}${PROJECT_VERSION_MAJOR}" package)
  halvorn_debian_package(${library} ${package} libs same "${${library}_synopsis}"
    "${aboutTheProject}\n\n${${library}_text}\n\nThis package holds the shared library.")
endforeach()
# Text2BMP draws with the face that fontconfig finds for "Courier New".
set(CPACK_DEBIAN_HALVORNTEXTBMP_PACKAGE_DEPENDS fonts-liberation)

halvorn_debian_package(dev libhalvorn-dev libdevel same "development files of the Halvorn libraries"
  "${aboutTheProject}\n\nThis package holds what a host's build needs: the C headers, the links for\nthe linker, a CMake package (find_package(Halvorn COMPONENTS EXIFInfo\nTextBMP IMGIMG)) and a pkg-config file for each library.")
set(CPACK_COMPONENT_DEV_DEPENDS ${libraries})

halvorn_debian_package(cli halvorn graphics foreign "EXIF reports, text pictures and BMP composition from the shell"
  "${aboutTheProject}\n\nThis package holds the command-line tool halvorn, which loads each library\nby name as a host does: halvorn exif prints a JPEG file's report,\nhalvorn text draws a text file, halvorn compose composes two bitmaps.")
# The CLI loads the libraries at run time, so no ELF need names them.
set(CPACK_COMPONENT_CLI_DEPENDS ${libraries})

# The Python package over ctypes, for Debian's python3: the same files on
# every architecture, and the libraries' architecture found by dpkg from the
# interpreter's. It depends on any later build of each library, as a
# package of every architecture does, and names /usr as the prefix it looks
# in first. Its metadata lets pip and importlib.metadata see it.
set(pythonPackageDir lib/python3/dist-packages)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/halvorn DESTINATION ${pythonPackageDir} COMPONENT python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "_prefix.py" EXCLUDE PATTERN "__pycache__" EXCLUDE)
file(STRINGS ${PROJECT_SOURCE_DIR}/python/pyproject.toml pythonVersion REGEX "^version = ")
if(NOT pythonVersion STREQUAL "version = \"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "python/pyproject.toml says ${pythonVersion}, and the project is ${PROJECT_VERSION}")
endif()
set(pythonBuildDir ${PROJECT_BINARY_DIR}/python)
file(WRITE ${pythonBuildDir}/_prefix.py "# The installed prefix the package was built for.\nPREFIX = '${CMAKE_INSTALL_PREFIX}'\n")
install(FILES ${pythonBuildDir}/_prefix.py DESTINATION ${pythonPackageDir}/halvorn COMPONENT python)
set(pythonMetadata ${pythonBuildDir}/METADATA)
file(WRITE ${pythonMetadata} "Metadata-Version: 2.1\nName: halvorn\nVersion: ${PROJECT_VERSION}\n\
Summary: ${HalvornPython_synopsis}\nLicense: MIT\nRequires-Python: >=3.8\n")
install(FILES ${pythonMetadata} DESTINATION ${pythonPackageDir}/halvorn-${PROJECT_VERSION}.dist-info COMPONENT python)
halvorn_debian_package(python python3-halvorn python no "${HalvornPython_synopsis}"
  "${aboutTheProject}\n\nThis package holds the Python 3 module halvorn, pure Python over ctypes:\nexif() gives a JPEG file's report as a dict, exif_many() a batch on a\nthread pool, text_to_bmp() and compose() the two bitmap exports, and\nhalvorn.dask a batch on a Dask cluster.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(pythonDepends python3:any)
foreach(library IN LISTS libraries)
  string(TOLOWER "lib${library}${PROJECT_VERSION_MAJOR}" package)
  list(APPEND pythonDepends "${package} (>= ${PROJECT_VERSION})")
endforeach()
list(JOIN pythonDepends ", " CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
