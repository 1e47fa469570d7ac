// The main window's resources: its two menus and the document menus derived from the second,
// the three toolbar button lists, the status-bar panes and accelerator table 1.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

namespace app {

constexpr UINT kStandardToolBar = 1;
constexpr UINT kSimulationToolBar = 138;       // errors not sent
constexpr UINT kSimulationToolBarErrors = 139; // errors sent
constexpr UINT kEngineTypeCombo = 24;
constexpr UINT kConcurrencyCombo = 25;

// The status bar's panes, left to right.
extern const UINT kStatusIndicators[6];

// The first image ids of a toolbar's normal and disabled strips (seven sizes each).
struct TToolBarImages {
    UINT toolBar;
    UINT firstNormal;
    UINT firstDisabled;
};
extern const TToolBarImages kToolBarImages[3];
// The strip of a height (16, 24, 32, 48, 64, 128 or 256); 0 for another height.
UINT gToolBarStrip(UINT toolBar, int height, bool disabled);

// The resource-script text of a menu: 1 (no document), 2 (SPICE documents) and the document
// menus 4, 5, 7, 8, 9, 10, 11; empty for another id.
std::string gMenuScript(UINT nID);

// Registers every menu, toolbar, accelerator table, the status pane's string and the commands'
// status texts and tooltips; call again after a language change to register the menus anew (the
// translator works on what is shown).
void gRegisterMainFrameResources();

} // namespace app
