// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Resource numbers of the wizard: page templates, menus, pictures, icons,
// button images, commands and controls (with the ids of the controls the
// jobs drive, from jobs/control_ids.h). Pages, templates and the jobs that
// drive a page all refer to controls by these numbers. The same control
// number means different controls on different pages (1009 is Browse on the
// home page, Remove All on the file list page), so each name says its page.

#include "jobs/control_ids.h"

namespace kavero {

// Page and dialog templates (res/templates/<id>.json).
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_HOME_PAGE = 102;
inline constexpr int IDD_FILE_LIST_PAGE = 130;
inline constexpr int IDD_MODE_PAGE = 131;
inline constexpr int IDD_PREVIEW_PAGE = 162;
inline constexpr int IDD_SAVE_PAGE = 163;

// The Help drop-down menu (res/menus/164.json) and its commands.
inline constexpr int IDR_HELP_MENU = 164;
inline constexpr int ID_HELP_HELP = 32771;
inline constexpr int ID_HELP_ABOUT = 32773;

// Pictures.
inline constexpr int IDB_ABOUT_BANNER = 153;  // 395 x 85
inline constexpr int IDB_FILE_ICON = 171;     // 20 x 20
inline constexpr int IDB_BANNER = 172;        // 800 x 73
inline constexpr int IDB_BOTTOM_STRIP = 177;  // 800 x 45
inline constexpr int IDB_SIDE_PANEL = 179;    // 160 x 450

// Icons.
inline constexpr int IDR_MAINFRAME = 128;     // application icon
inline constexpr int IDI_CLOSE_HOT = 134;     // 25 x 18
inline constexpr int IDI_INFO = 137;          // 16 x 16
inline constexpr int IDI_MINIMIZE = 144;      // 25 x 18
inline constexpr int IDI_MINIMIZE_HOT = 145;  // 25 x 18
inline constexpr int IDI_CLOSE = 161;         // 25 x 18
inline constexpr int IDI_MAXIMIZE = 180;      // 25 x 18
inline constexpr int IDI_MAXIMIZE_HOT = 181;  // 25 x 18
inline constexpr int IDI_RESTORE = 182;       // 25 x 18
inline constexpr int IDI_RESTORE_HOT = 183;   // 25 x 18

// Button images, 24 x 24, normal and hot.
inline constexpr int IDB_CLOSE = 135, IDB_CLOSE_HOT = 136;
inline constexpr int IDB_HELP = 138, IDB_HELP_HOT = 140;
inline constexpr int IDB_HOME = 141, IDB_HOME_HOT = 142;
inline constexpr int IDB_NEXT = 146, IDB_NEXT_HOT = 147;
inline constexpr int IDB_REMOVE_ALL = 149, IDB_REMOVE_ALL_HOT = 150;
inline constexpr int IDB_STOP = 151, IDB_STOP_HOT = 152;
inline constexpr int IDB_BACK = 156, IDB_BACK_HOT = 157;
inline constexpr int IDB_ADD_FILES = 165, IDB_ADD_FILES_HOT = 166;
inline constexpr int IDB_REMOVE_FILES = 167, IDB_REMOVE_FILES_HOT = 168;
inline constexpr int IDB_SEARCH_FILES = 169, IDB_SEARCH_FILES_HOT = 170;
inline constexpr int IDB_SHOW_PREVIEW = 173, IDB_SHOW_PREVIEW_HOT = 174;
inline constexpr int IDB_SAVE = 175, IDB_SAVE_HOT = 176;

// Controls of every page frame (IDC_CLOSE, IDC_TITLE_MINIMIZE,
// IDC_TITLE_CLOSE, IDC_HELP_MENU, IDC_NEXT, IDC_BACK, IDC_HOME) and those of
// the preview and save pages come with the jobs' control ids.
inline constexpr int IDOK = 1;
// The title bar's maximise (and restore) button, between minimise and close.
inline constexpr int IDC_TITLE_MAXIMIZE = 1006;

// Home page.
inline constexpr int IDC_RADIO_SINGLE = 1000;
inline constexpr int IDC_RADIO_MULTIPLE = 1001;
inline constexpr int IDC_EDIT_PATH = 1002;
inline constexpr int IDC_BROWSE_FILE = 1009;

// File list page.
inline constexpr int IDC_REMOVE_ALL = 1009;
inline constexpr int IDC_FILE_LIST = 1021;
inline constexpr int IDC_SEARCH_FILES = 1022;
inline constexpr int IDC_REMOVE_FILES = 1023;
inline constexpr int IDC_ADD_FILES = 1025;
inline constexpr int IDC_PROGRESS = 1027;
inline constexpr int IDC_COUNT_CAPTION = 1028;
inline constexpr int IDC_COUNT = 1029;
inline constexpr int IDC_CURRENT_FILE = 1030;
inline constexpr int IDC_WAIT_LABEL = 1032;
inline constexpr int IDC_STOP = 1033;

// Preview page (beside the job's controls): the thumbnails' size and the
// way to a page by its number.
inline constexpr int IDC_PREVIEW_SIZE_CAPTION = 1040;
inline constexpr int IDC_PREVIEW_SIZE = 1041;
inline constexpr int IDC_PREVIEW_GOTO_NUMBER = 1042;
inline constexpr int IDC_PREVIEW_GOTO = 1043;

// Recovery mode page.
inline constexpr int IDC_STANDARD_MODE = 1011;
inline constexpr int IDC_ADVANCED_MODE = 1012;
inline constexpr int IDC_INFO_STANDARD = 1026;
inline constexpr int IDC_INFO_ADVANCED = 1027;

// About box.
inline constexpr int IDC_LINK_SUPPORT = 1003;
inline constexpr int IDC_LINK_SALES = 1010;
inline constexpr int IDC_ABOUT_NOTICE = 1026;
inline constexpr int IDC_ABOUT_TITLE = 1028;
inline constexpr int IDC_ABOUT_VERSION = 1030;
inline constexpr int IDC_LINK_WEBSITE = 1229;
inline constexpr int IDC_LINK_SOURCE = 1032;
inline constexpr int IDC_ABOUT_LICENCE = 1033;
inline constexpr int IDC_LINK_LICENCE = 1034;

}  // namespace kavero
