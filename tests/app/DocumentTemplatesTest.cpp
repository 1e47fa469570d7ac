// The eight templates and the document manager: which template opens a file, the exact filters of
// the Open and Save As dialogs, the remembered folder, and the file types registered on the
// classes root and removed again.
#include "tests/app/RegistryDump.h"
#include "tests/platform/FrameworkTestSupport.h"

#include "app/documents/ChildFrame.h"
#include "app/documents/DocumentTemplates.h"
#include "app/documents/EditViews.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/StringTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Dump;

// Each test gets a fresh application, document manager, main frame and template set, and starts in
// a scratch folder; the registration fixture below extends this with its own registry.
class DocumentTemplatesTest : public ::testing::Test {
protected:
    // Document strings are registered before the templates are added, and the manager is installed
    // on the app before the frame and templates are set up.
    void SetUp() override {
        test::gEnsureQtApplication();
        documents::gRegisterDocumentStrings();
        mpApp = new CWinApp("DocumentTemplatesTest");
        // An in-memory profile store keeps values such as MRPATH inside this test's application
        // object, so tests can seed and read them.
        mpApp->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
        mpManager = new TVarkonDocManager;
        mpApp->m_pDocManager = mpManager;
        mpFrame = new CMDIFrameWnd;
        // An ASSERT inside SetUp stops this test when the frame fails to load, before any template
        // is added.
        ASSERT_TRUE(mpFrame->LoadFrame(500));
        mpApp->m_pMainWnd = mpFrame;
        // The status view is the simulation manager's; a plain view stands in for it here.
        mKept = documents::gAddDocTemplates(*mpApp, RUNTIME_CLASS(TPlainTextView), RUNTIME_CLASS(CChildFrame));
        // Every file the tests create lives under this folder, which TearDown removes as a whole.
        mDir = fs::path(std::getenv("TMPDIR")) / "DocumentTemplatesTest";
        // The folder is saved here so that TearDown can restore it.
        mStartFolder = fs::current_path();
        fs::create_directories(mDir);
    }
    // Documents are closed before the main window is destroyed, and deferred deletes are flushed
    // before the app is deleted. The folder is restored before removal because the current folder
    // may lie inside mDir. The module path override is cleared so that one registration test does
    // not leak into another.
    void TearDown() override {
        mpApp->CloseAllDocuments(TRUE);
        if (mpApp->m_pMainWnd) mpApp->m_pMainWnd->DestroyWindow();
        test::gFlushDeletes();
        delete mpApp;
        // The file dialog makes its folder the process's current one.
        fs::current_path(mStartFolder);
        fs::remove_all(mDir);
        documents::gSetModulePathForTesting(nullptr);
    }
    // Creates a one-line file under mDir and returns its full path. It creates the parent folders
    // first, so names such as "twin/a.sp" or "dir.sp/noext" work.
    std::string Touch(const std::string& name) {
        const fs::path path = mDir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x\n";
        return path.string();
    }

    CWinApp* mpApp = nullptr;
    TVarkonDocManager* mpManager = nullptr;
    CMDIFrameWnd* mpFrame = nullptr;
    // Holds the templates that gAddDocTemplates returned, so tests can reach a particular template
    // without walking the app's list.
    documents::TDocTemplates mKept;
    fs::path mDir;
    fs::path mStartFolder;
};

