# SPDX-License-Identifier: AGPL-3.0-or-later
# Installing the program where Linux desktops look for it, and the Debian
# package made from the same rules. Included at the end of the top-level
# CMakeLists.txt.
#
#   cmake --install build --prefix P     the tree under P
#   make package                         build/kavero-pdf-recovery_<version>_amd64.deb

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)

set(KAVERO_DIST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KAVERO_DIST_OUT ${CMAKE_BINARY_DIR}/dist)
set(KAVERO_PACKAGE_NAME kavero-pdf-recovery)
set(KAVERO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KAVERO_PACKAGE_NAME})
find_program(KAVERO_GZIP gzip)

# Debian wants its documents compressed, reproducibly (no name or time in
# the gzip header); without gzip they are installed as they are.
function(kavero_gzip_rule input output_var)
  if(KAVERO_GZIP)
    add_custom_command(OUTPUT ${input}.gz
      COMMAND ${KAVERO_GZIP} -9nf -k ${input}
      DEPENDS ${input}
      VERBATIM)
    set(${output_var} ${input}.gz PARENT_SCOPE)
  else()
    set(${output_var} ${input} PARENT_SCOPE)
  endif()
endfunction()

# Hardening Debian asks for: the whole relocation table read-only once the
# program has started.
target_link_options(kavero-pdf-recovery PRIVATE -Wl,-z,relro -Wl,-z,now)
install(TARGETS kavero-pdf-recovery RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) also drops the compilers' notes, as
# Debian's own packaging does.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kavero-pdf-recovery\")
    endif()")
endif()

# The manual page and the bash completion, written by the same tables as
# --help (cli/usage.cpp).
set(_kavero_man ${KAVERO_DIST_OUT}/kavero-pdf-recovery.1)
set(_kavero_completion ${KAVERO_DIST_OUT}/kavero-pdf-recovery.bash)
add_custom_command(OUTPUT ${_kavero_man}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVERO_DIST_OUT}
  COMMAND kavero_docs man ${PROJECT_VERSION} ${KAVERO_RELEASE_DATE} ${_kavero_man}
  DEPENDS kavero_docs
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_command(OUTPUT ${_kavero_completion}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVERO_DIST_OUT}
  COMMAND kavero_docs bash-completion ${_kavero_completion}
  DEPENDS kavero_docs
  COMMENT "Writing the bash completion"
  VERBATIM)
kavero_gzip_rule(${_kavero_man} _kavero_man_file)

# The Debian changelog's date, in the form it needs ("Wed, 16 Dec 2026
# 00:00:00 +0000"), from the release date.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _kavero_date_ok "${KAVERO_RELEASE_DATE}")
if(NOT _kavero_date_ok)
  message(FATAL_ERROR "KAVERO_RELEASE_DATE must be YYYY-MM-DD, not '${KAVERO_RELEASE_DATE}'")
endif()
math(EXPR _y "${CMAKE_MATCH_1}")
math(EXPR _m "${CMAKE_MATCH_2}")
math(EXPR _d "${CMAKE_MATCH_3}")
# Sakamoto's weekday method: 0 is Sunday.
set(_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR _mi "${_m} - 1")
list(GET _month_offsets ${_mi} _t)
if(_m LESS 3)
  math(EXPR _y "${_y} - 1")
endif()
math(EXPR _wd "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_t} + ${_d}) % 7")
set(_day_names Sun Mon Tue Wed Thu Fri Sat)
set(_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _day_names ${_wd} _wd_name)
list(GET _month_names ${_mi} _month_name)
set(KAVERO_RELEASE_YEAR ${CMAKE_MATCH_1})
set(KAVERO_RELEASE_DATE_RFC2822 "${_wd_name}, ${_d} ${_month_name} ${CMAKE_MATCH_1} 00:00:00 +0000")

