/*
 * Defines the editor's document templates and their doc strings, and the document manager's file
 * dialog and shell registration. SPICE and Verilog templates keep the framework's native or
 * already-open verdict; otherwise they test the path's last extension against a fixed list.
 * TVarkonDocTemplate keeps only those two verdicts. DoPromptFileName builds a NUL-separated filter
 * from each template's doc strings and stores the chosen folder under MRPATH. Registration and
 * removal write and delete ProgID, command and extension keys on HKEY_CLASSES_ROOT through helpers
 * that skip unchanged values and leave extensions owned by another ProgID alone.
 */
#include "app/documents/DocumentTemplates.h"

#include "app/documents/ChildFrame.h"
#include "app/documents/DocumentShell.h"
#include "app/documents/EditDocuments.h"
#include "app/documents/EditViews.h"
#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Registry.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

IMPLEMENT_DYNAMIC(TVarkonBaseDocTemplate, CMultiDocTemplate)
IMPLEMENT_DYNAMIC(TVarkonDocTemplate, TVarkonBaseDocTemplate)
IMPLEMENT_DYNAMIC(TSpiceDocTemplate, TVarkonBaseDocTemplate)
IMPLEMENT_DYNAMIC(TVerilogDocTemplate, TVarkonBaseDocTemplate)
IMPLEMENT_DYNAMIC(TVarkonDocManager, CDocManager)

namespace {

// These are compared without case against the text from the last dot, dot included. "deck.sp.bak"
// ends in ".bak" and so matches nothing.
constexpr const char* kSpiceExtensions[] = {".sp", ".spc", ".cir", ".spv", ".sps", ".ckt", ".cdl", ".md"};
constexpr const char* kVerilogExtensions[] = {".v", ".va", ".vams", ".verilog"};

// The combined pair comes first when no template is given; the name and the patterns list the same
// extensions and must be kept in step.
constexpr const char* kCombinedFilterName =
    "Varkon Files (*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv;*.v;*.va;*.vams;*.verilog;*.md;*.mod;*.l;*.lib;"
    "*.log;*.op;*.assert;*.csv;*.measure)";
constexpr const char* kCombinedFilterPatterns =
    "*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv;*.v;*.va;*.vams;*.verilog;*.md;*.mod;*.l;*.lib;*.log;*.op;"
    "*.assert;*.csv;*.measure";

// Enable sizing, hide read-only, overwrite prompt.
constexpr DWORD kDialogFlags = 0x800006;
// Values read from the classes root: at most this many bytes.
constexpr DWORD kMaxExtensionValue = 2048;

// The fixed-list match of the SPICE and Verilog templates: the text from the last "." of the
// whole path, so that a dot in a folder name counts as the start of an extension.
CDocTemplate::Confidence MatchListed(CDocTemplate& t, CDocTemplate::Confidence framework,
                                     LPCSTR lpszPathName, const char* const* first, const char* const* last) {
    // A native or already-open verdict wins. Any weaker one, a foreign guess included, is replaced
    // by the list test, which answers only yesAttemptNative or noAttempt.
    if (framework == CDocTemplate::yesAttemptNative || framework == CDocTemplate::yesAlreadyOpen)
        return framework;
    CString field;
    // A template without a filter extension string claims nothing by list, even when the path's
    // extension is listed.
    if (!t.GetDocString(field, CDocTemplate::filterExt) || field.IsEmpty() || lpszPathName == nullptr)
        return CDocTemplate::noAttempt;
    // "deck.CIR" gives ".CIR", which matches ".cir" without case. "C:\\a.b\\net" gives ".b\\net",
    // which matches nothing, so a file without its own extension is refused.
    const char* dot = std::strrchr(lpszPathName, '.');
    if (dot == nullptr) return CDocTemplate::noAttempt;
    for (const char* const* ext = first; ext != last; ++ext)
        if (strcasecmp(dot, *ext) == 0) return CDocTemplate::yesAttemptNative;
    return CDocTemplate::noAttempt;
}

// The pieces of a filter-extension field: split at blanks and semicolons, "*" removed around each.
std::vector<std::string> ExtensionPieces(const CString& field) {
    std::vector<std::string> pieces;
    std::string piece;
    // The star trimming drops an empty or all-star piece. ".sp; *.spc" yields ".sp" and ".spc",
    // and the blank after the semicolon adds no empty piece.
    auto flush = [&] {
        const std::size_t begin = piece.find_first_not_of('*');
        const std::size_t end = piece.find_last_not_of('*');
        if (begin != std::string::npos) pieces.push_back(piece.substr(begin, end - begin + 1));
        piece.clear();
    };
    for (int i = 0; i < field.GetLength(); ++i) {
        const char c = field[i];
        if (c == ' ' || c == ';')
            flush();
        else
            piece.push_back(c);
    }
    // The last piece has no separator after it, so it is flushed here.
    flush();
    return pieces;
}

// The default value (or a named one) of a key of the classes root, when it is a string.
bool ReadClassesValue(const char* keyPath, const char* valueName, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The buffer is one byte longer than the size passed to the query, and that byte stays zero.
    // The text therefore ends even when the stored value lacks its own terminator.
    std::vector<char> data(kMaxExtensionValue + 1, 0);
    DWORD size = kMaxExtensionValue;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, valueName ? valueName : "", nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    // A missing value and any non-string type both fail. Callers then see no owner, or an
    // unchanged value to overwrite.
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // strnlen stops at the first NUL within the returned size, so the counted terminator is not
    // copied.
    value.assign(data.data(), strnlen(data.data(), size));
    return true;
}

// Only gSetModulePathForTesting sets this; while it is set, it replaces the real module path.
std::optional<CString> gModulePathOverride;

} // namespace

