/*
 * Registers the program's file types for the current user at every start, in two forms. On the
 * registry side, the classes root is redirected to the user's own classes key while the templates
 * register their shell types. Then DefaultIcon values, open commands, the drop target's server and
 * the per-version program paths are each written only when they differ from what is stored. On the
 * desktop side, three kinds of file go under the data home: a desktop entry, a MIME package built
 * from the templates' filter extensions minus globs other types own, and PNG icons. Each is
 * committed through a replacement file only when its content changed, and the desktop's database
 * tools run only if something changed.
 */
#include "app/documents/FileTypeRegistration.h"

#include "app/documents/DocumentTemplates.h"
#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "foundation/RegistryAccess.h"
#include "foundation/VersionTexts.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Registry.h"
#include "platform/win/ReplacementFile.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace documents {

namespace {

namespace fs = std::filesystem;

// The user's own classes key; while the templates register, the classes root is redirected here.
constexpr const char* kClasses = "Software\\Classes";

// A ProgID with its icon group and its freedesktop type.
struct TFileType {
    // Must equal a template's regFileTypeId; otherwise MimePackage skips the type.
    const char* progId;
    // Names "<group>.png" in the icon folder and picks the DefaultIcon position.
    unsigned iconGroup;
    // Also names the type's icon file, with "/" replaced by "-".
    const char* mimeType;
};
constexpr TFileType kFileTypes[] = {
    {"Varkon.Document", 2, "text/x-varkon-netlist"},
    {"Model.Document", 9, "text/x-varkon-model"},
    {"Verilog.Document", 11, "text/x-varkon-verilog"},
};
constexpr unsigned kAppIconGroup = 1;

// The host form of the program's path: a path that is a host path already stays as it is (a
// backslash in a folder name is no separator there).
std::optional<std::string> HostPath(const CString& module) {
    // A path starting with "/" is already a host path and is only converted to UTF-8.
    if (module.GetLength() > 0 && module[0] == '/') return std::string(CStringU().FromAnsi(module).ToUtf8());
    // Otherwise it is translated. An empty result means the callers write nothing that names the
    // program.
    return win::gHostPath(CStringU().FromAnsi(module).ToStdWString());
}

std::string DataHome() {
    // An empty or relative XDG_DATA_HOME is ignored, as the base-directory rules require. With
    // HOME unset too, the result is "/.local/share".
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return data;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

// Writes the file only when its content differs, through a temporary file renamed over it. A FIFO
// or device put at either name is neither read nor written.
bool WriteIfChanged(const fs::path& path, const std::string& content, TRegistrationReport& report) {
    const std::optional<std::string> current = win::gReadRegularFile(path.string(), content.size());
    // An identical file means no write and no report entry. Repeated starts therefore leave the
    // file alone and trigger no database refresh.
    if (current && *current == content) return false;
    std::error_code ec;
    // The error is ignored; if the folder cannot be made, Commit fails and the function returns
    // false.
    fs::create_directories(path.parent_path(), ec);
    // A start killed while writing left its new file here; it goes before this one is made.
    win::gRemoveStaleSaveTemporaries(path.parent_path().string());
    // Only a committed write is recorded and counted as a change.
    if (!win::TReplacementFile(path.string()).Commit(content)) return false;
    report.written.push_back(path.string());
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The glob patterns that the installed MIME database gives to types other than ours; read once,
// as the system's database does not change under a running program.
const std::set<std::string>& ForeignGlobs() {
    // A function-local static, so the lambda scans the databases once, on the first call.
    static const std::set<std::string> cached = [] {
    std::set<std::string> globs;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // The default list used when XDG_DATA_DIRS is unset or empty.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    std::stringstream folders(list);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::ifstream in(fs::path(folder) / "mime" / "globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // A globs2 line is "weight:type:pattern[:flags]". For example, "50:text/x-csrc:*.c"
            // gives the type text/x-csrc and the pattern "*.c". Lines with fewer than two colons
            // are skipped.
            const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const std::string type = line.substr(a + 1, b - a - 1);
            std::string pattern = line.substr(b + 1);
            // Drops a trailing flags field, if there is one.
            pattern = pattern.substr(0, pattern.find(':'));
            // Our own types, once installed, appear in the database too. Treating them as foreign
            // would strip our globs from every later package.
            if (type.rfind("text/x-varkon-", 0) == 0) continue;
            // Lowercased so the comparison in MimePackage ignores case.
            std::transform(pattern.begin(), pattern.end(), pattern.begin(), ::tolower);
            globs.insert(pattern);
        }
    }
    return globs;
    }();
    return cached;
}

// Templates are matched on their regFileTypeId string; the first match wins, and null means no
// template carries the id.
CDocTemplate* FindTemplate(CWinApp& app, const char* progId) {
    for (POSITION pos = app.GetFirstDocTemplatePosition(); pos;) {
        CDocTemplate* t = app.GetNextDocTemplate(pos);
        CString id;
        if (t->GetDocString(id, CDocTemplate::regFileTypeId) && id == progId) return t;
    }
    return nullptr;
}

std::string MimePackage(CWinApp& app) {
    const std::set<std::string>& foreign = ForeignGlobs();
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const TFileType& type : kFileTypes) {
        CDocTemplate* t = FindTemplate(app, type.progId);
        CString name, extensions;
        // With no template, the type gets no mime-type element at all.
        if (t == nullptr) continue;
        // A missing or empty type name falls back to the ProgID.
        if (!t->GetDocString(name, CDocTemplate::regFileTypeName) || name.IsEmpty()) name = type.progId;
        t->GetDocString(extensions, CDocTemplate::filterExt);
        xml += "  <mime-type type=\"" + gXmlEscaped(type.mimeType) + "\">\n";
        xml += "    <comment>" + gXmlEscaped(std::string(CStringU().FromAnsi(name).ToUtf8())) + "</comment>\n";
        std::string piece;
        // The filter extensions are split on ";" and lose blanks and asterisks, then gain one
        // leading asterisk. For example, ".cir; *.sp" yields "*.cir" and "*.sp".
        std::stringstream pieces(std::string(extensions.GetString()));
        while (std::getline(pieces, piece, ';')) {
            piece.erase(std::remove_if(piece.begin(), piece.end(), [](char c) { return c == ' ' || c == '*'; }),
                        piece.end());
            if (piece.empty()) continue;
            std::string glob = "*" + piece;
            std::string lower = glob;
            // The lowercase copy serves only the lookup; the glob is written as the template
            // spells it.
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // An extension another type owns is left to it, as on the classes root.
            if (foreign.count(lower)) continue;
            xml += "    <glob pattern=\"" + gXmlEscaped(glob) + "\"/>\n";
        }
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

std::string DesktopEntry(const std::string& hostModule) {
    std::string mimeTypes;
    for (const TFileType& type : kFileTypes)
        mimeTypes += std::string(type.mimeType) + ";";
    // Also claims the generic Verilog type, which gets no glob or icon of its own here.
    mimeTypes += "text/x-verilog;";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Varkon\n"
           "Comment=SPICE simulation workbench\n"
           "Exec=" + gDesktopExecQuoted(hostModule) + " %F\n"
           "Icon=varkon\n"
           "Terminal=false\n"
           "Categories=Science;Electronics;\n"
           "MimeType=" + mimeTypes + "\n";
}

// Runs one of the desktop's tools with its arguments (no shell), when it is installed.
void RunTool(const char* tool, const std::string& folder) {
    // The tool is looked up on PATH and skipped silently when absent. QProcess::execute waits for
    // it to exit.
    const QString program = QStandardPaths::findExecutable(QString::fromUtf8(tool));
    if (program.isEmpty()) return;
    QProcess::execute(program, {QString::fromStdString(folder)});
}

void RunDesktopTools(const std::string& data) {
    RunTool("update-mime-database", data + "/mime");
    RunTool("update-desktop-database", data + "/applications");
}

// The freedesktop form; true when a file changed.
bool WriteDesktopFiles(CWinApp& app, const CString& module, TRegistrationReport& report) {
    // An unreadable program path writes no desktop file and reports no change.
    const std::optional<std::string> host = HostPath(module);
    if (!host || host->empty()) return false;
    const std::string data = DataHome();
    bool changed = false;
    // "|=" rather than "||", so every file is still written after an earlier one changed.
    changed |= WriteIfChanged(fs::path(data) / "applications" / "varkon.desktop", DesktopEntry(*host), report);
    changed |= WriteIfChanged(fs::path(data) / "mime" / "packages" / "varkon.xml", MimePackage(app), report);
    const fs::path icons = fs::path(data) / "icons" / "hicolor" / "48x48";
    auto icon = [&](unsigned group, const fs::path& target) {
        // Icons whose source PNG is missing are skipped without a write.
        const fs::path source = fs::path(gIconFolder()) / (std::to_string(group) + ".png");
        if (fs::is_regular_file(source)) changed |= WriteIfChanged(target, ReadFile(source), report);
    };
    icon(kAppIconGroup, icons / "apps" / "varkon.png");
    for (const TFileType& type : kFileTypes) {
        std::string name = type.mimeType;
        // For example, "text/x-varkon-netlist" becomes the icon "text-x-varkon-netlist.png", the
        // name the desktop looks up for that type.
        std::replace(name.begin(), name.end(), '/', '-');
        icon(type.iconGroup, icons / "mimetypes" / (name + ".png"));
    }
    return changed;
}

// A string value of the current user's key, written only when it differs.
void SetUserString(const char* subKey, const char* name, const CString& value) {
    // An unreadable value counts as different and is written.
    CString current;
    if (gRegGetString(HKEY_CURRENT_USER, subKey, name, &current) && current == value) return;
    gRegSetString(HKEY_CURRENT_USER, subKey, name, value);
}

} // namespace

std::string gIconFolder() {
    const std::optional<std::string> host = HostPath(gGetModulePath());
    // Empty when the host path cannot be formed. IconPositions then finds no files, and every type
    // gets position 0.
    return host ? (fs::path(*host).parent_path() / "icons").string() : std::string();
}

namespace {

// Icon-group id -> position, the groups in ascending id order as the resource enumeration lists
// them.
std::map<unsigned, unsigned> IconPositions() {
    std::map<unsigned, unsigned> positions;
    std::error_code ec;
    std::set<unsigned> ids;
    // Only all-digit stems with ".png" count: "11.png" is taken, while "app.png" or "1a.png" are
    // not. A directory error goes to ec and leaves the set empty.
    for (const auto& entry : fs::directory_iterator(gIconFolder(), ec)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".png" || stem.empty() ||
            stem.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ids.insert(static_cast<unsigned>(std::strtoul(stem.c_str(), nullptr, 10)));
    }
    unsigned position = 0;
    // Positions are the ranks of the sorted ids. Files 1, 2, 9 and 11 give positions 0, 1, 2 and
    // 3, so group 11 maps to 3.
    for (unsigned id : ids)
        positions[id] = position++;
    return positions;
}

unsigned PositionIn(const std::map<unsigned, unsigned>& positions, unsigned groupId) {
    const auto it = positions.find(groupId);
    // A group with no file falls back to position 0.
    return it == positions.end() ? 0 : it->second;
}

} // namespace


// Escapes in two layers. First, the Exec quoting puts a backslash before " ` $ and \, and doubles
// %. Then the whole quoted value gets the string escapes, which double each backslash again. For
// example, /a b/x$% becomes /a b/x\$%%, then "/a b/x\$%%", and finally "/a b/x\\$%%".
std::string gDesktopExecQuoted(const std::string& path) {
    std::string inner;
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
        if (c == '%') inner += '%';
        inner += c;
    }
    std::string value = "\"" + inner + "\"";
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string gXmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

TRegistrationReport gRegisterPerUserFileTypes(CWinApp& app) {
    // Most of the registration finds its values in place: the hive's file is checked once for
    // all those reads rather than at each.
    const win::TRegistryReadBatch batch;
    TRegistrationReport report;
    const CString module = gGetModulePath();
    // No module path means nothing is written, and the report stays all false.
    if (module.IsEmpty()) return report;
    HKEY classes = nullptr;
    // If the user's classes key cannot be opened for read and write, the template types and
    // DefaultIcons are skipped, but the values below are still written.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kClasses, 0, KEY_READ | KEY_WRITE, &classes) == ERROR_SUCCESS) {
        report.classesOpened = true;
        // RegisterShellFileTypes writes to the classes root. The redirect makes those writes land
        // in the user's classes, and it is lifted right after so that later classes-root access
        // uses the normal view.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, classes);
        app.RegisterShellFileTypes(FALSE);
        // setDesktopFileName is called only for a GUI application; qobject_cast yields null for a
        // non-GUI one.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setDesktopFileName(QStringLiteral("varkon"));
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        RegCloseKey(classes);
        const std::map<unsigned, unsigned> positions = IconPositions();
        // Each DefaultIcon is "<module>,<position>"; for example, group 11 at position 3 gives
        // "<module>,3".
        for (const TFileType& type : kFileTypes) {
            const std::string key = std::string(kClasses) + "\\" + type.progId + "\\DefaultIcon";
            CString current;
            if (!gRegGetString(HKEY_CURRENT_USER, key.c_str(), "", &current)) current.Empty();
            char position[16];
            std::snprintf(position, sizeof position, ",%u", PositionIn(positions, type.iconGroup));
            const CString value = module + position;
            // Compared without regard to case, so a value that differs only in case is not
            // rewritten.
            if (strcasecmp(current.GetString(), value.GetString()) != 0) {
                gRegSetString(HKEY_CURRENT_USER, key.c_str(), "", value);
                report.iconsChanged = true;
            }
        }
    }
    const std::u16string escaped =
        win::TCommandLine::EscapeInsideQuotes(CStringU().FromAnsi(module).ToStdWString());
    // Quoted: split by the Windows rules, a program path with a blank would name another program.
    const CString quotedModule = "\"" + CStringU(escaped).ToAnsi() + "\"";
    const CString command = quotedModule + " \"%1\"";
    SetUserString((std::string(kClasses) + "\\CLSID\\" + kDropTargetClassId + "\\LocalServer32").c_str(), "",
                  quotedModule);
    const CStringU moduleU = CStringU().FromAnsi(module);
    // The viewer's path is formed beside the program, whether or not the file exists there.
    const CString viewer = gMakeAbsolutePath(gGetPathDirectory(moduleU), CStringU("ondrel64.exe")).ToAnsi();
    SetUserString("Software\\Classes\\Varkon.Document\\shell\\open\\command", "", command);
    SetUserString("Software\\Classes\\Varkon.Document\\shell\\open\\DropTarget", "CLSID",
                  CString(kDropTargetClassId));
    const std::string applications =
        "Applications\\" + std::string(gGetPathFileName(moduleU).ToAnsi()) + "\\shell\\open\\command";
    CString current;
    // Read through the merged classes root and written when the value is missing or different.
    if (!gRegGetString(HKEY_CLASSES_ROOT, applications.c_str(), "", &current) || current != command)
        gRegSetString(HKEY_CLASSES_ROOT, applications.c_str(), "", command);
    const TVersionRecord& version = gGetVersionRecord();
    for (const auto& [program, path] : {std::pair<const char*, CString>{"varkon", module}, {"ondrel", viewer}}) {
        char key[128];
        // The key carries the version as two zero-padded numbers and the program name with "64".
        // For example, version 5.3 gives "05.03\varkon64\".
        std::snprintf(key, sizeof key, "Software\\Quorin EDA\\Plexar\\%02d.%02d\\%s%s\\", version.nMajor,
                      version.nMinor, program, "64");
        CString held;
        // Read from the user or machine key, but written only to the user key, and only when no
        // readable value matches without regard to case.
        if (!gRegGetString(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, key, "Path", &held) ||
            strcasecmp(held.GetString(), path.GetString()) != 0)
            gRegSetString(HKEY_CURRENT_USER, key, "Path", path);
    }
    // The desktop files are attempted whether or not the classes key opened.
    const bool desktopChanged = WriteDesktopFiles(app, module, report);
    // Either a changed desktop file or a rewritten DefaultIcon triggers the database refresh and
    // sets noticeSent.
    if (desktopChanged || report.iconsChanged) {
        RunDesktopTools(DataHome());
        report.noticeSent = true;
    }
    return report;
}

void gUnregisterDesktopFiles() {
    const std::string data = DataHome();
    std::error_code ec;
    // Removal errors, such as the file not being there, are ignored, and the tools run either way.
    fs::remove(fs::path(data) / "applications" / "varkon.desktop", ec);
    fs::remove(fs::path(data) / "mime" / "packages" / "varkon.xml", ec);
    RunDesktopTools(data);
}

} // namespace documents
