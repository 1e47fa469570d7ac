/*
 * Builds the main window's resources as data and registers them with the platform layer: menu
 * scripts assembled from shared text blocks, the toolbar button lists, accelerator table 1 and a
 * few command strings. gMenuScript composes each menu from the File and Edit popups plus the
 * shared View/Simulation/Setup, Window and Help blocks, and gRegisterMainFrameResources feeds
 * every menu id through it. The toolbar image table and gToolBarStrip map a toolbar and an icon
 * height to an image id. The registration reads gTr-free literal texts, so running it again
 * re-registers the same scripts.
 */
#include "app/MainFrameResources.h"

#include "app/documents/FileTypeRegistration.h"
#include "platform/cmdbars/CommandBars.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/StringTable.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

const UINT kStatusIndicators[6] = {0, 59142, 59137, 59138, 59139, 59140};

// Each toolbar owns seven consecutive normal ids and seven consecutive disabled ids, one per entry
// of the height table in gToolBarStrip.
const TToolBarImages kToolBarImages[3] = {
    {kStandardToolBar, 3201, 3208},
    {kSimulationToolBar, 3221, 3228},
    {kSimulationToolBarErrors, 3241, 3248},
};

// Finds the toolbar's row, then the height's position in the size table, and adds that position to
// the first id of the chosen strip. Example: kSimulationToolBar at height 32, disabled, is
// position 2, so 3228 + 2 = 3230.
UINT gToolBarStrip(UINT toolBar, int height, bool disabled) {
    static constexpr std::array<int, 7> kHeights = {16, 24, 32, 48, 64, 128, 256};
    for (const TToolBarImages& images : kToolBarImages) {
        if (images.toolBar != toolBar) continue;
        for (std::size_t i = 0; i < kHeights.size(); ++i)
            if (kHeights[i] == height)
                return (disabled ? images.firstDisabled : images.firstNormal) + static_cast<UINT>(i);
    }
    // Reached both for an unknown toolbar and for a height missing from the table, such as 20.
    return 0;
}

namespace {

// Shared by both menu builders, so the View, Simulation and Setup popups read the same in every
// menu.
constexpr const char* kViewSimulationSetupHelp = R"(
    POPUP "&View"
    BEGIN
        MENUITEM "&Toolbars...", 59392
        MENUITEM "&Status Bar", 59393
        MENUITEM "Simulation &Status", 32777
        MENUITEM "Simulation &Manager", 32789
        MENUITEM SEPARATOR
        MENUITEM "Show &Waveform Viewer", 32803
    END
    POPUP "&Simulation"
    BEGIN
        MENUITEM "Simulation Settings...", 32839
        MENUITEM "&Run Simulation\tF5", 32780
        MENUITEM "S&top Simulation", 32781
        MENUITEM "&Pause Simulation", 32782
        MENUITEM SEPARATOR
        MENUITEM "&Batch Simulations...", 32827
        MENUITEM SEPARATOR
        MENUITEM "&Evaluate Models and Devices", 32783
        MENUITEM "&Library Models...", 32850
        MENUITEM "&Device Parameters...", 32851
        MENUITEM SEPARATOR
        MENUITEM "&Compile Verilog-AMS...", 32813
    END
    POPUP "Set&up"
    BEGIN
        MENUITEM "&Application...", 32834
    END
)";

constexpr const char* kHelp = R"(
    POPUP "&Help"
    BEGIN
        MENUITEM "&Help and Manuals", 32815
        MENUITEM "Open &Varkon User Manual", 32814
        MENUITEM SEPARATOR
        MENUITEM "Open &Waveform Viewer User Guide", 32816
        MENUITEM "Open &Verilog-A Reference", 32846
        MENUITEM SEPARATOR
        MENUITEM "Open Release Highlights", 32828
        MENUITEM "Open Release Notes", 32829
        MENUITEM "Open Tutorial", 32830
        MENUITEM "&Models Supported by Varkon...", 32849
        MENUITEM SEPARATOR
        MENUITEM "&Setup Examples...", 32836
        MENUITEM "Examples Guide", 32838
        MENUITEM SEPARATOR
        MENUITEM "&Support on the Web", 32847
        MENUITEM "&Quorin on the Web", 32848
        MENUITEM SEPARATOR
        MENUITEM "&About Varkon...", 57664
    END
)";

