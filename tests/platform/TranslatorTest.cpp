// The translator: marked texts in the current language, unmarked texts unchanged, English as
// the identity, the system's language, the languages of a folder, menus translated in place.
#include "FrameworkTestSupport.h"

#include "platform/mfc/Menu.h"
#include "platform/qctrl/Translator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string ResourceLanguages() { return VARKON_RESOURCES_DIR "/lang"; }

// Each test starts with the translator reading the shipped language folder. TearDown switches back
// to English and clears the folder, so a German or temporary table chosen by one test does not
// carry into the next.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        qlang::gSetLanguageFolder(ResourceLanguages().c_str());
        ASSERT_TRUE(qlang::gInitializeTranslator());
    }
    void TearDown() override {
        qlang::gSetLanguage("English");
        qlang::gSetLanguageFolder("");
    }
};

// Marked texts start with "__$$Translatable$$_". In English the prefix is dropped, in German the
// table entry is used, and a marked text with no entry falls back to its English. gSetLanguage
// returns whether the table in use changed, with names compared without case.
TEST_F(TranslatorTest, MarkedTextsFollowTheLanguage) {
    struct TCase {
        const char* text;
        const char* english;
        const char* german;
    };
    const TCase cases[] = {
        {"__$$Translatable$$_Total nodes:", "Total nodes:", "Knoten gesamt:"},
        {"__$$Translatable$$_File: %s cannot be saved.", "File: %s cannot be saved.",
         "Datei: %s kann nicht gespeichert werden."},
        {"__$$Translatable$$_No table has this one", "No table has this one",
         "No table has this one"},
        {"Total nodes:", "Total nodes:", "Total nodes:"}, // unmarked: shown as it is
        {"", "", ""},
    };
    EXPECT_FALSE(qlang::gSetLanguage("English")); // already English
    for (const TCase& c : cases)
        EXPECT_EQ(std::string(qlang::gTranslate(c.text)), c.english) << c.text;
    EXPECT_TRUE(qlang::gSetLanguage("german")); // names compare without case
    EXPECT_EQ(std::string(qlang::gGetLanguage()), "german");
    for (const TCase& c : cases)
        EXPECT_EQ(std::string(qlang::gTranslate(c.text)), c.german) << c.text;
    EXPECT_FALSE(qlang::gSetLanguage("German")); // the same table
    // An unknown language still counts as a change, and translation then falls back to the English
    // texts.
    EXPECT_TRUE(qlang::gSetLanguage("Klingon")); // no table: English
    EXPECT_EQ(std::string(qlang::gTranslate(cases[0].text)), "Total nodes:");
}

// LanguageOfLocale maps a locale name to a language name, and "C" and an English locale give
// English. The expected names are compared exactly, including the lower-case "traditional".
TEST_F(TranslatorTest, WindowsMeansTheSystemsLanguage) {
    struct TCase {
        const char* locale;
        const char* language;
    };
    const TCase cases[] = {{"de_DE.UTF-8", "German"},
                           {"ja_JP.UTF-8", "Japanese"},
                           {"zh_CN.UTF-8", "Simplified Chinese"},
                           {"zh_TW.UTF-8", "traditional Chinese"},
                           {"C", "English"},
                           {"en_US.UTF-8", "English"}};
    for (const TCase& c : cases)
        EXPECT_EQ(std::string(TLanguage::LanguageOfLocale(c.locale)), c.language) << c.locale;

    // The value is copied into a string before setenv, since setenv may overwrite the storage
    // getenv returned. The variable is restored or unset at the end so later tests see the
    // environment they started with.
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    EXPECT_EQ(std::string(TLanguage::GetWindowsLanguage()), "German");
    qlang::gSetLanguage("Windows");
    // "Windows" stays the stored name while the texts come from the system language's table, here
    // German.
    EXPECT_EQ(std::string(qlang::gGetLanguage()), "Windows");
    EXPECT_EQ(std::string(qlang::gTranslate("__$$Translatable$$_Language")), "Sprache");
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(TranslatorTest, LanguagesOfAFolderAndEscapesInTables) {
    QTemporaryDir dir;
    {
        std::ofstream out(dir.filePath("Testish.txt").toStdString());
        out << "# comment\n"
            << "Line\\tone\\nand two\tZeile\\teins\\nund zwei\n"
            << "no tab on this line\n"
            << "Back\\\\slash\tRück\\\\strich\n";
    }
    std::ofstream(dir.filePath("Japanese.txt").toStdString()) << "Yes\tはい\n";
    std::map<std::string, std::string> languages;
    qlang::gEnumerateLanguages(dir.path().toStdString().c_str(), languages);
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages.count("Testish"), 1u);
    EXPECT_EQ(languages.count("Japanese"), 1u);

    qlang::gSetLanguageFolder(dir.path().toStdString().c_str());
    qlang::gSetLanguage("Testish");
    EXPECT_EQ(std::string(qlang::gTranslate("__$$Translatable$$_Line\tone\nand two")),
              "Zeile\teins\nund zwei");
    EXPECT_EQ(std::string(qlang::gTranslate("__$$Translatable$$_Back\\slash")), "Rück\\strich");
    qlang::gSetLanguage("Japanese");
    EXPECT_EQ(std::string(qlang::gTranslate("__$$Translatable$$_Yes")), "はい");
}

// Menu texts carry no prefix and are still translated. The whole item text, accelerator part
// included, is replaced from the table, and an item without an entry keeps its text.
TEST_F(TranslatorTest, MenusAreTranslatedInPlace) {
    CMenu menu;
    menu.CreateMenu();
    ASSERT_TRUE(mfc::gParseMenuScript(R"(
        POPUP "&File"
        BEGIN
            MENUITEM "&Save\tCtrl+S", 57603
            MENUITEM "Unknown item", 1
        END
    )",
                                      menu));
    qlang::gSetLanguage("German");
    qlang::gTranslateMenuClassic(&menu);
    CString text;
    menu.GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(std::string(text), "&Datei");
    menu.GetMenuString(57603, text, MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "&Speichern\tStrg+S");
    menu.GetMenuString(1, text, MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "Unknown item");
}

} // namespace