// ---- templates

TVarkonBaseDocTemplate::TVarkonBaseDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass,
                                               CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass)
    : CMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// The framework's native or already-open verdict is kept; every other answer becomes noAttempt.
CDocTemplate::Confidence TVarkonDocTemplate::MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) {
    const Confidence c = TVarkonBaseDocTemplate::MatchDocType(lpszPathName, rpDocMatch);
    return c == yesAttemptNative || c == yesAlreadyOpen ? c : noAttempt;
}

// Resource 2 picks the SPICE doc string that gRegisterDocumentStrings stores.
TSpiceDocTemplate::TSpiceDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                     CRuntimeClass* pViewClass)
    : TVarkonBaseDocTemplate(2, pDocClass, pFrameClass, pViewClass) {}

CDocTemplate::Confidence TSpiceDocTemplate::MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) {
    return MatchListed(*this, TVarkonBaseDocTemplate::MatchDocType(lpszPathName, rpDocMatch),
                       lpszPathName, std::begin(kSpiceExtensions), std::end(kSpiceExtensions));
}

// Resource 11 picks the Verilog-A/MS doc string.
TVerilogDocTemplate::TVerilogDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                         CRuntimeClass* pViewClass)
    : TVarkonBaseDocTemplate(11, pDocClass, pFrameClass, pViewClass) {}

CDocTemplate::Confidence TVerilogDocTemplate::MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) {
    return MatchListed(*this, TVarkonBaseDocTemplate::MatchDocType(lpszPathName, rpDocMatch),
                       lpszPathName, std::begin(kVerilogExtensions), std::end(kVerilogExtensions));
}

