// The framework's numeric ids and constants as the resources and the system's code use them:
// standard command ids, bar and pane ids, string ids, window messages, message-box flags, show
// commands and virtual-key codes.
#pragma once

#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"

// ---- standard commands
constexpr UINT ID_SEPARATOR = 0;
// The standard commands are grouped in blocks of 0x10 inside 0xE100: file at 0xE100, recent files
// at 0xE110, edit at 0xE120, window at 0xE130, application and help at 0xE140, and panes at
// 0xE150.
constexpr UINT ID_FILE_NEW = 0xE100; // 57600
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103; // 57603
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_FILE_PAGE_SETUP = 0xE105;
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_FILE_PRINT = 0xE107;
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;
// The recent-file ids fill the whole range from 0xE110 to 0xE11F, which is sixteen entries. The
// first entry equals ID_FILE_MRU_FIRST, so entry n (counted from 0) has id ID_FILE_MRU_FIRST + n;
// the fourth entry, for example, is 0xE113.
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110; // 57616
constexpr UINT ID_FILE_MRU_FIRST = 0xE110;
constexpr UINT ID_FILE_MRU_LAST = 0xE11F;
constexpr UINT ID_EDIT_CLEAR = 0xE120;
constexpr UINT ID_EDIT_CLEAR_ALL = 0xE121;
constexpr UINT ID_EDIT_COPY = 0xE122; // 57634
constexpr UINT ID_EDIT_CUT = 0xE123;
constexpr UINT ID_EDIT_FIND = 0xE124;
constexpr UINT ID_EDIT_PASTE = 0xE125;
constexpr UINT ID_EDIT_PASTE_LINK = 0xE126;
constexpr UINT ID_EDIT_PASTE_SPECIAL = 0xE127;
constexpr UINT ID_EDIT_REPEAT = 0xE128; // 57640
constexpr UINT ID_EDIT_REPLACE = 0xE129;
constexpr UINT ID_EDIT_SELECT_ALL = 0xE12A;
constexpr UINT ID_EDIT_UNDO = 0xE12B;
constexpr UINT ID_EDIT_REDO = 0xE12C; // 57644
constexpr UINT ID_WINDOW_NEW = 0xE130;
constexpr UINT ID_WINDOW_ARRANGE = 0xE131;
constexpr UINT ID_WINDOW_CASCADE = 0xE132; // 57650
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_WINDOW_TILE_VERT = 0xE134;
constexpr UINT ID_WINDOW_SPLIT = 0xE135;
constexpr UINT ID_APP_ABOUT = 0xE140; // 57664
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_HELP_INDEX = 0xE142;
constexpr UINT ID_HELP_FINDER = 0xE143;
// ID_HELP is 0xE146, which skips 0xE144 and 0xE145, so the help ids cannot be walked as one
// contiguous range.
constexpr UINT ID_HELP = 0xE146;
constexpr UINT ID_NEXT_PANE = 0xE150; // 57680
constexpr UINT ID_PREV_PANE = 0xE151;
// These two view commands have the same values as AFX_IDW_TOOLBAR and AFX_IDW_STATUS_BAR below, so
// one number serves both as the command id and as that bar's id.
constexpr UINT ID_VIEW_TOOLBAR = 0xE800; // 59392
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;
// 0xFF00 is higher than every command and string id defined in this file.
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00; // the window menu's child entries

// ---- status-bar indicators
constexpr UINT ID_INDICATOR_EXT = 0xE700;
// The indicator ids run one after another from ID_INDICATOR_EXT (0xE700) to 0xE705. They stay
// clear of the 0xE800 bar ids. The status bar's SetIndicators uses them as string ids, and each
// string's text sizes its pane.
constexpr UINT ID_INDICATOR_CAPS = 0xE701; // 59137
constexpr UINT ID_INDICATOR_NUM = 0xE702;
constexpr UINT ID_INDICATOR_SCRL = 0xE703;
constexpr UINT ID_INDICATOR_OVR = 0xE704; // 59140
constexpr UINT ID_INDICATOR_REC = 0xE705;

// ---- bars and their dock sites
constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
// The toolbar id is the first control-bar id, and the status bar's id is the next one.
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801; // 59393
constexpr UINT AFX_IDW_DIALOGBAR = 0xE805;
// The four dock-bar ids run in the order top, left, right, bottom. TeBarPosition runs top, bottom,
// left, right, so one cannot be derived from the other by adding an offset.
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E; // 59422
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

