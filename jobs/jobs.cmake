# SPDX-License-Identifier: AGPL-3.0-or-later
# The recovery jobs: preview, save, extraction, the viewer copy. QtGui only
# for QImage (the thumbnails); never widgets.
add_library(kavero_jobs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/draw_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawing_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail_redraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewer_copy.cpp
)
target_link_libraries(kavero_jobs PUBLIC
  kavero_jobs_base kavero_engine_scan kavero_engine_rebuild kavero_pdflib
  Qt6::Core Qt6::Gui Threads::Threads)
