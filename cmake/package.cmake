# The Debian package of `make package` (cpack -G DEB in a Release build): the
# files of install.cmake under /usr, with the dependencies that dpkg-shlibdeps
# computes from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolbek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch file server for packet radio BBS mail")
set(CPACK_PACKAGE_DESCRIPTION
"tolbek answers file requests that users of an amateur-radio packet BBS send
by mail to TOLBEK, REQDIR or REQFIL. The BBS exports the requests to a file;
tolbek, run from the sysop's event script, appends the replies (directory
listings with archive members, text files, binary files encoded as radix-95
text, split into numbered parts) to a file the BBS imports.
.
tolbek-decode rebuilds the sent files at the receiving station from the
captured messages.")
set(TOLBEK_MAINTAINER "tolbek developers <tolbek@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TOLBEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLBEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
