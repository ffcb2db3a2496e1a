// The ids of the program's pictures, dialog templates, controls and menu commands, one set for both windows: the
// Win32 resource script includes this file (so plain #define only) and the Qt window looks its art and controls
// up under the same numbers.
#pragma once

// Icons (PNG pictures, turned into icons when loaded).
#define IDI_APP 128
#define IDI_FOLDER_WARNING 202

// The skin picture (resource type "PNG").
#define IDR_SKIN 182

// Bitmaps, kept as PNG pictures of resource type "PNG" under the bitmap ids.
#define IDB_CLOSE_HOVER 146
#define IDB_CLOSE_NORMAL 147
#define IDB_MIN_HOVER 148
#define IDB_MIN_NORMAL 149
#define IDB_SETTINGS_HOVER 150
#define IDB_SETTINGS_NORMAL 151
#define IDB_BROWSE_NORMAL 152
#define IDB_BROWSE_HOVER 153
#define IDB_INSTALL_HOVER 154
#define IDB_INSTALL_NORMAL 155
#define IDB_DOWNLOAD_NORMAL 156
#define IDB_DOWNLOAD_HOVER 157
#define IDB_PAUSE_NORMAL 158
#define IDB_PAUSE_HOVER 159
#define IDB_PROGRESS_FG 173
#define IDB_PROGRESS_BG 191
#define IDB_PAUSE_DISABLED 201

// Dialog templates and menus.
#define IDD_MAIN 102
#define IDM_TRAY 135
#define IDD_SPEED_PROMPT 174

// Controls of the main dialog; the Qt window names its controls "ctl<id>".
#define IDC_PROGRESS 1000
#define IDC_UNUSED_STATIC 1002
#define IDC_FOLDER_EDIT 1003
#define IDC_SECOND_LINE 1004
#define IDC_BROWSE 1008
#define IDC_STATUS_LINE 1015
#define IDC_CLOSE 1030
#define IDC_MINIMIZE 1031
#define IDC_SETTINGS 1032
#define IDC_START 1037
#define IDC_SPEED_LINK 1039
#define IDC_PAUSE_UNUSED 1044
#define IDC_INSTALL_UNUSED 1045
#define IDC_PROGRESS_LABEL 1046
#define IDC_WEB_PAGE 1047

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Menu commands.
#define ID_TRAY_RESTORE 32774
#define ID_TRAY_SETTINGS 32775
#define ID_TRAY_EXIT 32776
#define ID_OPEN_FOLDER 32780
#define ID_DOWNLOAD_SETTINGS 32781
#define ID_OPEN_LOG_FOLDER 32782

// The network settings dialog.
#define IDD_NETWORK_SETTINGS 136
#define IDC_UPLOAD_CHECK 1016
#define IDC_DOWNLOAD_CHECK 1017
#define IDC_AUTORUN_CHECK 1018
#define IDC_UPLOAD_SPIN 1022
#define IDC_UPLOAD_EDIT 1023
#define IDC_DOWNLOAD_SPIN 1024
#define IDC_DOWNLOAD_EDIT 1025