// Returns a sorted copy so that literal expectations can be compared with Dump's lines, in the
// same way that Expected sorts its own list.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The app's templates must appear in kTemplateIds order. The kept SPICE and Verilog templates have
// their own classes, while the text template is a plain one and not a TVarkonDocTemplate.
TEST_F(DocumentTemplatesTest, TemplatesInOrderWithTheirClasses) {
    std::vector<UINT> ids;
    for (POSITION pos = mpApp->GetFirstDocTemplatePosition(); pos;)
        ids.push_back(mpApp->GetNextDocTemplate(pos)->GetResourceID());
    EXPECT_EQ(ids, std::vector<UINT>(std::begin(documents::kTemplateIds), std::end(documents::kTemplateIds)));
    EXPECT_TRUE(mKept.spice->IsKindOf(RUNTIME_CLASS(TSpiceDocTemplate)));
    EXPECT_TRUE(mKept.verilog->IsKindOf(RUNTIME_CLASS(TVerilogDocTemplate)));
    EXPECT_EQ(mKept.cCode->GetResourceID(), 7u);
    EXPECT_EQ(mKept.text->GetResourceID(), 4u);
    EXPECT_EQ(mKept.status->GetResourceID(), 10u);
    EXPECT_FALSE(mKept.text->IsKindOf(RUNTIME_CLASS(TVarkonDocTemplate)));
}

// Opens each file by name and checks which template took it. Extensions match without regard to
// case ("B.SP", "x.Ckt", "l.MOD"). A folder's extension is ignored ("dir.sp/noext"). Unknown or
// missing extensions fall to template 4.
TEST_F(DocumentTemplatesTest, WhichTemplateOpensAFile) {
    test::TMessageBoxRecorder boxes;
    struct TCase {
        const char* name;
        UINT resource;
        // Uses the MFC Confidence values: 4 is yesAttemptNative, for a listed extension, and 3 is
        // yesAttemptForeign, for the text template's fallback on names it does not list.
        int confidence; // of the template that won
    };
    const TCase cases[] = {
        {"a.sp", 2, 4},           {"B.SP", 2, 4},           {"m.md", 2, 4},
        {"x.cdl", 2, 4},          {"x.Ckt", 2, 4},          {"l.lib", 9, 4},
        {"l.MOD", 9, 4},          {"v.va", 11, 4},          {"v.VAMS", 11, 4},
        {"o.log", 5, 4},          {"r.measure", 5, 4},      {"c.c", 7, 4},
        {"h.h", 8, 4},            {"t.txt", 4, 4},          {"noext", 4, 3},
        {"dir.sp/noext", 4, 3},   {"x.unknown", 4, 3},
    };
    // For each file the loop checks the template that opened it, then that reopening gives back
    // the same document, then the confidence on an unopened copy.
    for (const TCase& c : cases) {
        const std::string path = Touch(c.name);
        CDocument* doc = mpApp->OpenDocumentFile(path.c_str());
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(doc->GetDocTemplate()->GetResourceID(), c.resource) << c.name;
        CDocument* match = nullptr;
        // The same file again: already open, with that document.
        EXPECT_EQ(doc->GetDocTemplate()->MatchDocType(path.c_str(), match), CDocTemplate::yesAlreadyOpen);
        EXPECT_EQ(match, doc);
        // Opening the same path a second time returns the existing document rather than creating
        // another one.
        EXPECT_EQ(mpApp->OpenDocumentFile(path.c_str()), doc) << c.name;
        // A twin in another folder shows the confidence the template gave.
        const std::string twin = Touch(std::string("twin/") + c.name);
        // The twin is not open, so the template answers with its plain confidence rather than
        // yesAlreadyOpen.
        EXPECT_EQ(static_cast<int>(doc->GetDocTemplate()->MatchDocType(twin.c_str(), match)), c.confidence)
            << c.name;
    }
    // Templates 2 and 11 never answer with a guess: a name they do not list is no attempt.
    CDocument* match = nullptr;
    for (CDocTemplate* t : {static_cast<CDocTemplate*>(mKept.spice), static_cast<CDocTemplate*>(mKept.verilog)})
        EXPECT_EQ(t->MatchDocType((mDir / "x.txt").c_str(), match), CDocTemplate::noAttempt);
    // None of the opens, including the fallbacks, may show a message box.
    EXPECT_TRUE(boxes.mTexts.empty());
}

