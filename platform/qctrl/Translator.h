// The translator: texts marked with the prefix "__$$Translatable$$_" are shown in the current
// interface language. A language is a plain-text table in the language folder, named after the
// language ("German.txt"): one entry a line, the English text, a tab, the translation ("\n",
// "\t" and "\\" stand for line break, tab and backslash; lines starting with "#" are comments).
// English needs no table: it is the identity.
//
// Thread rule: gTranslate may be called from any thread; the setters from the GUI thread.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <string>
#include <vector>

class CMenu;

namespace qlang {

constexpr const char* kTranslatablePrefix = "__$$Translatable$$_";

// The folder of the language tables (default: "lang" beside the program).
void gSetLanguageFolder(const char* lpszFolder);
CString gGetLanguageFolder();

// Prepares the translator; false when it cannot work (the start-up then ends).
bool gInitializeTranslator();
// The text in the current language, without the prefix; a text without the prefix is returned
// as it is.
CString gTranslate(const char* lpszText);
// Translates every item of the menu (and its submenus) in place.
void gTranslateMenuClassic(CMenu* pMenu);
// The language as last set ("Windows" stands for the system's language); empty before.
CString gGetLanguage();
// Makes the language current ("Windows": the system's language); true when the texts shown
// change (another table than before).
bool gSetLanguage(const char* lpszName);
// The languages of a folder's tables: name -> table path, into any map keyed by a string type
// that converts from const char*.
std::vector<std::pair<std::string, std::string>> gListLanguages(const char* lpszFolder);
template <class TMap>
void gEnumerateLanguages(const char* lpszFolder, TMap& languages) {
    for (const auto& entry : gListLanguages(lpszFolder))
        languages[typename TMap::key_type(entry.first.c_str())] =
            typename TMap::mapped_type(entry.second.c_str());
}

} // namespace qlang

class TLanguage {
public:
    // The system's interface language in English ("German", "Japanese", "Simplified Chinese").
    static CString GetWindowsLanguage();
    // The language name of a locale name ("de_DE.UTF-8" -> "German").
    static CString LanguageOfLocale(const char* lpszLocale);
};
