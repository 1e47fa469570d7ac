// The eight document templates of the editor, their four template classes with the rules that
// decide which template opens a file, and the document manager with the open and save dialogs
// (one combined filter, the folder of the last file) and the file types it registers on the
// classes root in force (the user's own classes while the per-user registration runs).
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/DocTemplate.h"

class CWinApp;

class TVarkonBaseDocTemplate : public CMultiDocTemplate {
    DECLARE_DYNAMIC(TVarkonBaseDocTemplate)
public:
    TVarkonBaseDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass);
};

// Claims a file natively or not at all, never as a foreign guess.
class TVarkonDocTemplate : public TVarkonBaseDocTemplate {
    DECLARE_DYNAMIC(TVarkonDocTemplate)
public:
    using TVarkonBaseDocTemplate::TVarkonBaseDocTemplate;
    Confidence MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) override;
};

// SPICE netlists (resource 2): a fixed list of extensions, ".cdl" and ".md" among them.
class TSpiceDocTemplate : public TVarkonBaseDocTemplate {
    DECLARE_DYNAMIC(TSpiceDocTemplate)
public:
    TSpiceDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
    Confidence MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) override;
};

// Verilog-A/MS sources (resource 11).
class TVerilogDocTemplate : public TVarkonBaseDocTemplate {
    DECLARE_DYNAMIC(TVerilogDocTemplate)
public:
    TVerilogDocTemplate(CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
    Confidence MatchDocType(LPCSTR lpszPathName, CDocument*& rpDocMatch) override;
};

class TVarkonDocManager : public CDocManager {
    DECLARE_DYNAMIC(TVarkonDocManager)
public:
    BOOL DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                          CDocTemplate* pTemplate) override;
    // Every template's file type (ProgID with name and open command) and extensions on the
    // classes root in force. Nothing is written when the program's path cannot be read.
    void RegisterShellFileTypes(BOOL bCompat) override;
    // Removes what the registration wrote, leaving keys that hold anything else.
    void RemoveShellFileTypes();
};

class CFileDialog;

namespace documents {

// The resource ids of the templates, in the order of the manager's list.
constexpr UINT kTemplateIds[8] = {2, 11, 9, 5, 7, 8, 4, 10};

// The templates the application keeps.
struct TDocTemplates {
    CMultiDocTemplate* spice = nullptr;
    CMultiDocTemplate* verilog = nullptr;
    CMultiDocTemplate* cCode = nullptr;
    CMultiDocTemplate* text = nullptr;
    CMultiDocTemplate* status = nullptr;
};

// Registers the document strings of the eight templates and the blank line-and-column pane.
void gRegisterDocumentStrings();
// Makes the eight templates in order and adds them to the application (whose document manager
// must exist). The status view and its frame are the simulation manager's classes.
TDocTemplates gAddDocTemplates(CWinApp& app, CRuntimeClass* statusViewClass,
                               CRuntimeClass* statusFrameClass);

// The program's file path as the registration names it (the path the module-file-name call
// gives); empty when it cannot be read. Tests may set another one; an empty text stands for a
// path that cannot be read, null for the real one.
CString gGetModulePath();
void gSetModulePathForTesting(const char* path);

// ---- on the HKEY_CLASSES_ROOT view in force
// Appends the template's filter pair; with `defaultExtension`, also makes its first extension the
// dialog's default and selects the pair.
void AppendFilterSuffix(std::string& filter, CFileDialog& dialog, CDocTemplate* pTemplate,
                        CString* defaultExtension);
// A string value (the key's default without a name); a value that already holds the text is not
// set again. True when the key holds the value afterwards.
bool SetClassesKey(const char* keyPath, const char* value, const char* valueName = nullptr);
// Deletes the key and then each parent that is left without subkeys, stopping at the first key
// that cannot be opened or still has subkeys.
bool DeleteClassesKey(const char* keyPath);
void RegisterExtension(const char* extension, const char* progId, bool compat);
void UnregisterExtension(const char* extension, const char* progId);

} // namespace documents
