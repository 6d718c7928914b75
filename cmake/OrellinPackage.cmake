# The Debian package: the standard layout under /usr, its dependencies read from the built binaries,
# its version the project's. `cpack -G DEB` in a configured build folder (or `tools/build.sh package`)
# writes tv-orellin_<version>_<architecture>.deb.

# The date of this version's release, for the package's change log.
set(ORELLIN_RELEASE_DATE "Tue, 05 Jan 2027 00:00:00 +0000")
set(ORELLIN_MAINTAINER "${ORELLIN_COMPANY_NAME} <${ORELLIN_COMPANY_EMAIL}>")

# The two files every Debian package documents itself with; the change log compressed as Debian's
# policy wants it (gzip -9, without a time stamp).
set(docDir "${CMAKE_BINARY_DIR}/debian-doc")
configure_file("${ORELLIN_CMAKE_DIR}/debian/changelog.in" "${docDir}/changelog" @ONLY)
execute_process(COMMAND gzip -9nc INPUT_FILE "${docDir}/changelog" OUTPUT_FILE "${docDir}/changelog.gz"
    RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "Could not compress the package's change log")
endif()
install(FILES "${ORELLIN_CMAKE_DIR}/debian/copyright" "${docDir}/changelog.gz" DESTINATION share/doc/tv-orellin
    COMPONENT orellin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tv-orellin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${ORELLIN_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${ORELLIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice clean-up and shaping for body-worn microphones")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL orellin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORELLIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORELLIN_PROJECT_URI}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TV Orellin cleans up and shapes speech recorded with lavalier microphones:
dynamic EQ, high-pass, spectral noise reduction, body, chest, presence, air,
compressor, enhancer and harshness tamer in one fixed voice chain.
.
This package holds the plug-in as VST3 and LV2 (stereo and mono) with its
factory presets, the automix companion and the spectrum viewer plug-ins, the
Standalone application (tv-orellin), the viewer program and the command-line
tools orellin-render, orellin-quality and orellin-tables.")
include(CPack)