// Goes through the manager's Open command instead of OpenDocumentFile, so the dialog answer drives
// the open. The resulting document is then found by path, and its first view's class is checked;
// for example, ".csv" output opens in the plain text view.
TEST_F(DocumentTemplatesTest, EachKindOpensThroughTheOpenCommandInItsOwnView) {
    struct TCase {
        const char* name;
        CRuntimeClass* view;
    };
    const TCase cases[] = {{"n.cir", RUNTIME_CLASS(VknGuiSpiceView)}, {"m.lib", RUNTIME_CLASS(VknGuiSpiceView)},
                           {"v.vams", RUNTIME_CLASS(TVerilogEditView)}, {"o.csv", RUNTIME_CLASS(TPlainTextView)},
                           {"c.c", RUNTIME_CLASS(TCCodeView)}, {"h.h", RUNTIME_CLASS(TCCodeView)},
                           {"t.txt", RUNTIME_CLASS(TPlainTextView)}};
    for (const TCase& c : cases) {
        const std::string path = Touch(c.name);
        {
            test::TFileDialogRecorder dialog;
            dialog.Answer(path);
            mpManager->OnFileOpen();
            // Each Open command shows exactly one dialog, and its first filter label must start
            // with the combined "Varkon Files (" entry; rfind with position 0 is a prefix test.
            ASSERT_EQ(dialog.mFilters.size(), 1u);
            EXPECT_EQ(std::string(dialog.mFilters[0].front().first).rfind("Varkon Files (", 0), 0u);
        }
        CDocument* doc = nullptr;
        // Walks every template's documents and stops at the first whose path matches the chosen
        // file under gSamePath.
        for (POSITION pos = mpApp->GetFirstDocTemplatePosition(); pos && !doc;) {
            CDocTemplate* t = mpApp->GetNextDocTemplate(pos);
            for (POSITION d = t->GetFirstDocPosition(); d && !doc;) {
                CDocument* candidate = t->GetNextDoc(d);
                if (mfc::gSamePath(candidate->GetPathName(), CString(path.c_str()))) doc = candidate;
            }
        }
        ASSERT_NE(doc, nullptr) << c.name;
        POSITION v = doc->GetFirstViewPosition();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(doc->GetNextView(v)->GetRuntimeClass(), c.view) << c.name;
    }
}

// Keeps the dialog's OPENFILENAME settings as owned strings, so they can still be checked after
// the dialog call has returned.
struct TDialogSeen {
    std::string filter;
    std::string defaultExtension;
    DWORD flags = 0;
    DWORD filterIndex = 0;
    std::string initialDir;
    std::string title;
};

// While it exists, every file dialog is routed to this object. It records the settings it sees and
// answers with msAnswer, or cancels when that is empty. The destructor puts back the previous
// hook, so one script can live inside another's scope.
class TDialogScript {
public:
    explicit TDialogScript(std::string answer) : msAnswer(std::move(answer)) {
        // The hook captures this, so the script must stay alive for as long as the hook is
        // installed; the destructor's restore ensures that.
        mPrevious = mfc::gSetFileDialogHook([this](CFileDialog& d, std::vector<CString>& paths) -> INT_PTR {
            mSeen.push_back({d.m_ofn.lpstrFilter, d.m_ofn.lpstrDefExt, d.m_ofn.Flags, d.m_ofn.nFilterIndex,
                             d.m_ofn.lpstrInitialDir, d.m_ofn.lpstrTitle});
            if (msAnswer.empty()) return IDCANCEL;
            paths.push_back(CString(msAnswer.c_str()));
            return IDOK;
        });
    }
    ~TDialogScript() { mfc::gSetFileDialogHook(std::move(mPrevious)); }
    std::vector<TDialogSeen> mSeen;

private:
    std::string msAnswer;
    mfc::TFileDialogHook mPrevious;
};