namespace documents {

// Each text holds newline-separated fields in the framework's order: window title, document name,
// new-file name, filter name, filter extension, file type id and file type name. Only 2, 11 and 9
// carry a file type id, so only they get shell registration. Only 2 has a nonempty window title,
// so it gets no ddeexec key. Filter extensions omit their first star because AppendFilterSuffix
// adds it.
void gRegisterDocumentStrings() {
    static const struct {
        UINT id;
        const char* text;
    } strings[] = {
        {2, "Varkon\nVarkon\nVarkon\nSPICE Netlists (*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv)\n"
            ".sp; *.spc; *.cir; *.ckt; *.sps; *.spv\nVarkon.Document\nSPICE Netlist"},
        {11, "\nVerilog\nVerilog\nVerilog-A/MS Files (*.v;*.va;*.vams;*.verilog)\n"
             ".v; *.va; *.vams; *.verilog\nVerilog.Document\nVerilog-A/MS Code"},
        {9, "\nModel\nModel\nModel Files (*.md;*.mod;*.l;*.lib)\n.md; *.mod; *.l; *.lib\n"
            "Model.Document\nModel Document"},
        {5, "\nOutput\nOutput\nVarkon Output Files (*.log;*.op;*.assert;*.csv;*.measure)\n"
            ".log; *.op; *.assert; *.csv; *.measure\n\n"},
        {7, "\nC\nC\nC Files (*.c)\n.c\n\nC Code"},
        {8, "\nHeader\nHeader\nHeader Files (*.h)\n.h\n\n"},
        {4, "\nText\nText\nText Files (*.txt)\n.txt\n\nText Document"},
        {10, "\nSimulation Status\n\n\n\n\n"},
        {IDS_INDICATOR_POSITION_BLANK, "             "},
    };
    for (const auto& s : strings)
        mfc::gSetString(s.id, s.text);
}

TDocTemplates gAddDocTemplates(CWinApp& app, CRuntimeClass* statusViewClass, CRuntimeClass* statusFrameClass) {
    TDocTemplates kept;
    CRuntimeClass* frame = RUNTIME_CLASS(CChildFrame);
    // The order of the adds fixes the manager's template list, which kTemplateIds mirrors. The
    // open dialog's filter follows this order, and its default extension comes from the first
    // template, SPICE.
    auto add = [&](CMultiDocTemplate* t) {
        app.AddDocTemplate(t);
        return t;
    };
    kept.spice = add(new TSpiceDocTemplate(RUNTIME_CLASS(TSpiceEditDoc), frame, RUNTIME_CLASS(VknGuiSpiceView)));
    kept.verilog =
        add(new TVerilogDocTemplate(RUNTIME_CLASS(TVerilogEditDoc), frame, RUNTIME_CLASS(TVerilogEditView)));
    // Model files open as SPICE documents in the SPICE view. Their plain TVarkonDocTemplate claims
    // only what the framework matches natively.
    add(new TVarkonDocTemplate(9, RUNTIME_CLASS(TSpiceEditDoc), frame, RUNTIME_CLASS(VknGuiSpiceView)));
    add(new TVarkonDocTemplate(5, RUNTIME_CLASS(qedit::TEditDocument), frame, RUNTIME_CLASS(TPlainTextView)));
    kept.cCode = add(new TVarkonDocTemplate(7, RUNTIME_CLASS(qedit::TEditDocument), frame, RUNTIME_CLASS(TCCodeView)));
    add(new TVarkonDocTemplate(8, RUNTIME_CLASS(qedit::TEditDocument), frame, RUNTIME_CLASS(TCCodeView)));
    kept.text = add(
        new TVarkonBaseDocTemplate(4, RUNTIME_CLASS(qedit::TEditDocument), frame, RUNTIME_CLASS(TPlainTextView)));
    // The status template takes the caller's frame and view instead of CChildFrame.
    kept.status = add(new TVarkonBaseDocTemplate(10, RUNTIME_CLASS(TSpiceEditDoc), statusFrameClass, statusViewClass));
    return kept;
}

CString gGetModulePath() {
    if (gModulePathOverride) return *gModulePathOverride;
    // The call can fill up to 2096 UTF-16 units. A result of 0 or one that fills the whole buffer
    // means failure or a cut path; both give empty text, and that stops registration.
    std::vector<char16_t> buffer(2096, 0);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return CString();
    return CStringU(buffer.data()).ToAnsi();
}

// Null clears the override so the real path is read again; an empty text makes gGetModulePath
// return empty.
void gSetModulePathForTesting(const char* path) {
    gModulePathOverride = path ? std::optional<CString>(CString(path)) : std::nullopt;
}

void AppendFilterSuffix(std::string& filter, CFileDialog& dialog, CDocTemplate* pTemplate,
                        CString* defaultExtension) {
    // A template that lacks its filter extension or its filter name adds no pair and leaves the
    // dialog untouched.
    CString extension, name;
    if (!pTemplate->GetDocString(extension, CDocTemplate::filterExt) || extension.IsEmpty() ||
        !pTemplate->GetDocString(name, CDocTemplate::filterName) || name.IsEmpty())
        return;
    if (defaultExtension != nullptr) {
        std::string first(extension.GetString());
        // ".sp; *.spc" is cut at the first blank or semicolon to ".sp", then the dots at both ends
        // are trimmed to give "sp", the bare form lpstrDefExt takes.
        first = first.substr(0, first.find_first_of(" ;"));
        const std::size_t begin = first.find_first_not_of('.');
        const std::size_t end = first.find_last_not_of('.');
        *defaultExtension = begin == std::string::npos ? "" : first.substr(begin, end - begin + 1).c_str();
        // The dialog keeps only the pointer, so the caller's defaultExtension must live until
        // DoModal returns.
        dialog.m_ofn.lpstrDefExt = defaultExtension->GetString();
        dialog.m_ofn.nFilterIndex = 1; // no custom filter
    }
    filter.append(name.GetString());
    filter.push_back('\0');
    // The star plus ".sp; *.spc" gives "*.sp; *.spc".
    filter.push_back('*');
    filter.append(extension.GetString());
    filter.push_back('\0');
}

bool SetClassesKey(const char* keyPath, const char* value, const char* valueName) {
    // Unchanged values are not set again: each set takes the hive's lock and checks its file.
    std::string current;
    if (ReadClassesValue(keyPath, valueName, current) && current == value) return true;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The value is written as REG_SZ, with the terminating NUL counted in the size. A null
    // valueName sets the key's default value.
    const LONG set = RegSetValueExA(key, valueName ? valueName : "", 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
    const LONG closed = RegCloseKey(key);
    // The result is true only when both the write and the close succeed.
    return set == ERROR_SUCCESS && closed == ERROR_SUCCESS;
}

// A null or empty path deletes nothing. "x\\shell\\open\\command" deletes command, then open if it
// is now empty, then shell, then x. The climb stops at the first key that cannot be opened or
// still has subkeys.
bool DeleteClassesKey(const char* keyPath) {
    std::string path(keyPath ? keyPath : "");
    while (!path.empty()) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
        DWORD subKeys = 0;
        const LONG info = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        // Only subkeys are counted: a key with values but no subkeys is deleted together with its
        // values.
        if (info != ERROR_SUCCESS || subKeys != 0) break;
        // The loop moves to the parent whatever the delete returned, and the function returns true
        // in every case.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
        const std::size_t slash = path.rfind('\\');
        if (slash == std::string::npos) break;
        path.resize(slash);
    }
    return true;
}

void RegisterExtension(const char* extension, const char* progId, bool compat) {
    std::string owner;
    // An extension whose default already names another ProgID is left alone; an empty or
    // unreadable default is taken over. With compat, a ShellNew key with an empty NullFile value
    // follows once the extension is set.
    if (ReadClassesValue(extension, nullptr, owner) && !owner.empty() && owner != progId) return;
    if (SetClassesKey(extension, progId) && compat)
        SetClassesKey((std::string(extension) + "\\ShellNew").c_str(), "", "NullFile");
}

// The ownership test matches RegisterExtension's, so another program's extension keeps its keys.
// ShellNew goes first so the extension key can end up without subkeys and be deleted.
void UnregisterExtension(const char* extension, const char* progId) {
    std::string owner;
    if (ReadClassesValue(extension, nullptr, owner) && !owner.empty() && owner != progId) return;
    DeleteClassesKey((std::string(extension) + "\\ShellNew").c_str());
    DeleteClassesKey(extension);
}

} // namespace documents