// Only the editor menus append this block; Menu1 goes straight from the shared block to Help.
constexpr const char* kWindow = R"(
    POPUP "&Window"
    BEGIN
        MENUITEM "&Cascade", 57650
        MENUITEM "Tile &Horizontally", 57651
        MENUITEM "&Tile Vertically", 57652
        MENUITEM "C&lose All", 1227
    END
)";

// The menu shown without a document: a short File popup with no Close or Save, no Edit popup and
// no Window popup.
std::string Menu1() {
    return std::string(R"(
    POPUP "&File"
    BEGIN
        MENUITEM "&New...\tCtrl+N", 57600
        MENUITEM "&Open...\tCtrl+O", 57601
        MENUITEM SEPARATOR
        MENUITEM "P&rint Setup...", 57606
        MENUITEM SEPARATOR
        MENUITEM "Recent File", 57616
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 57665
    END
)") + kViewSimulationSetupHelp + kHelp;
}

// The editor menu; `insertCommand` keeps Insert Command and its separator, `editing` the items
// that change a document (menu 10 shows a document that is read only).
std::string EditorMenu(bool insertCommand, bool editing) {
    // The File popup is built piecewise so that Close and Save can be left out while the
    // surrounding items keep their order.
    std::string file = R"(
    POPUP "&File"
    BEGIN
        MENUITEM "&New...\tCtrl+N", 57600
        MENUITEM "&Open...\tCtrl+O", 57601
)";
    if (editing) file += "        MENUITEM \"&Close\", 57602\n";
    file += "        MENUITEM \"Open folder\", 32841\n        MENUITEM SEPARATOR\n";
    if (editing) file += "        MENUITEM \"&Save\\tCtrl+S\", 57603\n";
    file += R"(        MENUITEM "Save &As...", 57604
        MENUITEM "Varkon Test Case Packager...", 32870
        MENUITEM "&Encrypt...", 32861
        MENUITEM SEPARATOR
        MENUITEM "&Print...\tCtrl+P", 57607
        MENUITEM "Print Pre&view", 57609
        MENUITEM "P&rint Setup...", 57606
        MENUITEM SEPARATOR
        MENUITEM "Recent File", 57616
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 57665
    END
)";
    // With `editing` false the Edit popup keeps Copy, selection, find and bookmark items, dropping
    // Undo, Redo, Cut and Paste.
    std::string edit = "    POPUP \"&Edit\"\n    BEGIN\n";
    if (editing)
        edit += R"(        MENUITEM "&Undo\tCtrl+Z", 57643
        MENUITEM "&Redo\tCtrl+Y", 57644
        MENUITEM SEPARATOR
        MENUITEM "Cu&t\tCtrl+X", 57635
)";
    edit += "        MENUITEM \"&Copy\\tCtrl+C\", 57634\n";
    if (editing) edit += "        MENUITEM \"&Paste\\tCtrl+V\", 57637\n";
    edit += R"(        MENUITEM SEPARATOR
        MENUITEM "Select A&ll\tCtrl+A", 57642
        MENUITEM "Deselect All\tAlt+A", 1218
        MENUITEM SEPARATOR
        MENUITEM "&Find...\tCtrl+F", 57636
        MENUITEM "R&eplace...\tCtrl+H", 57641
        MENUITEM "Find Next\tF3", 1219
        MENUITEM "Find Pre&vious\tShift+F3", 1220
        MENUITEM "Find Next Selected\tCtrl+F3", 1843
        MENUITEM "Find Previous Selected\tCtrl+Shift+F3", 1844
        MENUITEM "&Goto Line...\tCtrl+G", 1221
        MENUITEM SEPARATOR
        MENUITEM "Toggle Bookmark\tCtrl+F2", 1222
        MENUITEM "Clear All Bookmarks\tCtrl+Shift+F2", 1223
        MENUITEM "Go To Next Bookmark\tF2", 1224
        MENUITEM "Go To Previous Bookmark\tShift+F2", 1225
)";
    if (insertCommand) edit += "        MENUITEM SEPARATOR\n        MENUITEM \"Insert Co&mmand...\\tCtrl+M\", 32776\n";
    edit += "    END\n";
    // Order of popups: File, Edit, the shared View/Simulation/Setup block, Window, Help.
    return file + edit + kViewSimulationSetupHelp + kWindow + kHelp;
}