TEST_F(DocumentTemplatesTest, OpenAndSaveAsOfferTheExactFilters) {
    using namespace std::string_literals;
    // The "s" literal keeps the embedded NULs, so the all-files pair, label then "*.*", ends each
    // expected filter string.
    const std::string all = std::string(mfc::gLoadString(AFX_IDS_ALLFILTER)) + "\0*.*\0"s;
    // The combined first entry joins its patterns without spaces, while each group that follows
    // separates them with "; ". Both forms are checked exactly.
    const std::string open =
        "Varkon Files (*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv;*.v;*.va;*.vams;*.verilog;*.md;*.mod;*.l;*.lib;*.log;*.op;"
        "*.assert;*.csv;*.measure)\0*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv;*.v;*.va;*.vams;*.verilog;*.md;*.mod;*.l;"
        "*.lib;*.log;*.op;*.assert;*.csv;*.measure\0"
        "SPICE Netlists (*.sp;*.spc;*.cir;*.ckt;*.sps;*.spv)\0*.sp; *.spc; *.cir; *.ckt; *.sps; *.spv\0"
        "Verilog-A/MS Files (*.v;*.va;*.vams;*.verilog)\0*.v; *.va; *.vams; *.verilog\0"
        "Model Files (*.md;*.mod;*.l;*.lib)\0*.md; *.mod; *.l; *.lib\0"
        "Varkon Output Files (*.log;*.op;*.assert;*.csv;*.measure)\0*.log; *.op; *.assert; *.csv; *.measure\0"
        "C Files (*.c)\0*.c\0Header Files (*.h)\0*.h\0Text Files (*.txt)\0*.txt\0"s +
        all;
    // Save As with a template offers only that template's group, followed by the all-files pair.
    const std::string verilog = "Verilog-A/MS Files (*.v;*.va;*.vams;*.verilog)\0*.v; *.va; *.vams; *.verilog\0"s + all;
    // Seeding MRPATH with mDir makes mDir the expected initial folder of the dialog.
    mpApp->WriteProfileString("", "MRPATH", mDir.c_str());
    struct TCase {
        CDocTemplate* docTemplate;
        BOOL open;
        const std::string* filter;
        const char* defaultExtension;
    };
    // A null template in Open mode gets the full list with default extension "sp", while Save As
    // with the Verilog template gets its group and "v".
    const TCase cases[] = {{nullptr, TRUE, &open, "sp"}, {mKept.verilog, FALSE, &verilog, "v"}};
    for (const TCase& c : cases) {
        // An empty answer makes the dialog cancel, so DoPromptFileName must return FALSE.
        TDialogScript script("");
        CString name("old.va");
        EXPECT_FALSE(mpManager->DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_FILEMUSTEXIST, c.open, c.docTemplate));
        ASSERT_EQ(script.mSeen.size(), 1u);
        const TDialogSeen& seen = script.mSeen.front();
        EXPECT_EQ(seen.filter, *c.filter);
        EXPECT_EQ(seen.defaultExtension, c.defaultExtension);
        EXPECT_EQ(seen.flags, 0x800006u | OFN_FILEMUSTEXIST);
        // Index 1 selects the first filter pair in each case.
        EXPECT_EQ(seen.filterIndex, 1u);
        EXPECT_EQ(seen.initialDir, mDir.string());
        EXPECT_EQ(seen.title, std::string(mfc::gLoadString(AFX_IDS_OPENFILE)));
        EXPECT_EQ(std::string(name), "old.va"); // cancelled: unchanged
        // Even a cancelled dialog leaves the process in the initial folder, which is why TearDown
        // restores the starting folder.
        EXPECT_EQ(fs::current_path(), mDir);
    }
}

