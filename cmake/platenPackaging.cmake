# What a Debian user or a C host expects beside the library, the header, the command and the CMake
# package: a pkg-config file, the manual page, the bash completion, and a .deb built by `cpack -G DEB`.

# pkg-config: the prefix is worked out from the file's own place, so that `cmake --install --prefix`
# and the package both get a file that points at where they put the library.
file(RELATIVE_PATH PLATEN_PC_PREFIX_FROM_PCDIR
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" PLATEN_PC_PREFIX_FROM_PCDIR "${PLATEN_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/platen.pc.in ${PROJECT_BINARY_DIR}/platen.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/platen.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The manual page and the completion are printed by the built command from its own option table, so
# that an option added to the table appears in both without another edit.
set(PLATEN_MAN_PAGE ${PROJECT_BINARY_DIR}/platen.1)
set(PLATEN_BASH_COMPLETION ${PROJECT_BINARY_DIR}/platen.bash-completion)
add_custom_command(OUTPUT ${PLATEN_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:platen_tool> -DARGUMENT=--help-man
          -DOUTPUT=${PLATEN_MAN_PAGE} -P ${PROJECT_SOURCE_DIR}/cmake/platenCapture.cmake
  DEPENDS platen_tool ${PROJECT_SOURCE_DIR}/cmake/platenCapture.cmake
  COMMENT "Writing the manual page platen.1")
add_custom_command(OUTPUT ${PLATEN_BASH_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:platen_tool> -DARGUMENT=--help-bash-completion
          -DOUTPUT=${PLATEN_BASH_COMPLETION} -P ${PROJECT_SOURCE_DIR}/cmake/platenCapture.cmake
  DEPENDS platen_tool ${PROJECT_SOURCE_DIR}/cmake/platenCapture.cmake
  COMMENT "Writing the bash completion of platen")
add_custom_target(platen_docs ALL DEPENDS ${PLATEN_MAN_PAGE} ${PLATEN_BASH_COMPLETION})
install(FILES ${PLATEN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PLATEN_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME platen)

# The Debian package: one package with the library (and its SONAME link), the header, the command,
# the CMake and pkg-config files, the manual page and the completion. Its Depends come from the
# libraries the binaries link (dpkg-shlibdeps), plus the fonts the print is laid out with.
set(PLATEN_PACKAGE_CONTACT "platen developers <platen@localhost>" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME platen)
set(CPACK_PACKAGE_VENDOR "platen developers")
set(CPACK_PACKAGE_CONTACT "${PLATEN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "turn web pages into PDF, SVG, images or MHTML archives")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without Liberation the common web fonts (Arial, Helvetica, Times) fall back to DejaVu and the
# pages break differently; DejaVu covers what Liberation lacks.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation, fonts-dejavu-core")
# Characters no installed font has are left out of the print; these cover Chinese, Japanese and
# Korean, and emoji.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk, fonts-noto-color-emoji")
# A shlibs file, and ldconfig run on install and removal, for libplaten.so.${PROJECT_VERSION_MAJOR}.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The summary above is the first line of the description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "platen loads a web page (an address, a file or standard input) with the
QtWebKit engine and prints it to a PDF, with a side file telling where each
link, heading and form field landed, or draws it as SVG, renders it as a
raster image or saves it as an MHTML archive.

The package holds the platen command, its manual page and bash completion,
and the shared library libplaten with its C header, CMake package and
pkg-config file.")
include(CPack)