// Letter keys use their uppercase character as the virtual-key code. Some commands have two keys,
// such as Ctrl+Z and Alt+Backspace for 57643, or Ctrl+C and Ctrl+Insert for 57634.
std::vector<ACCEL> AcceleratorTable1() {
    constexpr BYTE V = FVIRTKEY, C = FVIRTKEY | FCONTROL, S = FVIRTKEY | FSHIFT, A = FVIRTKEY | FALT;
    return {
        {V, VK_F5, 32780},        {V, VK_F1, 32814},         {V, VK_F3, 57640},
        {V, VK_F6, 57680},        {S, VK_F6, 57681},         {V, VK_ESCAPE, 32768},
        {V, VK_TAB, 1232},        {S, VK_TAB, 1233},         {V, VK_DELETE, 1231},
        {V, VK_BACK, 1228},       {C, VK_BACK, 1229},        {S, VK_BACK, 1230},
        {C, 'Z', 57643},          {A, VK_BACK, 57643},       {C, 'Y', 57644},
        {C, 'X', 57635},          {S, VK_DELETE, 57635},     {C, 'C', 57634},
        {C, VK_INSERT, 57634},    {C, 'V', 57637},           {S, VK_INSERT, 57637},
        {C, 'A', 57642},          {C, 'F', 57636},           {C, 'H', 57641},
        {C, 'G', 32771},          {C, 'I', 32772},           {C, 'M', 32776},
        {C, 'N', 57600},          {C, 'O', 57601},           {C, 'P', 57607},
        {C, 'S', 57603},
    };
}

} // namespace

// Ids 2, 4, 7, 8, 9 get the full editor menu; 5 and 11 lose Insert Command; 10 also loses every
// item that changes a document.
std::string gMenuScript(UINT nID) {
    switch (nID) {
    case 1:
        return Menu1();
    case 2:
    case 4:
    case 7:
    case 8:
    case 9:
        return EditorMenu(true, true);
    case 5:
    case 11:
        return EditorMenu(false, true);
    case 10:
        return EditorMenu(false, false);
    default:
        return {};
    }
}

void gRegisterMainFrameResources() {
    // This id list must match the ids for which gMenuScript returns a script; an id it does not
    // know would register an empty menu.
    for (const UINT id : {1u, 2u, 4u, 5u, 7u, 8u, 9u, 10u, 11u}) {
        mfc::gSetMenuResource(id, gMenuScript(id).c_str());
        // The icon groups share the ids of the frames and templates they stand for.
        const std::string icon = documents::gIconFolder() + "/" + std::to_string(id) + ".png";
        // An icon is registered only when its file exists, so a missing image leaves that id
        // without an icon instead of failing.
        if (std::filesystem::is_regular_file(icon)) mfc::gSetIconResource(id, icon);
    }
    // A 0 in a button list is a separator.
    cmdbars::gSetToolBarResource(kStandardToolBar, {32825, 57601, 57603, 57607, 0, 57636, 57635, 57634,
                                                    57637, 57643, 57644, 0, 32776, 0, 32803, 0, 32814});
    const std::vector<UINT> simulation = {32839, 32780, 0, kEngineTypeCombo, kConcurrencyCombo, 0, 32781,
                                          32782, 0, 32827, 0, 32869};
    cmdbars::gSetToolBarResource(kSimulationToolBar, simulation);
    // The errors toolbar is the simulation toolbar with only its last button swapped from 32869 to
    // 32802, matching the two tooltips registered below.
    std::vector<UINT> errors = simulation;
    errors.back() = 32802;
    cmdbars::gSetToolBarResource(kSimulationToolBarErrors, errors);
    mfc::gSetAcceleratorTable(1, AcceleratorTable1());
    // The text registered for pane 59142 of kStatusIndicators.
    mfc::gSetString(59142, "             ");
    // Commands' texts, "status text\ntooltip"; a command with none shows the idle text.
    mfc::gSetString(32870, "Save the simulation as an aggregated archive file\nArchive");
    mfc::gSetString(32869, "\nError messages are not displayed in Plexar");
    mfc::gSetString(32802, "\nError messages are displayed in Plexar");
    mfc::gSetString(32771, "Go to specified line number\nGoto line");
    mfc::gSetString(32772, "Incremental search\nIncremental Search");
}

} // namespace app