// A cancelled dialog leaves MRPATH alone, while a confirmed one stores the folder of the chosen
// file, without its name.
TEST_F(DocumentTemplatesTest, ConfirmedDialogRemembersTheWholePathsFolder) {
    // Longer than the 260 characters of the old dialogs' buffer: used whole.
    const std::string deep = (mDir / std::string(200, 'd') / std::string(80, 'e')).string();
    const std::string chosen = deep + "/netlist.sp";
    ASSERT_GT(chosen.size(), 260u);
    // A folder that does not exist marks the stored value, so any change to it would show.
    mpApp->WriteProfileString("", "MRPATH", "/nowhere/at/all");
    {
        TDialogScript cancel("");
        CString name;
        EXPECT_FALSE(mpManager->DoPromptFileName(name, AFX_IDS_OPENFILE, 0, TRUE, nullptr));
        EXPECT_EQ(std::string(mpApp->GetProfileString("", "MRPATH", "")), "/nowhere/at/all");
    }
    TDialogScript confirm(chosen);
    CString name;
    EXPECT_TRUE(mpManager->DoPromptFileName(name, AFX_IDS_OPENFILE, 0, TRUE, nullptr));
    EXPECT_EQ(std::string(name), chosen);
    // The folder, deep, is stored rather than chosen, which shows the file name was stripped.
    EXPECT_EQ(std::string(mpApp->GetProfileString("", "MRPATH", "")), deep);
}

// Redirects HKEY_CLASSES_ROOT to a Software\Classes key in a registry kept under mDir, so
// registration writes land only where the dumps read.
class ClassesRegistrationTest : public DocumentTemplatesTest {
protected:
    void SetUp() override {
        DocumentTemplatesTest::SetUp();
        // A registry of its own, so that no other test's keys show in the dumps.
        fs::create_directories(mDir / "registry");
        win::gSetRegistryFolder((mDir / "registry").string());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &mClasses, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, mClasses), ERROR_SUCCESS);
    }
    // Undoes SetUp in reverse order: the override is lifted before the key is closed, and the base
    // TearDown then deletes mDir along with the registry folder.
    void TearDown() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        RegCloseKey(mClasses);
        win::gSetRegistryFolder("");
        DocumentTemplatesTest::TearDown();
    }
    // Builds the full expected dump of the classes root for a given open command. Each key shows
    // as "key|" and each value as "key|name=value", with "|" standing for the root. Only the Model
    // and Verilog types get a ddeexec entry. Fourteen extensions point at three document types.
    static std::vector<std::string> Expected(const std::string& command) {
        std::vector<std::string> lines = {
            "|",
            "Model.Document|",
            "Model.Document|=Model Document",
            "Model.Document\\shell|",
            "Model.Document\\shell\\open|",
            "Model.Document\\shell\\open\\command|",
            "Model.Document\\shell\\open\\command|=" + command,
            "Model.Document\\shell\\open\\ddeexec|",
            "Model.Document\\shell\\open\\ddeexec|=[open(\"%1\")]",
            "Varkon.Document|",
            "Varkon.Document|=SPICE Netlist",
            "Varkon.Document\\shell|",
            "Varkon.Document\\shell\\open|",
            "Varkon.Document\\shell\\open\\command|",
            "Varkon.Document\\shell\\open\\command|=" + command,
            "Verilog.Document|",
            "Verilog.Document|=Verilog-A/MS Code",
            "Verilog.Document\\shell|",
            "Verilog.Document\\shell\\open|",
            "Verilog.Document\\shell\\open\\command|",
            "Verilog.Document\\shell\\open\\command|=" + command,
            "Verilog.Document\\shell\\open\\ddeexec|",
            "Verilog.Document\\shell\\open\\ddeexec|=[open(\"%1\")]",
        };
        const std::pair<const char*, const char*> extensions[] = {
            {".sp", "Varkon.Document"},   {".spc", "Varkon.Document"},   {".cir", "Varkon.Document"},
            {".ckt", "Varkon.Document"},  {".sps", "Varkon.Document"},   {".spv", "Varkon.Document"},
            {".v", "Verilog.Document"},   {".va", "Verilog.Document"},   {".vams", "Verilog.Document"},
            {".verilog", "Verilog.Document"}, {".md", "Model.Document"}, {".mod", "Model.Document"},
            {".l", "Model.Document"},     {".lib", "Model.Document"}};
        for (const auto& [ext, progId] : extensions) {
            lines.push_back(std::string(ext) + "|");
            lines.push_back(std::string(ext) + "|=" + progId);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    HKEY mClasses = nullptr;
};

TEST_F(ClassesRegistrationTest, RegistersQuotedCommandsAndLeavesOwnedExtensions) {
    // The path contains a space, so the registered command must quote both the program and "%1".
    documents::gSetModulePathForTesting("/opt/Quorin EDA/bin/varkon.exe");
    const std::string command = "\"/opt/Quorin EDA/bin/varkon.exe\" \"%1\"";
    mpManager->RegisterShellFileTypes(FALSE);
    EXPECT_EQ(Dump(mClasses, ""), Expected(command));
    // Again: the same keys.
    mpManager->RegisterShellFileTypes(FALSE);
    EXPECT_EQ(Dump(mClasses, ""), Expected(command));

    // An extension another program owns stays; an empty one is taken.
    ASSERT_TRUE(testsupport::SetString(mClasses, ".v", "", "Other.Verilog"));
    ASSERT_TRUE(testsupport::SetString(mClasses, ".lib", "", ""));
    ASSERT_TRUE(testsupport::SetString(mClasses, "Other.Verilog\\shell\\open\\command", "", "other %1"));
    mpManager->RegisterShellFileTypes(FALSE);
    std::vector<std::string> lines = Dump(mClasses, "");
    EXPECT_NE(std::find(lines.begin(), lines.end(), ".v|=Other.Verilog"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), ".lib|=Model.Document"), lines.end());

    // Removal takes only what names our types.
    mpManager->RemoveShellFileTypes();
    // After removal only the root and the other program's keys remain. All three document types
    // are gone, along with every extension that named them.
    EXPECT_EQ(Dump(mClasses, ""),
              Sorted({"|", ".v|", ".v|=Other.Verilog", "Other.Verilog|", "Other.Verilog\\shell|",
                                        "Other.Verilog\\shell\\open|", "Other.Verilog\\shell\\open\\command|",
                                        "Other.Verilog\\shell\\open\\command|=other %1"}));
}