// ---- document manager

BOOL TVarkonDocManager::DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags,
                                         BOOL bOpenFileDialog, CDocTemplate* pTemplate) {
    // The dialog starts in MRPATH from the profile, falling back to the working directory; the
    // process also changes into that folder, and a failed chdir is ignored.
    char cwd[4096];
    const CString current = getcwd(cwd, sizeof cwd) ? CString(cwd) : CString();
    CWinApp* app = AfxGetApp();
    const CString folder = app ? app->GetProfileString("", "MRPATH", current.GetString()) : current;
    if (!folder.IsEmpty() && chdir(folder.GetString()) != 0) {
        // A folder that went away: the dialog starts where the process is.
    }
    CFileDialog dialog(bOpenFileDialog, nullptr, nullptr, kDialogFlags | lFlags, nullptr, nullptr, 0, TRUE);
    // The dialog keeps only pointers to title, folder, filter and defaultExtension, so they must
    // outlive DoModal.
    const CString title = mfc::gLoadString(nIDSTitle);
    dialog.m_ofn.lpstrTitle = title.GetString();
    dialog.m_ofn.lpstrInitialDir = folder.GetString();
    std::string filter;
    CString defaultExtension;
    // With a template, the filter has just its pair plus All Files. Without one, the combined pair
    // comes first, each template's pair follows, and the first template supplies the default
    // extension.
    if (pTemplate != nullptr) {
        documents::AppendFilterSuffix(filter, dialog, pTemplate, &defaultExtension);
    } else {
        filter.append(kCombinedFilterName);
        filter.push_back('\0');
        filter.append(kCombinedFilterPatterns);
        filter.push_back('\0');
        bool first = true;
        for (CDocTemplate* t : m_templateList) {
            documents::AppendFilterSuffix(filter, dialog, t, first ? &defaultExtension : nullptr);
            first = false;
        }
    }
    // Every pair ends in NUL, so All Files closes one NUL-separated list.
    filter.append(mfc::gLoadString(AFX_IDS_ALLFILTER).GetString());
    filter.push_back('\0');
    filter.append("*.*");
    filter.push_back('\0');
    dialog.m_ofn.lpstrFilter = filter;
    // The first pair is selected, which is the combined filter when no template was given.
    dialog.m_ofn.nFilterIndex = 1;
    dialog.m_ofn.lpstrFile = fileName.GetString();
    if (dialog.DoModal() != IDOK) return FALSE;
    // The whole path, however long: a cut one would name another file.
    fileName = dialog.GetPathName();
    // The chosen file's folder is stored so the next dialog opens there.
    if (app != nullptr) {
        const CStringU directory = gGetPathDirectory(CStringU().FromAnsi(fileName));
        app->WriteProfileString("", "MRPATH", directory.ToAnsi());
    }
    return TRUE;
}

