// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Resource ids of the controls that jobs drive, and of their neighbours on
// the same pages, named per page. The numbers are those of the page
// templates; several ids mean different controls on different pages (1009 is
// "Show preview in PDF viewer" on the preview page and Stop on the save page).

namespace kavero {

// Common frame of every page.
inline constexpr int IDC_CLOSE = 2;
inline constexpr int IDC_HELP_MENU = 1004;
inline constexpr int IDC_TITLE_MINIMIZE = 1005;
inline constexpr int IDC_TITLE_CLOSE = 1007;
inline constexpr int IDC_NEXT = 1008;
inline constexpr int IDC_BACK = 1010;
inline constexpr int IDC_HOME = 1031;

// Preview page (template 162).
inline constexpr int IDC_PREVIEW_NEXT = IDC_NEXT;            // 1008
inline constexpr int IDC_PREVIEW_SHOW_IN_VIEWER = 1009;      // "Show preview in PDF viewer"
inline constexpr int IDC_PREVIEW_BACK = IDC_BACK;            // 1010
inline constexpr int IDC_PREVIEW_STATUS = 1011;              // label: the job's current step
inline constexpr int IDC_PREVIEW_LIST = 1015;                // list view of thumbnails (icon view)
inline constexpr int IDC_PREVIEW_COUNT_CAPTION = 1017;       // label "Total images found:"
inline constexpr int IDC_PREVIEW_PROGRESS = 1027;            // main progress bar
inline constexpr int IDC_PREVIEW_HOME = IDC_HOME;            // 1031
inline constexpr int IDC_PREVIEW_STOP = 1033;
inline constexpr int IDC_PREVIEW_COUNT = 1036;               // label: number of images found

// Save page (template 163).
inline constexpr int IDC_SAVE_EXTRACT_IMAGES = 1000;         // check box "Save Extracted Images"
inline constexpr int IDC_SAVE_EXTRACT_TEXT = 1001;           // check box "Save Extracted Text"
inline constexpr int IDC_SAVE_INFO_IMAGES = 1002;            // information button
inline constexpr int IDC_SAVE_INFO_TEXT = 1003;              // information button
inline constexpr int IDC_SAVE_INFO_BESIDE_SOURCE = 1008;     // information button
inline constexpr int IDC_SAVE_STOP = 1009;
inline constexpr int IDC_SAVE_BACK = IDC_BACK;               // 1010
inline constexpr int IDC_SAVE_BROWSE = 1011;                 // "...."
inline constexpr int IDC_SAVE_BESIDE_SOURCE = 1012;          // "Save output files in original PDF files folder"
inline constexpr int IDC_SAVE_STATUS = 1013;                 // label: the job's current step
inline constexpr int IDC_SAVE_LIST_PROGRESS = 1014;          // second progress bar: files of a list
inline constexpr int IDC_SAVE_LIST_LABEL = 1015;             // second label: current file of a list
inline constexpr int IDC_SAVE_DESTINATION = 1016;            // edit: destination folder
inline constexpr int IDC_SAVE_PROGRESS = 1027;               // main progress bar
inline constexpr int IDC_SAVE_HOME = IDC_HOME;               // 1031
inline constexpr int IDC_SAVE_WAIT_LABEL = 1032;
inline constexpr int IDC_SAVE_SAVE = 1034;

// Both job pages move this bar on WM_JOB_PROGRESS.
inline constexpr int IDC_JOB_PROGRESS = 1027;

}  // namespace kavero