// With an empty module path, registration writes nothing, because no command could name the
// program.
TEST_F(ClassesRegistrationTest, NothingNamesAProgramThatCannotBeFound) {
    documents::gSetModulePathForTesting("");
    mpManager->RegisterShellFileTypes(FALSE);
    EXPECT_EQ(Dump(mClasses, ""), std::vector<std::string>{"|"});
    // The real path of this program is readable.
    documents::gSetModulePathForTesting(nullptr);
    // Clearing the override with nullptr falls back to the real module path, which contains the
    // test binary's name.
    EXPECT_NE(std::string(documents::gGetModulePath()).find("test_app"), std::string::npos);
}

// DeleteClassesKey removes a key and then each parent that has become empty. It stops at a parent
// that still has a subkey, and it reports success when the key is missing.
TEST_F(ClassesRegistrationTest, DeletingWalksUpOnlyThroughEmptyKeys) {
    ASSERT_TRUE(documents::SetClassesKey("A\\B\\C", "c"));
    ASSERT_TRUE(documents::SetClassesKey("A\\D", "d", "named"));
    // Removing C leaves B empty, so B goes too; A stays because D is still under it.
    EXPECT_TRUE(documents::DeleteClassesKey("A\\B\\C"));
    EXPECT_EQ(Dump(mClasses, "A"), Sorted({"A|", "A\\D|", "A\\D|named=d"}));
    EXPECT_TRUE(documents::DeleteClassesKey("A"));  // still has a subkey: stays
    EXPECT_TRUE(documents::DeleteClassesKey("Z\\Y")); // missing: nothing to do
    // Three lines are still there: A, A\D and D's named value.
    EXPECT_EQ(Dump(mClasses, "A").size(), 3u);
    // With D gone, A has nothing left, so it is removed and the dump comes back empty.
    EXPECT_TRUE(documents::DeleteClassesKey("A\\D"));
    EXPECT_TRUE(Dump(mClasses, "A").empty());
}

} // namespace
