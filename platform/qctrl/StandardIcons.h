// The style's standard icons (title-bar buttons, the MDI system menu, the toolbar and menu-bar
// extension arrows) kept once made: the style reads and decodes their pictures from its resources
// every time one is asked for, and every MDI child, menu bar, dock and toolbar asks again.
#pragma once

namespace qctrl {

// Puts the application's style behind one that keeps its standard icons, once per process; later
// calls do nothing. The style itself stays the one the application chose.
void gKeepStandardIcons();

} // namespace qctrl
