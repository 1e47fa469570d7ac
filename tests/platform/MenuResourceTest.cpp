// Menu resources registered from their scripts: a script shared by several resources, or
// registered again, loads the same menu as a fresh parse; a new script replaces the old one.
#include "platform/mfc/Menu.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kFirst = R"(
    POPUP "&File"
    BEGIN
        MENUITEM "&Open", 41001
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 41002
    END
)";
constexpr const char* kSecond = R"(
    POPUP "&Edit"
    BEGIN
        MENUITEM "&Undo", 41003
    END
)";

std::vector<UINT> Ids(CMenu& menu) {
    std::vector<UINT> ids;
    CMenu* popup = menu.GetSubMenu(0);
    for (UINT i = 0; popup != nullptr && i < popup->GetMenuItemCount(); ++i)
        ids.push_back(popup->GetMenuItemID(static_cast<int>(i)));
    return ids;
}

TEST(MenuResourceTest, SharedAndRepeatedScriptsLoadAsParsedAndNewScriptsReplace) {
    ASSERT_TRUE(mfc::gSetMenuResource(41100, kFirst));
    ASSERT_TRUE(mfc::gSetMenuResource(41101, kFirst));
    ASSERT_TRUE(mfc::gSetMenuResource(41100, kFirst));
    const std::vector<UINT> first{41001, 0, 41002};
    for (UINT id : {41100u, 41101u}) {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(id)) << id;
        EXPECT_EQ(Ids(menu), first) << id;
    }

    // A loaded menu is the caller's own: changing it leaves the resource as it was.
    CMenu changed;
    ASSERT_TRUE(changed.LoadMenu(41100));
    changed.GetSubMenu(0)->DeleteMenu(0, MF_BYPOSITION);
    CMenu again;
    ASSERT_TRUE(again.LoadMenu(41101));
    EXPECT_EQ(Ids(again), first);

    ASSERT_TRUE(mfc::gSetMenuResource(41101, kSecond));
    CMenu replaced, kept;
    ASSERT_TRUE(replaced.LoadMenu(41101));
    ASSERT_TRUE(kept.LoadMenu(41100));
    EXPECT_EQ(Ids(replaced), std::vector<UINT>{41003});
    EXPECT_EQ(Ids(kept), first);

    // A script that does not parse leaves the resource registered before.
    EXPECT_FALSE(mfc::gSetMenuResource(41101, "POPUP \"&Broken\"\nBEGIN\n MENUITEM \"x\", 1\n"));
    CMenu still;
    ASSERT_TRUE(still.LoadMenu(41101));
    EXPECT_EQ(Ids(still), std::vector<UINT>{41003});
}

} // namespace
