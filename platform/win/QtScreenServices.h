// The clipboard and the display on the desktop: Qt's clipboard and screens behind the clipboard
// backend and the display provider of this layer. The framework installs them once its
// application object exists; until then (and in tests without a screen) the in-memory clipboard
// and the fixed display answer.
//
// Thread rule: install and use on the GUI thread, as Qt's clipboard and screens require.
#pragma once

namespace win {

// False when there is no Qt GUI application to serve them.
bool gInstallQtScreenServices();

} // namespace win
