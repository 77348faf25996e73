# SPDX-License-Identifier: AGPL-3.0-or-later
# Kavero's resources: the artwork tool paints every picture at normal and
# double resolution at build time; the pictures, the page templates, the
# menus and the style sheet are then compiled into one Qt resource.
# Included from app/CMakeLists.txt; sets KAVERO_RES_SOURCES.

set(KAVERO_RES_DIR ${CMAKE_CURRENT_LIST_DIR})

add_executable(kavero_artwork
  ${KAVERO_RES_DIR}/artwork/artwork_main.cpp
  ${KAVERO_RES_DIR}/artwork/paint_kit.cpp
  ${KAVERO_RES_DIR}/artwork/draw_buttons.cpp
  ${KAVERO_RES_DIR}/artwork/draw_panels.cpp
  ${KAVERO_RES_DIR}/artwork/draw_icons.cpp
)
target_link_libraries(kavero_artwork PRIVATE Qt6::Gui)
# With Qt's SVG module the tool also writes the scalable application icon.
find_package(Qt6 QUIET COMPONENTS Svg)
if(TARGET Qt6::Svg)
  target_link_libraries(kavero_artwork PRIVATE Qt6::Svg)
  target_compile_definitions(kavero_artwork PRIVATE KAVERO_ARTWORK_SVG=1)
  set(KAVERO_SCALABLE_ICON ON CACHE INTERNAL "The artwork tool writes the scalable icon")
else()
  message(STATUS "Qt6 Svg not found: no scalable application icon")
  set(KAVERO_SCALABLE_ICON OFF CACHE INTERNAL "The artwork tool writes the scalable icon")
endif()

# Every picture the tool writes, by resource id (see app/resources/resource_ids.h),
# and below, the few it writes by name.
set(_kavero_art_ids
  134 135 136 137 138 140 141 142 144 145 146 147 149 150 151 152 153 156 157
  161 165 166 167 168 169 170 171 172 173 174 175 176 177 179 180 181 182 183)
set(_kavero_app_icon_sizes 16 24 32 48 64 128 256)

set(_kavero_art_dir ${CMAKE_CURRENT_BINARY_DIR}/artwork)
set(_kavero_art_files)
set(_kavero_qrc_entries)
foreach(id IN LISTS _kavero_art_ids)
  foreach(suffix "" "@2x")
    list(APPEND _kavero_art_files ${_kavero_art_dir}/${id}${suffix}.png)
    string(APPEND _kavero_qrc_entries
      "    <file alias=\"images/${id}${suffix}.png\">${_kavero_art_dir}/${id}${suffix}.png</file>\n")
  endforeach()
endforeach()
foreach(name IN ITEMS check check@2x message-info message-info@2x message-question message-question@2x
    message-warning message-warning@2x)
  list(APPEND _kavero_art_files ${_kavero_art_dir}/${name}.png)
  string(APPEND _kavero_qrc_entries
    "    <file alias=\"images/${name}.png\">${_kavero_art_dir}/${name}.png</file>\n")
endforeach()
foreach(size IN LISTS _kavero_app_icon_sizes)
  list(APPEND _kavero_art_files ${_kavero_art_dir}/128-${size}.png)
  string(APPEND _kavero_qrc_entries
    "    <file alias=\"images/128-${size}.png\">${_kavero_art_dir}/128-${size}.png</file>\n")
endforeach()

add_custom_command(
  OUTPUT ${_kavero_art_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:kavero_artwork> ${_kavero_art_dir}
  DEPENDS kavero_artwork
  COMMENT "Drawing Kavero's pictures and icons"
  VERBATIM)

set(_kavero_data_files
  templates/100.json templates/102.json templates/130.json templates/131.json
  templates/162.json templates/163.json
  menus/164.json
  style/kavero.qss)
foreach(f IN LISTS _kavero_data_files)
  string(APPEND _kavero_qrc_entries "    <file alias=\"${f}\">${KAVERO_RES_DIR}/${f}</file>\n")
endforeach()

set(_kavero_qrc ${CMAKE_CURRENT_BINARY_DIR}/kavero_res.qrc)
file(CONFIGURE OUTPUT ${_kavero_qrc}
  CONTENT "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/kavero\">\n${_kavero_qrc_entries}  </qresource>\n</RCC>\n")
qt6_add_resources(KAVERO_RES_SOURCES ${_kavero_qrc})

# The application icon in the desktop's hicolor layout, for installing
# (see dist/). Written apart from the wizard's own pictures.
set(KAVERO_DESKTOP_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/desktop-icons CACHE INTERNAL "")
set(_kavero_desktop_icon_stamp ${KAVERO_DESKTOP_ICON_DIR}/icons.stamp)
add_custom_command(
  OUTPUT ${_kavero_desktop_icon_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KAVERO_DESKTOP_ICON_DIR}/hicolor
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:kavero_artwork> --desktop-icons ${KAVERO_APP_ID} ${KAVERO_DESKTOP_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_kavero_desktop_icon_stamp}
  DEPENDS kavero_artwork
  COMMENT "Drawing the application icon for the desktop"
  VERBATIM)
add_custom_target(kavero_desktop_icons ALL DEPENDS ${_kavero_desktop_icon_stamp})
