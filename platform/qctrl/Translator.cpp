/*
 * Translates interface texts through a table chosen by language, read from tab-separated files in
 * a language folder. gSetLanguage resolves the name: empty or "Windows" means the system language,
 * taken from the locale variables. It loads the matching file outside the lock and swaps the
 * shared table in under it. gTranslate and gTranslateMenuClassic copy the table pointer under the
 * same lock and look up without it, so a table being replaced stays alive for a lookup already
 * under way. With no table, texts pass through unchanged.
 */
#include "platform/qctrl/Translator.h"

#include "platform/mfc/Menu.h"
#include "platform/mfc/QtBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace {

using TTable = std::unordered_map<std::string, std::string>;

struct TState {
    std::mutex lock;
    std::string folder;
    std::string language;                // as set
    std::string effective;               // the table's language
    std::shared_ptr<const TTable> table; // null: English
};

TState& State() {
    static TState state;
    return state;
}

std::string Unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            // Only n, t and r carry a meaning; any other escaped character stands for itself, so
            // "\\" gives one backslash, and a backslash ending the text is kept.
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::shared_ptr<const TTable> LoadTable(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto table = std::make_shared<TTable>();
    const QByteArray all = file.readAll();
    for (const QByteArray& raw : all.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int tab = static_cast<int>(line.indexOf('\t'));
        // The first tab splits key from translation, so later tabs stay in the translation. A
        // missing tab (-1) or an empty key (0) skips the line, and a key given twice keeps its
        // last line.
        if (tab <= 0) continue;
        (*table)[Unescape(line.left(tab).toStdString())] =
            Unescape(line.mid(tab + 1).toStdString());
    }
    return table;
}

std::string FolderOf(const TState& s) {
    if (!s.folder.empty()) return s.folder;
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return (dir + "/lang").toStdString();
}

} // namespace

namespace qlang {

void gSetLanguageFolder(const char* lpszFolder) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().folder = lpszFolder ? lpszFolder : "";
}

CString gGetLanguageFolder() {
    std::lock_guard<std::mutex> guard(State().lock);
    return CString(FolderOf(State()).c_str());
}

bool gInitializeTranslator() {
    // English works without any table; other languages load when they are chosen.
    std::lock_guard<std::mutex> guard(State().lock);
    State().table.reset();
    State().effective = "English";
    return true;
}

CString gTranslate(const char* lpszText) {
    if (lpszText == nullptr) return CString();
    const std::size_t prefix = std::strlen(kTranslatablePrefix);
    if (std::strncmp(lpszText, kTranslatablePrefix, prefix) != 0) return CString(lpszText);
    const char* text = lpszText + prefix;
    std::shared_ptr<const TTable> table;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        table = State().table;
    }
    if (table) {
        auto it = table->find(text);
        if (it != table->end())
            return CString(it->second.c_str(), static_cast<int>(it->second.size()));
    }
    return CString(text);
}

void gTranslateMenuClassic(CMenu* pMenu) {
    if (pMenu == nullptr) return;
    std::shared_ptr<const TTable> table;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        table = State().table;
    }
    if (!table) return;
    for (UINT i = 0; i < pMenu->GetMenuItemCount(); ++i) {
        CMenu::TItem& item = pMenu->Items()[i];
        // Items are looked up by their whole text, with no prefix to strip, and submenus follow
        // recursively; with no table the menu is left alone.
        auto it = table->find(item.text.GetString());
        if (it != table->end()) pMenu->SetItemText(i, it->second.c_str());
        if (item.pPopup) gTranslateMenuClassic(item.pPopup.get());
    }
}

CString gGetLanguage() {
    std::lock_guard<std::mutex> guard(State().lock);
    return CString(State().language.c_str());
}

bool gSetLanguage(const char* lpszName) {
    std::string name = lpszName ? lpszName : "";
    std::string effective = name;
    // The comparison ignores case, so "windows" also means the system language.
    if (name.empty() || strcasecmp(name.c_str(), "Windows") == 0)
        effective = TLanguage::GetWindowsLanguage().GetString();
    std::shared_ptr<const TTable> table;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        folder = FolderOf(State());
    }
    // The file is found by a case-insensitive match on its base name, and the file's spelling
    // becomes the effective name: "german" with German.txt gives "German".
    if (strcasecmp(effective.c_str(), "English") != 0) {
        for (const auto& entry : gListLanguages(folder.c_str())) {
            if (strcasecmp(entry.first.c_str(), effective.c_str()) == 0) {
                table = LoadTable(entry.second);
                effective = entry.first;
                break;
            }
        }
        // A language without a table shows English.
        if (!table) effective = "English";
    } else {
        effective = "English";
    }
    std::lock_guard<std::mutex> guard(State().lock);
    // The name is stored as given, so gGetLanguage returns "Windows" or an empty text as set. The
    // result compares effective names only: choosing German again returns false though its table
    // is read anew, and so does "Windows" on a German system after "German".
    State().language = name;
    const bool changed = strcasecmp(State().effective.c_str(), effective.c_str()) != 0;
    State().effective = effective;
    State().table = table;
    return changed;
}

std::vector<std::pair<std::string, std::string>> gListLanguages(const char* lpszFolder) {
    std::vector<std::pair<std::string, std::string>> languages;
    const QDir dir(mfc::gToQString(lpszFolder ? lpszFolder : ""));
    for (const QFileInfo& info :
         dir.entryInfoList(QStringList() << "*.txt", QDir::Files, QDir::Name))
        languages.emplace_back(info.completeBaseName().toStdString(),
                               info.absoluteFilePath().toStdString());
    return languages;
}

} // namespace qlang

CString TLanguage::LanguageOfLocale(const char* lpszLocale) {
    const char* name = lpszLocale ? lpszLocale : "";
    // Every "ja" locale is Japanese, whatever its territory, encoding or modifier, and so are
    // names Qt does not parse ("japanese", "Japanese_Japan.932").
    if (strncasecmp(name, "ja", 2) == 0) return CString("Japanese");
    if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0)
        return CString("English");
    // Encoding and modifier are cut before parsing, so "zh_TW.UTF-8@x" becomes "zh_TW", Chinese in
    // Taiwan, which gives traditional Chinese. A name QLocale cannot parse gives the C locale and
    // so English.
    const QLocale locale(QString::fromLatin1(name).section('.', 0, 0).section('@', 0, 0));
    if (locale.language() == QLocale::Chinese) {
        const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                                 locale.territory() == QLocale::Taiwan ||
                                 locale.territory() == QLocale::HongKong;
        return CString(traditional ? "traditional Chinese" : "Simplified Chinese");
    }
    if (locale.language() == QLocale::C) return CString("English");
    return mfc::gFromQString(QLocale::languageToString(locale.language()));
}

CString TLanguage::GetWindowsLanguage() {
    // The first set, non-empty variable of LC_ALL, LC_MESSAGES and LANG wins, in their POSIX order
    // of precedence; with none set the result is English.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0) return LanguageOfLocale(value);
    }
    return CString("English");
}
