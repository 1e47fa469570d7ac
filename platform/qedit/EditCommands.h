// Command ids of the editor library's views, as the resources use them.
#pragma once

#include "platform/win/WinTypes.h"

namespace qedit {
constexpr UINT ID_EDIT_DESELECT_ALL = 1218;
constexpr UINT ID_EDIT_FIND_NEXT = 1219;
constexpr UINT ID_EDIT_FIND_PREVIOUS = 1220;
constexpr UINT ID_EDIT_GOTO = 1221;
constexpr UINT ID_EDIT_TOGGLE_BOOKMARK = 1222;
constexpr UINT ID_EDIT_CLEAR_ALL_BOOKMARKS = 1223;
constexpr UINT ID_EDIT_GOTO_NEXT_BOOKMARK = 1224;
constexpr UINT ID_EDIT_GOTO_PREV_BOOKMARK = 1225;
constexpr UINT ID_EDIT_DELETE_BACK = 1228;       // Backspace
constexpr UINT ID_EDIT_DELETE_WORD_BACK = 1229;  // Ctrl+Backspace
constexpr UINT ID_EDIT_DELETE_BACK_SHIFT = 1230; // Shift+Backspace
constexpr UINT ID_EDIT_DELETE = 1231;            // Del
constexpr UINT ID_EDIT_TAB = 1232;               // Tab
constexpr UINT ID_EDIT_UNTAB = 1233;             // Shift+Tab
constexpr UINT ID_EDIT_FIND_NEXT_SELECTED = 1843;
constexpr UINT ID_EDIT_FIND_PREVIOUS_SELECTED = 1844;
constexpr UINT ID_EDIT_CANCEL = 32768;    // Esc
constexpr UINT ID_EDIT_GOTO_LINE = 32771; // Ctrl+G
constexpr UINT ID_EDIT_INCREMENTAL_SEARCH = 32772;
constexpr UINT ID_INDICATOR_POSITION = 59142; // the status pane of line and column
} // namespace qedit