void TVarkonDocManager::RegisterShellFileTypes(BOOL bCompat) {
    const CString module = documents::gGetModulePath();
    if (module.IsEmpty()) return; // nothing may name a program that cannot be found
    // The path is escaped for use inside double quotes and then quoted, so a path with blanks
    // stays one argument of the open command.
    const std::u16string escaped = win::TCommandLine::EscapeInsideQuotes(CStringU().FromAnsi(module).ToStdWString());
    const CString quotedModule = "\"" + CStringU(escaped).ToAnsi() + "\"";
    for (CDocTemplate* t : m_templateList) {
        CString openCommand = quotedModule;
        CString progId, typeName, title, extensions;
        // Templates without a file type id are skipped, and a missing type name falls back to the
        // id. Any failed write skips the rest of that template, so extensions are linked only to a
        // ProgID whose open command was written.
        if (!t->GetDocString(progId, CDocTemplate::regFileTypeId) || progId.IsEmpty()) continue;
        if (!t->GetDocString(typeName, CDocTemplate::regFileTypeName)) typeName = progId;
        if (!documents::SetClassesKey(progId, typeName)) continue;
        // An empty window title marks an MDI template and gets a DDE open command. The SPICE
        // template's nonempty title means it gets none.
        if (!t->GetDocString(title, CDocTemplate::windowTitle) || title.IsEmpty()) {
            if (!documents::SetClassesKey(progId + "\\shell\\open\\ddeexec", "[open(\"%1\")]")) continue;
        }
        // %1 is quoted so the shell passes a path with blanks as one argument.
        openCommand += " \"%1\"";
        if (!documents::SetClassesKey(progId + "\\shell\\open\\command", openCommand)) continue;
        if (t->GetDocString(extensions, CDocTemplate::filterExt) && !extensions.IsEmpty())
            for (const std::string& piece : ExtensionPieces(extensions))
                documents::RegisterExtension(piece.c_str(), progId, bCompat != FALSE);
    }
}

// For each ProgID this removes DefaultIcon, the open, print and printto command keys, and, for MDI
// templates, the ddeexec keys. DeleteClassesKey's climb then removes the ProgID once it has no
// subkeys; its own default value does not keep it.
void TVarkonDocManager::RemoveShellFileTypes() {
    for (CDocTemplate* t : m_templateList) {
        CString progId, title, extensions;
        if (!t->GetDocString(progId, CDocTemplate::regFileTypeId) || progId.IsEmpty()) continue;
        documents::DeleteClassesKey(progId + "\\DefaultIcon");
        const bool mdi = !t->GetDocString(title, CDocTemplate::windowTitle) || title.IsEmpty();
        for (const char* what : {"ddeexec", "command"}) {
            if (std::strcmp(what, "ddeexec") == 0 && !mdi) continue;
            for (const char* verb : {"open", "print", "printto"})
                documents::DeleteClassesKey(progId + "\\shell\\" + verb + "\\" + what);
        }
        // Extensions are released only where they still point at this ProgID or hold no owner.
        if (t->GetDocString(extensions, CDocTemplate::filterExt))
            for (const std::string& piece : ExtensionPieces(extensions))
                documents::UnregisterExtension(piece.c_str(), progId);
    }
}