// ---- framework strings (their default texts are in StringTable.cpp)
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
// AFX_IDS_UNTITLED is 0xF00F, in the same 0xF000 block as the file-dialog strings, although it is
// listed before them.
constexpr UINT AFX_IDS_UNTITLED = 0xF00F;
constexpr UINT AFX_IDS_OPENFILE = 0xF000; // 61440
constexpr UINT AFX_IDS_SAVEFILE = 0xF001;
constexpr UINT AFX_IDS_ALLFILTER = 0xF002; // 61442
constexpr UINT AFX_IDS_SAVEFILECOPY = 0xF003;
// The prompt ids share the 0xF100 block. The parse prompts fill 0xF110 to 0xF116 with no gaps, but
// they are not listed in numeric order.
constexpr UINT AFX_IDP_INVALID_FILENAME = 0xF100;
constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 0xF101;
constexpr UINT AFX_IDP_FAILED_TO_SAVE_DOC = 0xF102;
constexpr UINT AFX_IDP_ASK_TO_SAVE = 0xF103;
constexpr UINT AFX_IDP_FAILED_TO_CREATE_DOC = 0xF104;
constexpr UINT AFX_IDP_PARSE_INT = 0xF110;
constexpr UINT AFX_IDP_PARSE_REAL = 0xF111;
constexpr UINT AFX_IDP_PARSE_INT_RANGE = 0xF112;
constexpr UINT AFX_IDP_PARSE_REAL_RANGE = 0xF113;
constexpr UINT AFX_IDP_PARSE_STRING_SIZE = 0xF114;
constexpr UINT AFX_IDP_PARSE_UINT = 0xF116;
constexpr UINT AFX_IDP_PARSE_RADIO_BUTTON = 0xF115;
constexpr UINT AFX_IDP_UNREG_DONE = 0xF10B;    // 61707
constexpr UINT AFX_IDP_UNREG_FAILURE = 0xF10C; // 61708

// ---- dialog results and message-box flags
constexpr int IDOK = 1;
// The dialog results run from 1 to 9 with no gaps, so a result of 0 matches none of them.
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
// -1 converted to UINT is 0xFFFFFFFF, the largest UINT, so it cannot equal any of the command ids
// defined here.
constexpr UINT IDC_STATIC = static_cast<UINT>(-1);

// The flags pack separate fields: the button set in bits 0 to 3, the icon in bits 4 to 7, the
// default button in bits 8 to 11, then modality. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, for
// example, is 0x124. MB_OK is 0, so test for it with (flags & MB_TYPEMASK) == MB_OK, not with
// flags & MB_OK.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// The names within each group are aliases of one value. Masking with MB_ICONMASK therefore cannot
// tell MB_ICONERROR from MB_ICONSTOP.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
// MB_DEFBUTTON1 is also 0, so it is found only by comparing flags & MB_DEFMASK.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
// These two bits lie outside every mask above, so they combine freely with any field.
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// ---- show commands
constexpr int SW_HIDE = 0;
// SW_NORMAL and SW_MAXIMIZE are aliases of SW_SHOWNORMAL and SW_SHOWMAXIMIZED.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// WM_SIZE types
constexpr UINT SIZE_RESTORED = 0;
// These are the values of WM_SIZE's wParam.
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// ---- window messages the framework dispatches (the message layer defines the ones it uses)
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
// The left-button messages are consecutive, from 0x201 to 0x203. Each non-client button-down
// message below is its client message minus 0x160; for example, 0x201 - 0x160 = 0xA1.
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_MDIDESTROY = 0x0221;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_DDE_EXECUTE = 0x03E8;
constexpr UINT WM_INITIALUPDATE = 0x0364; // the framework's own

// notification codes of the command routing
constexpr int CN_COMMAND = 0;
// These are the nCode values that OnCmdMsg receives: 0 asks the handler to run the command, and -1
// asks it to update the command's user interface.
constexpr int CN_UPDATE_COMMAND_UI = -1;

// system commands
constexpr UINT SC_CLOSE = 0xF060;

// ---- virtual-key codes
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
// VK_MENU is the Alt key.
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
// VK_PRIOR and VK_NEXT are Page Up and Page Down.
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
// The arrow keys are consecutive from 0x25, in the order left, up, right, down.
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
// The function keys count up from 0x70, so Fn is 0x6F + n; F12 is 0x6F + 12 = 0x7B.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F3 = 0x72;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F6 = 0x75;
constexpr UINT VK_F12 = 0x7B;