# Debian keeps no copy of the GNU AGPL among its common licences, so the
# copyright file carries the whole text of LICENSE, in its own format: each
# line indented by one space, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KAVERO_AGPL_TEXT)
string(REGEX REPLACE "[ \t]+\n" "\n" KAVERO_AGPL_TEXT "${KAVERO_AGPL_TEXT}")
string(REGEX REPLACE "\n+$" "" KAVERO_AGPL_TEXT "${KAVERO_AGPL_TEXT}")
# Twice: the first pass leaves every other line of a run of empty ones.
string(REPLACE "\n\n" "\n.\n" KAVERO_AGPL_TEXT "${KAVERO_AGPL_TEXT}")
string(REPLACE "\n\n" "\n.\n" KAVERO_AGPL_TEXT "${KAVERO_AGPL_TEXT}")
string(REPLACE "\n" "\n " KAVERO_AGPL_TEXT " ${KAVERO_AGPL_TEXT}")
configure_file(${KAVERO_DIST_DIR}/debian/copyright.in ${KAVERO_DIST_OUT}/copyright @ONLY)
configure_file(${KAVERO_DIST_DIR}/debian/changelog.in ${KAVERO_DIST_OUT}/changelog @ONLY)
kavero_gzip_rule(${KAVERO_DIST_OUT}/changelog _kavero_changelog_file)

add_custom_target(kavero_dist_files ALL DEPENDS ${_kavero_man_file} ${_kavero_completion} ${_kavero_changelog_file})

install(FILES ${_kavero_man_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_kavero_completion} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME kavero-pdf-recovery)
install(FILES ${KAVERO_DIST_OUT}/copyright DESTINATION ${KAVERO_DOC_DIR})
# A package whose version has no Debian revision is native: its changelog
# is changelog.gz (written above as "changelog", then compressed).
install(FILES ${_kavero_changelog_file} DESTINATION ${KAVERO_DOC_DIR})

# The desktop side: only with the wizard.
if(TARGET kavero_app)
  configure_file(${KAVERO_DIST_DIR}/linux/app.desktop.in ${KAVERO_DIST_OUT}/${KAVERO_APP_ID}.desktop @ONLY)
  configure_file(${KAVERO_DIST_DIR}/linux/app.metainfo.xml.in ${KAVERO_DIST_OUT}/${KAVERO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${KAVERO_DIST_OUT}/${KAVERO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${KAVERO_DIST_OUT}/${KAVERO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  # Drawn by the artwork tool (res/resources.cmake) in the theme's layout.
  install(DIRECTORY ${KAVERO_DESKTOP_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons
          FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KAVERO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Kavero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged PDF files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kavero <${KAVERO_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAVERO_COMPANY_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Recovered text whose fonts were lost is drawn with free fonts found through
# fontconfig: Liberation (the widths of Arial, Times New Roman and Courier
# New), Carlito and Caladea (Calibri and Cambria), DejaVu for what they lack.
# Noto covers more scripts but is 40 MB installed: only suggested.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation2 | fonts-liberation, fonts-dejavu-core, fonts-crosextra-carlito, fonts-crosextra-caladea")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-core")
# Opening the repaired copy in the PDF viewer goes through xdg-open; the
# Wayland plugin lets Qt run without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kavero PDF Recovery repairs PDF files that no longer open: truncated ones,
ones with a lost or wrong cross-reference table, a broken page tree or a
missing catalog. Its two recovery modes find the file's objects by their
text instead of trusting its damaged cross-reference data.

A wizard shows thumbnails of the pages and images a repair yields, opens
the repaired copy in the PDF viewer and saves the repaired files into new
time-stamped folders; the same repairs run from the command line.")
include(CPack)

# The install tree, checked the way CI checks it: installed into the build
# folder, then every file, validator and the help/manual agreement. A
# validator that is missing here skips (77) rather than fails.
if(KAVERO_BUILD_TESTS AND TARGET kavero_app)
  set(_kavero_check_options)
  if(NOT KAVERO_SCALABLE_ICON)
    list(APPEND _kavero_check_options --no-scalable)
  endif()
  set(_kavero_test_prefix ${CMAKE_BINARY_DIR}/install-check)
  add_test(NAME install.tree
           COMMAND bash -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1\" >/dev/null && exec \"$4\" \"$1\" \"$5\" \"\${@:6}\""
                   install-check ${_kavero_test_prefix} ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${KAVERO_DIST_DIR}/check-install-tree.sh ${KAVERO_APP_ID} ${_kavero_check_options})
  set_tests_properties(install.tree PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
