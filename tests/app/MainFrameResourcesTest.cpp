// The main window's menus, toolbars, panes and accelerators as the frame loads them.
#include "app/MainFrameResources.h"

#include "platform/cmdbars/CommandBars.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "Popup/item" for every item, "-" for separators, in order.
std::vector<std::string> Flatten(const CMenu& menu, const std::string& prefix = "") {
    // Popups are expanded in place with their text and a slash added to the prefix, so a nested
    // item reads "&File/Sub/57600" and the vector keeps the order a user sees; a popup adds no
    // entry of its own.
    std::vector<std::string> items;
    for (const CMenu::TItem& item : menu.Items()) {
        if (item.pPopup) {
            for (std::string& inner : Flatten(*item.pPopup, prefix + item.text.GetString() + "/"))
                items.push_back(std::move(inner));
        } else if (item.nFlags & MF_SEPARATOR) {
            // Separators have no useful ID, so only their position under a prefix is recorded.
            items.push_back(prefix + "-");
        } else {
            items.push_back(prefix + std::to_string(item.nID));
        }
    }
    return items;
}

// Only the top level is read, so a menu bar gives its popup names with the mnemonic ampersands
// kept.
std::vector<std::string> Popups(const CMenu& menu) {
    std::vector<std::string> names;
    for (const CMenu::TItem& item : menu.Items()) names.emplace_back(item.text.GetString());
    return names;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

class MainFrameResources : public ::testing::Test {
protected:
    // Registration runs before every test, so each one can load menus, accelerators and toolbars
    // by number.
    void SetUp() override { app::gRegisterMainFrameResources(); }
    // A failed load still returns the empty menu: the EXPECT records the id, and the caller's
    // comparison then fails too instead of the test aborting.
    static CMenu Load(UINT id) {
        CMenu menu;
        EXPECT_TRUE(menu.LoadMenu(id)) << "menu " << id;
        return menu;
    }
};

TEST_F(MainFrameResources, MenusHaveTheirPopupsAndDocumentMenusLackWhatTheyShould) {
    // Menu 1 is the bar without a document; menu 2 adds Edit and Window.
    EXPECT_EQ(Popups(Load(1)), (std::vector<std::string>{"&File", "&View", "&Simulation", "Set&up", "&Help"}));
    EXPECT_EQ(Popups(Load(2)), (std::vector<std::string>{"&File", "&Edit", "&View", "&Simulation", "Set&up",
                                                          "&Window", "&Help"}));
    const std::vector<std::string> menu1 = Flatten(Load(1));
    EXPECT_EQ(menu1.front(), "&File/57600");
    EXPECT_TRUE(Has(menu1, "&Help/57664"));
    EXPECT_FALSE(Has(menu1, "&File/57603")) << "no Save without a document";

    const std::vector<std::string> editor = Flatten(Load(2));
    // Menus 4, 7, 8 and 9 must equal menu 2 entry for entry, separators and order included.
    for (const UINT same : {4u, 7u, 8u, 9u}) EXPECT_EQ(Flatten(Load(same)), editor) << same;
    // Menus 5 and 11: no Insert Command and no separator before it.
    std::vector<std::string> withoutInsert = editor;
    const auto insert = std::find(withoutInsert.begin(), withoutInsert.end(), "&Edit/32776");
    ASSERT_NE(insert, withoutInsert.end());
    // Erasing [insert - 1, insert + 1) removes exactly the separator and Insert Command, which is
    // why the separator is checked first.
    ASSERT_EQ(*(insert - 1), "&Edit/-");
    withoutInsert.erase(insert - 1, insert + 1);
    EXPECT_EQ(Flatten(Load(5)), withoutInsert);
    EXPECT_EQ(Flatten(Load(11)), withoutInsert);
    // Menu 10 also lacks Close, Save, Undo, Redo, Cut, Paste and the separator after Redo.
    std::vector<std::string> readOnly = withoutInsert;
    // std::erase removes every equal entry, so an ID listed twice under the same popup would be
    // removed from both places.
    for (const char* gone : {"&File/57602", "&File/57603", "&Edit/57643", "&Edit/57644", "&Edit/57635", "&Edit/57637"})
        std::erase(readOnly, gone);
    // The first Edit separator left is taken as the one after Redo, so later Edit separators stay.
    const auto firstEditSeparator = std::find(readOnly.begin(), readOnly.end(), "&Edit/-");
    readOnly.erase(firstEditSeparator);
    EXPECT_EQ(Flatten(Load(10)), readOnly);
    // Id 3 has no menu script at all.
    EXPECT_TRUE(app::gMenuScript(3).empty());
}

TEST_F(MainFrameResources, AcceleratorTableBindsEveryRow) {
    const HACCEL table = mfc::gLoadAccelerators(1);
    ASSERT_NE(table, nullptr);
    // Each row is a key, its FSHIFT, FCONTROL or FALT flags, and the command the table must give.
    const struct {
        UINT key;
        BYTE modifiers;
        WORD command;
    } rows[] = {{VK_F5, 0, 32780},          {VK_F1, 0, 32814},          {VK_F3, 0, 57640},
                {VK_F6, FSHIFT, 57681},     {VK_ESCAPE, 0, 32768},      {VK_TAB, FSHIFT, 1233},
                {VK_BACK, FCONTROL, 1229},  {VK_BACK, FALT, 57643},     {VK_DELETE, FSHIFT, 57635},
                {VK_INSERT, FCONTROL, 57634}, {VK_INSERT, FSHIFT, 57637}, {'G', FCONTROL, 32771},
                {'I', FCONTROL, 32772},     {'M', FCONTROL, 32776},     {'S', FCONTROL, 57603},
                {'P', FCONTROL, 57607}};
    for (const auto& row : rows)
        EXPECT_EQ(mfc::gFindAccelerator(table, row.key, row.modifiers), row.command) << row.command;
    // Keys the menus show but the table leaves to the editor views.
    EXPECT_EQ(mfc::gFindAccelerator(table, VK_F3, FSHIFT), 0);
    EXPECT_EQ(mfc::gFindAccelerator(table, 'A', FALT), 0);
}

TEST_F(MainFrameResources, ToolbarsAndImageStrips) {
    const std::vector<UINT>* standard = cmdbars::gFindToolBarResource(app::kStandardToolBar);
    ASSERT_NE(standard, nullptr);
    // The standard bar has 17 buttons, the last being command 32814, the same command F1 runs.
    EXPECT_EQ(standard->size(), 17u);
    EXPECT_EQ(standard->back(), 32814u);
    const std::vector<UINT>* quiet = cmdbars::gFindToolBarResource(app::kSimulationToolBar);
    const std::vector<UINT>* loud = cmdbars::gFindToolBarResource(app::kSimulationToolBarErrors);
    ASSERT_TRUE(quiet && loud);
    ASSERT_EQ(quiet->size(), loud->size());
    // i + 1 < size skips the last button, the only one that may differ between the two simulation
    // bars.
    for (std::size_t i = 0; i + 1 < quiet->size(); ++i) EXPECT_EQ((*quiet)[i], (*loud)[i]);
    EXPECT_EQ(quiet->back(), 32869u);
    EXPECT_EQ(loud->back(), 32802u);

    // A toolbar, an image size and a flag map to a strip id, e.g. bar 1 at 16 gives 3201; 0 means
    // no strip, as for bar 139 at 20 or bar 2 at 16.
    EXPECT_EQ(app::gToolBarStrip(1, 16, false), 3201u);
    EXPECT_EQ(app::gToolBarStrip(1, 256, true), 3214u);
    EXPECT_EQ(app::gToolBarStrip(138, 32, false), 3223u);
    EXPECT_EQ(app::gToolBarStrip(139, 24, true), 3249u);
    EXPECT_EQ(app::gToolBarStrip(139, 20, false), 0u);
    EXPECT_EQ(app::gToolBarStrip(2, 16, false), 0u);
}

} // namespace
