// The Run command in real folders with a fixed clock: the output folder, the read-only copy, the
// header file and the queued job's fields for each group of settings; Verilog-A sources and the
// status view's compilation; the overwrite question; files made anew without following links;
// saving before a run under both save options, with the used-file road; the save command's
// interception of a file in use.
#include "SettingsTestSupport.h"

#include "app/NetlistRun.h"
#include "app/SaveUsedFileDlg.h"
#include "app/Settings.h"
#include "foundation/PathFunctions.h"
#include "foundation/WineBridge.h"
#include "platform/mfc/View.h"
#include "platform/qctrl/Controls.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditorSettings.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/FileSystem.h"
#include "simulation/TEngine.h"
#include "simulation/TJobMgr.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"
#include "simulation/TSimStruct.h"
#include "tests/simulation/FakeShell.h"
#include "tests/simulation/FakePages.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

// The netlist that Open writes when its file does not exist yet. The tests compare copies and
// untouched originals against these exact bytes.
constexpr char kNetlistText[] = "* rc\nR1 1 0 1k\nC1 1 0 1u\n.end\n";

// 2 March 2019, 14:03:09 UTC; the tests run in UTC, so that is the local time too.
constexpr std::time_t kFixedTime = 1551535389;

// Returns the low twelve permission bits, so results compare directly with 0444 or 0600. Because
// lstat is used, these are the bits of the path itself, not of a link's target. Returns -1 when
// the path cannot be read, which never matches an expected mode.
int Mode(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// True only for a plain file at the path itself. A symbolic link gives false even when it points
// to a regular file, which is how the tests tell that a link was replaced rather than written
// through.
bool IsRegularFile(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Writes the bytes unchanged in binary mode and truncates any file already there.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The main window's side: an active document or status record, the open documents, the files
// in use, and the jobs queued.
struct TRecordingHost : app::TNetlistRunHost {
    // Each answer comes straight from the public fields below, so a test sets the active document
    // or status page directly before it calls the run.
    qedit::TEditDocument* GetActiveEditDocument() override { return mpActive; }
    TOutputPage* GetActiveStatusPage() override { return mpPage; }
    std::vector<CDocument*> GetOpenDocuments() override { return mDocuments; }
    // The lookup matches the exact path string. A test must insert the same spelling that the
    // document's path name carries, such as Path("amp.sp").
    bool IsFileUsedBySimulation(const CString& path) override { return mUsed.count(path.GetString()) != 0; }
    // Records each queued run in order, then forwards it to mOnAdd when one is set. The end-to-end
    // fixture uses that hook to put the run on a real manager bar.
    void AddSimulation(const TSimulationsData& run) override {
        mQueued.push_back(run);
        if (mOnAdd) mOnAdd(run);
    }

    qedit::TEditDocument* mpActive = nullptr;
    TOutputPage* mpPage = nullptr;
    std::vector<CDocument*> mDocuments;
    std::set<std::string> mUsed;
    std::vector<TSimulationsData> mQueued;
    // Optional observer, called after the run is recorded. It stays empty in the plain tests,
    // which only inspect mQueued.
    std::function<void(const TSimulationsData&)> mOnAdd;
};

class NetlistRunTest : public test::TSettingsFixture {
protected:
    // Fixes the clock and time zone so that timestamped names come out as 20190302_140309. It also
    // resets the editor's save option to 0, the road that saves every modified document, so only
    // tests that want the check list switch to 1.
    void SetUp() override {
        test::TSettingsFixture::SetUp();
        ASSERT_TRUE(mWork.isValid());
        mDir = mWork.path().toStdString();
        // TZ must be set before tzset, which reads it. Local-time formatting of kFixedTime then
        // gives the UTC reading 14:03:09.
        setenv("TZ", "UTC", 1);
        tzset();
        mRun.SetClock([] { return kFixedTime; });
        qedit::SetRegistrySaveOptions(0);
    }
    void TearDown() override {
        // A pair destroys its second member first, so each view would die while its document still
        // lists it. Detaching every view beforehand prevents that.
        for (auto& [document, view] : mDocuments)
            if (view) document->RemoveView(view.get());
        mDocuments.clear();
        test::TSettingsFixture::TearDown();
    }
    // Joins onto mDir, which the table test reassigns for each case. A path built before the
    // reassignment still points at the earlier folder.
    std::string Path(const std::string& name) const { return mDir + "/" + name; }

    // An editor document on the file (written with the text unless it exists); shown in a view
    // unless `shown` is false; modified when `modified` text is given.
    qedit::TEditDocument* Open(const std::string& path, const char* modified = nullptr, bool shown = true) {
        // The file is written only when it is missing. A test can therefore place its own content
        // first, such as a Verilog-A source or a copied example.
        if (!fs::exists(path)) WriteFile(path, kNetlistText);
        auto document = std::make_unique<qedit::TEditDocument>();
        // The fixture owns the document through unique_ptr, so the framework must not delete it
        // when its last view is removed.
        document->m_bAutoDelete = FALSE;
        EXPECT_TRUE(document->OnOpenDocument(path.c_str()));
        // Sets the path without adding it to the recently used list; the second argument is FALSE.
        document->SetPathName(path.c_str(), FALSE);
        return Add(std::move(document), modified, shown);
    }
    // Modified text goes only into the buffer, and the file on disk keeps its old bytes until
    // something saves it. Every document is listed among the host's open documents, shown or not;
    // only shown ones get a view, which the save-all and check-list roads look at.
    qedit::TEditDocument* Add(std::unique_ptr<qedit::TEditDocument> document, const char* modified, bool shown) {
        if (modified) {
            document->GetTextBuffer().LoadFromBuffer(modified);
            document->SetModifiedFlag(TRUE);
        }
        std::unique_ptr<CView> view;
        if (shown) {
            view = std::make_unique<CView>();
            document->AddView(view.get());
        }
        // The raw pointer is taken before ownership moves into mDocuments; it stays valid until
        // the fixture clears that list.
        qedit::TEditDocument* raw = document.get();
        mHost.mDocuments.push_back(raw);
        mDocuments.emplace_back(std::move(document), std::move(view));
        return raw;
    }
    void SetText(const char* entry, const char* value) {
        // Both setters write into the simulation options section that the run reads on every call.
        App().WriteProfileString(settings::kSimulationOptions, entry, value);
    }
    void SetInt(const char* entry, int value) { App().WriteProfileInt(settings::kSimulationOptions, entry, value); }
    // Makes the document the active one and runs it with an empty first argument and
    // RunKindDerive. The run kind then follows the document: a .va source is queued as kind 2, a
    // netlist as kind 1.
    bool RunActive(qedit::TEditDocument* document) {
        mHost.mpActive = document;
        return mRun.RunActiveDocument(CStringU(), app::RunKindDerive);
    }

    QTemporaryDir mWork;
    std::string mDir;
    TRecordingHost mHost;
    // mRun keeps a reference to mHost. Members initialise in declaration order, so mHost must stay
    // declared above it.
    app::TNetlistRun mRun{mHost};
    // Owns the documents together with their views; a view is null for a document opened unshown.
    std::vector<std::pair<std::unique_ptr<qedit::TEditDocument>, std::unique_ptr<CView>>> mDocuments;
};

// One row of the settings table: the profile texts and integers to write, then the expected output
// folder, log, header bytes, argument string and keep-all flag.
struct TRunCase {
    const char* name;
    std::map<std::string, std::string> texts;
    std::map<std::string, int> ints;
    const char* folder;    // below the work folder
    const char* output;    // below the work folder
    const char* header;    // the header file's bytes; null: none
    const char* arguments; // as queued
    // Expected true only with AutoCreateFolders, which also turns the folder into
    // amp_20190302_140309.
    bool keepAll;
};

TEST_F(NetlistRunTest, RunMakesFolderCopyHeaderAndJobAsTheSettingsSay) {
    // "-o res.txt -x" takes the log's stem from the option and gives it the .log extension, and
    // removes "-o res.txt" from the arguments. That leaves " -x", with the space before the
    // removed words kept; "-x -o res" likewise leaves "-x ". Header lines always end in CR LF, and
    // blank VerilogSettings lines are dropped. DigitalGui makes an empty header file rather than
    // none.
    const TRunCase cases[] = {
        {"defaults", {}, {}, "amp", "amp/amp.log", nullptr, "", false},
        {"AutoCreateFolders", {}, {{"AutoCreateFolders", 1}}, "amp_20190302_140309",
         "amp_20190302_140309/amp.log", nullptr, "", true},
        {"OutputFolder", {{"OutputFolder", "@/out"}}, {}, "out/amp", "out/amp/amp.log", nullptr, "", false},
        {"-o name", {{"CommandLineArgs", "-o res.txt -x"}}, {}, "amp", "amp/res.log", nullptr, " -x", false},
        {"-o quoted", {{"CommandLineArgs", "-o \"my out\" -x"}}, {}, "amp", "amp/my out.log", nullptr, " -x", false},
        {"-o without extension", {{"CommandLineArgs", "-x -o res"}}, {}, "amp", "amp/res.log", nullptr, "-x ", false},
        {"IncludePath", {{"IncludePath", "/lib/models"}}, {}, "amp", "amp/amp.log",
         ".options search=\"/lib/models\"\r\n", "", false},
        {"DigitalGui", {}, {{"DigitalGui", 1}}, "amp", "amp/amp.log", "", " --ams -digital_gui --ams_end", false},
        {"VerilogSettings", {{"VerilogSettings", "-top a\r\n\r\n-v2k\n"}}, {}, "amp", "amp/amp.log", "",
         " --ams -top a -v2k --ams_end", false},
        {"every header line",
         {{"IncludePath", "/i"}, {"IncludePathVerilogA", "/va"}, {"AddlSpice", ".temp 27\r\n.option x\n.end"}},
         {},
         "amp",
         "amp/amp.log",
         ".options search=\"/i\"\r\n.options vasearch=\"/va\"\r\n.temp 27\r\n.option x\r\n.end\r\n",
         "",
         false},
    };
    // Each case gets a fresh temporary folder, and every setting is cleared first so that no value
    // from an earlier case carries over.
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed when `work` goes out of scope at the end of each iteration.
        QTemporaryDir work;
        mDir = work.path().toStdString();
        for (const char* entry : {"OutputFolder", "CommandLineArgs", "IncludePath", "IncludePathVerilogA",
                                  "AddlSpice", "VerilogSettings"})
            SetText(entry, "");
        for (const char* entry : {"AutoCreateFolders", "DigitalGui"})
            SetInt(entry, 0);
        for (const auto& [entry, value] : c.texts) {
            std::string v = value;
            // A leading "@" stands for the case's work folder, which is not known when the table
            // is built.
            if (v.starts_with("@")) v = mDir + v.substr(1);
            SetText(entry.c_str(), v.c_str());
        }
        for (const auto& [entry, value] : c.ints)
            SetInt(entry.c_str(), value);
        // Cleared so that the single-job check sees only this case's run.
        mHost.mQueued.clear();

        ASSERT_TRUE(RunActive(Open(Path("amp.sp"))));
        const std::string folder = Path(c.folder);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(test::ReadFile(folder + "/amp.sp"), kNetlistText);
        // The copy in the output folder is made read-only (0444), while the edited original beside
        // it keeps its bytes.
        EXPECT_EQ(Mode(folder + "/amp.sp"), 0444);
        EXPECT_EQ(test::ReadFile(Path("amp.sp")), kNetlistText);
        if (c.header) {
            EXPECT_EQ(test::ReadFile(folder + "/header.sp"), c.header);
            // The header is written with mode 0600.
            EXPECT_EQ(Mode(folder + "/header.sp"), 0600);
        } else {
            EXPECT_FALSE(fs::exists(folder + "/header.sp"));
        }
        ASSERT_EQ(mHost.mQueued.size(), 1u);
        const TSimulationsData& job = mHost.mQueued[0];
        EXPECT_STREQ(job.msNetlist, Path("amp.sp").c_str());
        // Kind 1 is a plain simulation run. The probe target, waveform mode and chart book stay at
        // their zero or empty values for the Run command.
        EXPECT_EQ(job.mnKind, 1u);
        EXPECT_EQ(job.mnProbeTarget, 0u);
        EXPECT_EQ(job.mnWaveformMode, 0u);
        EXPECT_STREQ(job.msChartBook, "");
        EXPECT_EQ(job.mbKeepAllResults, c.keepAll);
        EXPECT_FALSE(job.mbParameterBrowserMode);
        // The database is the output folder itself, and the log lies inside it.
        EXPECT_STREQ(job.msDatabase, folder.c_str());
        EXPECT_STREQ(job.msOutputFile, Path(c.output).c_str());
        EXPECT_STREQ(job.msHeaderFile, c.header ? (folder + "/header.sp").c_str() : "");
        EXPECT_STREQ(job.msUserArguments, c.arguments);
        // The views are detached and both lists cleared before the next case. mHost.mDocuments
        // must go too, or it would still list documents that have been freed.
        for (auto& [document, view] : mDocuments)
            document->RemoveView(view.get());
        mDocuments.clear();
        mHost.mDocuments.clear();
    }
}

// The user's temporary folder as the host names it.
std::string HostTemp() {
    // value_or gives an empty string when the host names no folder; the paths built on it then
    // start at the root.
    return win::gPrivateTempFolder().value_or("");
}

TEST_F(NetlistRunTest, VerilogSourceCompilesThroughAFreshNetlistInTheUsersTemporaryFolder) {
    const std::string netlist = HostTemp() + "/CompileVerilogAMS.sp";
    const std::string database = HostTemp() + "/CompileVerilogAMS";
    // A link left in the netlist's place is replaced, never written through.
    WriteFile(Path("victim"), "keep");
    // A link stands where the generated netlist will be written. Afterwards the netlist must be a
    // regular empty 0600 file, and the link's target must be unchanged.
    fs::create_symlink(Path("victim"), netlist);

    // The space and quotes in the name check that the source survives command-line quoting as a
    // single argument.
    const std::string source = Path("filt \"a\".va");
    WriteFile(source, "module filt; endmodule\n");
    ASSERT_TRUE(RunActive(Open(source)));
    ASSERT_EQ(mHost.mQueued.size(), 1u);
    // A reference could dangle once the second run grows the vector.
    const TSimulationsData job = mHost.mQueued[0]; // a copy: the second run adds to the list
    EXPECT_EQ(job.mnKind, 2u);
    // Host paths, as every other run queues them.
    EXPECT_STREQ(job.msNetlist, netlist.c_str());
    EXPECT_STREQ(job.msDatabase, database.c_str());
    EXPECT_STREQ(job.msOutputFile, (database + "/CompileVerilogAMS.log").c_str());
    EXPECT_TRUE(IsRegularFile(netlist));
    EXPECT_EQ(Mode(netlist), 0600);
    EXPECT_EQ(test::ReadFile(netlist), "");
    EXPECT_EQ(test::ReadFile(Path("victim")), "keep");
    EXPECT_TRUE(fs::is_directory(database));
    // The source stays one argument after "-v" however it is spelled.
    const auto arguments = win::TCommandLine::Split(u"vkncmd64.exe" + CStringU(job.msUserArguments).ToStdWString());
    ASSERT_EQ(arguments.size(), 3u) << job.msUserArguments.GetString();
    EXPECT_EQ(arguments[1], u"-v");
    EXPECT_EQ(arguments[2], CStringU(source.c_str()).ToStdWString());

    // The status view on that finished compilation runs it again into its own database.
    TSimStruct compiled(job.msNetlist, CString(), job.msOutputFile);
    compiled.msDatabase = Path("db").c_str();
    compiled.msUserArguments = job.msUserArguments;
    TOutputPage page;
    page.mpJob = &compiled;
    mHost.mpActive = nullptr;
    mHost.mpPage = &page;
    // The rerun is a plain simulation (kind 1) of the same netlist and arguments, into the job's
    // own database rather than the temporary folder.
    ASSERT_TRUE(mRun.RunActiveDocument(CStringU(), app::RunKindDerive));
    ASSERT_EQ(mHost.mQueued.size(), 2u);
    const TSimulationsData& again = mHost.mQueued[1];
    EXPECT_EQ(again.mnKind, 1u);
    EXPECT_STREQ(again.msNetlist, job.msNetlist);
    EXPECT_STREQ(again.msDatabase, Path("db").c_str());
    EXPECT_STREQ(again.msUserArguments, job.msUserArguments);
    // The page no longer refers to the local job when the scope ends.
    page.mpJob = nullptr;
    // Both entries live in the user's shared temporary folder, so they are removed by hand.
    fs::remove_all(database);
    fs::remove(netlist);
}

// A packaging run (kind 3) keeps the original netlist path. Its database and copy go to a folder
// named after the netlist's stem in the host's temporary folder.
TEST_F(NetlistRunTest, PackagingRunGoesToTheNetlistsFolderInTheUsersTemporaryFolderByItsHostPath) {
    const std::string folder = HostTemp() + "/amp";
    mHost.mpActive = Open(Path("amp.sp"));
    ASSERT_TRUE(mRun.RunActiveDocument(CStringU(), app::RunKindPackaging));
    ASSERT_EQ(mHost.mQueued.size(), 1u);
    const TSimulationsData& job = mHost.mQueued[0];
    EXPECT_EQ(job.mnKind, 3u);
    EXPECT_STREQ(job.msNetlist, Path("amp.sp").c_str());
    EXPECT_STREQ(job.msDatabase, folder.c_str());
    EXPECT_STREQ(job.msOutputFile, (folder + "/amp.log").c_str());
    EXPECT_EQ(test::ReadFile(folder + "/amp.sp"), kNetlistText);
    fs::remove_all(folder);
}

// A status page without a job and no page at all both make the run return false.
TEST_F(NetlistRunTest, NothingToRunQueuesNothing) {
    TOutputPage page; // a status record without a job
    mHost.mpPage = &page;
    EXPECT_FALSE(mRun.RunActiveDocument(CStringU(), app::RunKindDerive));
    mHost.mpPage = nullptr;
    EXPECT_FALSE(mRun.RunActiveDocument(CStringU(), app::RunKindDerive));
    EXPECT_TRUE(mHost.mQueued.empty());
}

TEST_F(NetlistRunTest, BatchHeaderPathStaysOneArgumentAndIsNoOutputOption) {
    WriteFile(Path("amp.sp"), kNetlistText);
    // An empty header path adds no arguments at all.
    EXPECT_TRUE(app::gHeaderFileArguments(CStringU()).IsEmpty());
    for (const char* arguments : {"", "-x -o res"}) {
        SCOPED_TRACE(arguments);
        SetText("CommandLineArgs", arguments);
        // The spaces, "-o", quotes and trailing backslash must not split the header path, and its
        // "-o x" must not be read as the output option.
        const std::string header = Path("demo -o x/h \"q\" \\");
        const CStringU extra = app::gHeaderFileArguments(CStringU(header.c_str()));
        // Calls the run directly with the netlist path and the extra header arguments, bypassing
        // the active-document lookup.
        ASSERT_TRUE(mRun.StartSimulation(CStringU(Path("amp.sp").c_str()), CStringU(), extra, app::RunKindSimulation));
        const TSimulationsData& job = mHost.mQueued.back();
        // The log still follows CommandLineArgs: res.log when "-o res" is given, otherwise
        // amp.log.
        EXPECT_STREQ(job.msOutputFile, Path(*arguments ? "amp/res.log" : "amp/amp.log").c_str());
        const auto split = win::TCommandLine::Split(u"vkncmd64.exe " + CStringU(job.msUserArguments).ToStdWString());
        ASSERT_GE(split.size(), 3u) << job.msUserArguments.GetString();
        // The header arguments come last, so the last two words must be the option and the path.
        EXPECT_EQ(split[split.size() - 2], u"-header_file");
        EXPECT_EQ(split.back(), CStringU(header.c_str()).ToStdWString());
    }
}

TEST_F(NetlistRunTest, DeclinedOverwriteKeepsFolderAndCopyAndQueuesNothing) {
    // With prompting on, an existing log in the output folder triggers a Yes/No question.
    SetInt("OverwriteWithoutPrompting", 0);
    fs::create_directory(Path("amp"));
    WriteFile(Path("amp/amp.log"), "old log");
    qedit::TEditDocument* document = Open(Path("amp.sp"));
    test::TMessageBoxRecorder boxes;
    boxes.Answer(IDNO);
    EXPECT_FALSE(RunActive(document));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("already exists"), std::string::npos) << boxes.mTexts[0];
    // The low four bits of the box type hold the button set.
    EXPECT_EQ(boxes.mTypes[0] & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(mHost.mQueued.empty());
    // The copy is made before the question is asked, and declining leaves it and the old log in
    // place.
    EXPECT_EQ(test::ReadFile(Path("amp/amp.sp")), kNetlistText);
    EXPECT_EQ(test::ReadFile(Path("amp/amp.log")), "old log");

    boxes.Answer(IDYES);
    EXPECT_TRUE(RunActive(document));
    EXPECT_EQ(mHost.mQueued.size(), 1u);
    // A folder of the output's name is no file to overwrite.
    fs::remove(Path("amp/amp.log"));
    // A folder named like the log triggers no question; the count stays at the two boxes from the
    // earlier runs.
    fs::create_directory(Path("amp/amp.log"));
    EXPECT_TRUE(RunActive(document));
    EXPECT_EQ(boxes.mTexts.size(), 2u);
}

TEST_F(NetlistRunTest, OutputFolderThatIsTheNetlistsOwnLeavesTheNetlistUntouched) {
    fs::create_directory(Path("amp"));
    // The output folder becomes mDir while the netlist lies in mDir/amp. The run's folder mDir/amp
    // is then the netlist's own, so no copy replaces it.
    SetText("OutputFolder", mDir.c_str());
    const std::string netlist = Path("amp/amp.sp");
    qedit::TEditDocument* document = Open(netlist);
    ASSERT_TRUE(RunActive(document));
    EXPECT_EQ(test::ReadFile(netlist), kNetlistText);
    // The 0444 mode given to copies is not applied to the netlist itself.
    EXPECT_EQ(Mode(netlist) & 0200, 0200); // still writable
    ASSERT_EQ(mHost.mQueued.size(), 1u);
    EXPECT_STREQ(mHost.mQueued[0].msOutputFile, Path("amp/amp.log").c_str());
}

TEST_F(NetlistRunTest, FilesInTheWayAreReplacedOrReported) {
    SetText("IncludePath", "/i");
    qedit::TEditDocument* document = Open(Path("amp.sp"));
    fs::create_directory(Path("amp"));
    WriteFile(Path("victim"), "keep");
    // Links stand in the place of both the header and the copy. The run must replace them with
    // regular files and leave their target as it was.
    fs::create_symlink(Path("victim"), Path("amp/header.sp"));
    fs::create_symlink(Path("victim"), Path("amp/amp.sp"));
    ASSERT_TRUE(RunActive(document));
    EXPECT_EQ(test::ReadFile(Path("victim")), "keep");
    EXPECT_TRUE(IsRegularFile(Path("amp/header.sp")));
    EXPECT_TRUE(IsRegularFile(Path("amp/amp.sp")));
    EXPECT_EQ(test::ReadFile(Path("amp/amp.sp")), kNetlistText);

    // A header that cannot be made is the framework's file error, and no job.
    fs::remove(Path("amp/header.sp"));
    // A directory at the header's path cannot be opened as a file. The run shows an error box
    // naming header.sp and adds no job, so the queue keeps only the first run.
    fs::create_directory(Path("amp/header.sp"));
    test::TMessageBoxRecorder boxes;
    EXPECT_FALSE(RunActive(document));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_NE(boxes.mTexts[0].find("header.sp"), std::string::npos) << boxes.mTexts[0];
    EXPECT_EQ(boxes.mTypes[0] & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(mHost.mQueued.size(), 1u);

    // An output folder that cannot be made.
    WriteFile(Path("file"), "");
    // A regular file used as a parent makes the output folder impossible to create. The message
    // quotes the full folder path, including the netlist's stem.
    SetText("OutputFolder", Path("file/sub").c_str());
    EXPECT_FALSE(RunActive(document));
    ASSERT_EQ(boxes.mTexts.size(), 2u);
    EXPECT_NE(boxes.mTexts[1].find("Unable to create output folder\n\"" + Path("file/sub/amp") + "\"."),
              std::string::npos)
        << boxes.mTexts[1];
    EXPECT_EQ(mHost.mQueued.size(), 1u);
}

// Save option 1: the check list's entries and ticks as the run offers them.
class TCheckList {
public:
    // For its lifetime, answers the check-list dialog with `answer`. It records the title and each
    // entry with its tick (flag bit 0), ticking any entry named in mTick. The destructor puts back
    // the previous hook, so overlapping lists must end in reverse order of creation.
    explicit TCheckList(INT_PTR answer) {
        mPrevious = qctrl::gSetCheckListHook([this, answer](TCheckListDialog& dialog) {
            mTitle = dialog.GetTitle().GetString();
            for (int i = 0; i < dialog.GetCount(); ++i) {
                CString text;
                DWORD flags = 0;
                dialog.GetString(i, text, flags);
                // Entries are recorded before mTick is applied, so mEntries shows the ticks the
                // run itself set.
                mEntries.emplace_back(text.GetString(), flags & 1);
                if (mTick.count(text.GetString())) dialog.SetFlags(i, flags | 1);
            }
            return answer;
        });
    }
    ~TCheckList() { qctrl::gSetCheckListHook(std::move(mPrevious)); }
    std::string mTitle;
    std::vector<std::pair<std::string, bool>> mEntries;
    std::set<std::string> mTick;

private:
    qctrl::TCheckListHook mPrevious;
};

TEST_F(NetlistRunTest, AskingSaveSavesTheTickedDocumentsOnly) {
    // Save option 1 asks through the check list instead of saving every modified document.
    qedit::SetRegistrySaveOptions(1);
    qedit::TEditDocument* netlist = Open(Path("amp.sp"), "* new amp\n.end\n");
    Open(Path("inc.sp"), "* new inc\n");
    Open(Path("lib.sp"), "* new lib\n");
    Open(Path("hidden.sp"), "* not shown\n", false);
    Open(Path("same.sp"));

    {
        // Scoped so that its hook is restored before the second list installs its own. Cancelling
        // saves nothing, queues nothing and leaves the netlist's file as it was.
        TCheckList list(IDCANCEL);
        EXPECT_FALSE(RunActive(netlist));
        EXPECT_TRUE(mHost.mQueued.empty());
        EXPECT_EQ(test::ReadFile(Path("amp.sp")), kNetlistText);
    }
    TCheckList list(IDOK);
    list.mTick.insert(Path("lib.sp"));
    ASSERT_TRUE(RunActive(netlist));
    EXPECT_EQ(list.mTitle, "Text Files Modified");
    // Only the shown, modified documents, the netlist ticked beforehand.
    const std::vector<std::pair<std::string, bool>> expected = {
        {Path("amp.sp"), true}, {Path("inc.sp"), false}, {Path("lib.sp"), false}};
    EXPECT_EQ(list.mEntries, expected);
    EXPECT_EQ(test::ReadFile(Path("amp.sp")), "* new amp\n.end\n");
    EXPECT_EQ(test::ReadFile(Path("lib.sp")), "* new lib\n");
    EXPECT_EQ(test::ReadFile(Path("inc.sp")), kNetlistText);
    // The save happens before the copy, so the copy in amp holds the newly saved text.
    EXPECT_EQ(test::ReadFile(Path("amp/amp.sp")), "* new amp\n.end\n"); // the copy is what runs
    EXPECT_EQ(mHost.mQueued.size(), 1u);
}

TEST_F(NetlistRunTest, SaveAllSavesEveryModifiedDocumentButLeavesAnUntitledOneAlone) {
    qedit::TEditDocument* netlist = Open(Path("amp.sp"), "* new amp\n.end\n");
    Open(Path("inc.sp"), "* new inc\n", false);
    auto untitled = std::make_unique<qedit::TEditDocument>();
    untitled->m_bAutoDelete = FALSE;
    untitled->SetTitle("Untitled1*");
    qedit::TEditDocument* fresh = Add(std::move(untitled), "* typed\n", true);
    const fs::path current = fs::current_path();
    // Changing into the work folder means that any save of the untitled document under a relative
    // name would land where the check on Untitled1 looks.
    fs::current_path(mDir);
    const bool queued = RunActive(netlist);
    // The working folder is restored before any assertion can end the test early.
    fs::current_path(current);
    ASSERT_TRUE(queued);
    EXPECT_EQ(test::ReadFile(Path("amp.sp")), "* new amp\n.end\n");
    EXPECT_EQ(test::ReadFile(Path("inc.sp")), "* new inc\n");
    EXPECT_TRUE(fresh->IsModified());
    EXPECT_FALSE(fs::exists(Path("Untitled1")));
    EXPECT_EQ(mHost.mQueued.size(), 1u);
}

TEST_F(NetlistRunTest, FailedSaveStopsTheRunWithItsMessage) {
    qedit::TEditDocument* netlist = Open(Path("amp.sp"), "* new amp\n");
    qedit::TEditDocument* lost = Open(Path("lost.sp"), "* new\n");
    // The document now names a path in a folder that does not exist, so saving it fails and the
    // run stops with that document's message.
    lost->SetPathName(Path("gone/lost.sp").c_str(), FALSE); // its folder is not there
    test::TMessageBoxRecorder boxes;
    EXPECT_FALSE(RunActive(netlist));
    EXPECT_TRUE(mHost.mQueued.empty());
    ASSERT_FALSE(boxes.mTexts.empty());
    EXPECT_EQ(boxes.mTexts.back(), "File: " + Path("gone/lost.sp") + " cannot be saved.");
    // The failed save does not create the missing folder.
    EXPECT_FALSE(fs::exists(Path("gone")));
}

TEST_F(NetlistRunTest, UsedNetlistIsSavedUnderItsNewNameAndRunsUnderIt) {
    qedit::TEditDocument* netlist = Open(Path("amp.sp"), "* edited\n.end\n");
    mHost.mUsed.insert(Path("amp.sp"));
    std::vector<std::string> offered;
    // The offered name is the stem plus the timestamp from the fixed clock, keeping the extension:
    // amp_20190302_140309.sp.
    mRun.SetUsedFileDialogHook([&offered](TSaveUsedFileAsDlg& dialog) -> INT_PTR {
        offered.push_back(dialog.msFileName.GetString());
        return IDOK;
    });
    ASSERT_TRUE(RunActive(netlist));
    ASSERT_EQ(offered, std::vector<std::string>{"amp_20190302_140309.sp"});
    const std::string renamed = Path("amp_20190302_140309.sp");
    EXPECT_EQ(test::ReadFile(Path("amp.sp")), kNetlistText); // the file in use is not written
    EXPECT_EQ(test::ReadFile(renamed), "* edited\n.end\n");
    EXPECT_STREQ(netlist->GetPathName(), renamed.c_str());
    ASSERT_EQ(mHost.mQueued.size(), 1u);
    EXPECT_STREQ(mHost.mQueued[0].msNetlist, renamed.c_str());
    // Both the job's netlist and its database follow the new name.
    EXPECT_STREQ(mHost.mQueued[0].msDatabase, Path("amp_20190302_140309").c_str());
}

TEST_F(NetlistRunTest, CancelledNewNameQueuesNothingButTheOtherDocumentsAreSaved) {
    qedit::TEditDocument* netlist = Open(Path("amp.sp"), "* edited\n");
    Open(Path("inc.sp"), "* new inc\n");
    mHost.mUsed.insert(Path("amp.sp"));
    mRun.SetUsedFileDialogHook([](TSaveUsedFileAsDlg&) -> INT_PTR { return IDCANCEL; });
    // The other modified document is saved before the new name is asked for. Cancelling then
    // leaves the netlist unsaved, queues nothing and creates no output folder.
    EXPECT_FALSE(RunActive(netlist));
    EXPECT_TRUE(mHost.mQueued.empty());
    EXPECT_EQ(test::ReadFile(Path("amp.sp")), kNetlistText);
    EXPECT_EQ(test::ReadFile(Path("inc.sp")), "* new inc\n");
    EXPECT_FALSE(fs::exists(Path("amp")));
}

TEST_F(NetlistRunTest, SaveOfAFileInUseGoesUnderANewNameOnce) {
    qedit::TEditDocument* document = Open(Path("amp.sp"), "* edited\n");
    // Not in use: the framework saves it.
    EXPECT_FALSE(mRun.InterceptSave(*document));

    mHost.mUsed.insert(Path("amp.sp"));
    INT_PTR answer = IDCANCEL;
    CString name = "amp_new.sp";
    mRun.SetUsedFileDialogHook([&](TSaveUsedFileAsDlg& dialog) {
        dialog.msFileName = name;
        return answer;
    });
    // Whenever the file is in use, the save counts as handled. Cancelling writes nothing and
    // leaves the document modified.
    EXPECT_TRUE(mRun.InterceptSave(*document));
    EXPECT_TRUE(document->IsModified());
    EXPECT_FALSE(fs::exists(Path("amp_new.sp")));

    // A save that fails shows the document's one error and writes nothing.
    answer = IDOK;
    name = "gone/amp_new.sp";
    {
        test::TMessageBoxRecorder boxes;
        // A name in a missing folder fails with exactly one message, and the document keeps its
        // path and its modified flag.
        EXPECT_TRUE(mRun.InterceptSave(*document));
        EXPECT_EQ(boxes.mTexts.size(), 1u);
    }
    EXPECT_TRUE(document->IsModified());
    EXPECT_STREQ(document->GetPathName(), Path("amp.sp").c_str());

    name = "amp_new.sp";
    // The relative name resolves in the document's folder. The in-use file keeps its bytes, and
    // the document moves to the new path, unmodified.
    EXPECT_TRUE(mRun.InterceptSave(*document));
    EXPECT_EQ(test::ReadFile(Path("amp_new.sp")), "* edited\n");
    EXPECT_EQ(test::ReadFile(Path("amp.sp")), kNetlistText);
    EXPECT_STREQ(document->GetPathName(), Path("amp_new.sp").c_str());
    EXPECT_FALSE(document->IsModified());
}

// The run queued on a real manager bar with the real engines: the stand-in simulator runs the
// netlist with the header and arguments the run made, and the log lies where the job says.
class NetlistRunEndToEndTest : public NetlistRunTest {
protected:
    // Sets up the simulator folder, the services with a job manager and engines, and a frame
    // holding a real manager bar. mOnAdd then puts each recorded run on that bar and keeps the job
    // it returns.
    void SetUp() override {
        NetlistRunTest::SetUp();
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        simulation::gSetAppServices(&mServices);
        mServices.jobManager = std::make_unique<TJobMgr>();
        mServices.SetEngines(std::make_shared<TEngines>());
        mServices.ints["SimulationOptions/EngineType"] = 1; // a process of its own
        mpFrame = new CMDIFrameWnd;
        ASSERT_TRUE(mpFrame->LoadFrame(0));
        App().m_pMainWnd = mpFrame;
        mpFrame->EnableDocking(CBRS_ALIGN_ANY);
        mpBar = std::make_unique<TSimManagerBar>();
        ASSERT_TRUE(mpBar->Create(mpFrame));
        mpBar->SetPageList(&mPages);
        mpBar->SetHooks({});
        mServices.main.mhBar = mpBar->GetSafeHwnd();
        mHost.mOnAdd = [this](const TSimulationsData& run) { mJobs.push_back(app::gQueueOnManagerBar(*mpBar, run)); };
    }
    // Unfinished simulations are killed and jobs deleted before the bar is destroyed, and the bar
    // goes before the frame. Pending deletions are flushed while the engines and job manager still
    // exist.
    void TearDown() override {
        if (mpBar) {
            mpBar->KillUnfinishedSimulations();
            mpBar->DeleteAllJobs();
            mpBar->DestroyWindow();
            mpBar.reset();
        }
        if (mpFrame) {
            App().m_pMainWnd = nullptr;
            mpFrame->DestroyWindow();
        }
        test::gFlushDeletes();
        mServices.SetEngines(nullptr);
        mServices.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        NetlistRunTest::TearDown();
    }

    testsupport::TFakeApp mServices;
    CMDIFrameWnd* mpFrame = nullptr;
    std::unique_ptr<TSimManagerBar> mpBar;
    testsupport::TPages mPages;
    // The jobs the bar returned, in queue order; the tests check each one for null before use.
    std::vector<TSimStruct*> mJobs;
};

TEST_F(NetlistRunEndToEndTest, ExampleRunsToItsLogWithTheHeaderOfTheRun) {
    fs::create_directory(Path("models"));
    SetText("IncludePath", Path("models").c_str());
    fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp", Path("rc.sp"));
    ASSERT_TRUE(RunActive(Open(Path("rc.sp"))));
    ASSERT_EQ(mJobs.size(), 1u);
    TSimStruct* job = mJobs[0];
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->msOutputFile, Path("rc/rc.log").c_str());
    EXPECT_STREQ(job->msHeaderFile, Path("rc/header.sp").c_str());
    EXPECT_STREQ(job->msDatabase, Path("rc").c_str());
    EXPECT_EQ(job->mnKind, 1u);
    // Waits up to 60 seconds for the job to finish or fail; the expectation below then tells the
    // two apart.
    ASSERT_TRUE(QTest::qWaitFor([job] { return job->meState == SimStateFinished || job->meState == SimStateFailed; },
                                60000));
    EXPECT_EQ(job->meState, SimStateFinished);
    EXPECT_FALSE(test::ReadFile(Path("rc/rc.log")).empty());
}

// The header names the include folder in a word that ngspice's command reader copies, and that
// reader reads past its buffer when a word fills it exactly (64 bytes, doubled as it grows): a run
// with a folder of such a length finishes, whatever the length of the temporary folder.
TEST_F(NetlistRunEndToEndTest, AnIncludeFolderAsLongAsTheCommandReadersBufferRuns) {
    // Up to three lengths the temporary folder leaves room for: the fault is the same at each.
    int runs = 0;
    // Lengths start at 64 and double. Any length too short for the models folder plus a slash and
    // one character is skipped, and at most three runs are made.
    for (const std::size_t length : {64u, 128u, 256u, 512u, 1024u, 2048u}) {
        std::string folder = Path("models");
        if (folder.size() + 2 > length) continue;
        if (runs == 3) break;
        // In names of at most 100 bytes: a file system takes none longer than 255.
        while (length - folder.size() > 101)
            folder += "/" + std::string(99, 'x');
        folder += "/" + std::string(length - folder.size() - 1, 'x');
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(folder);
        SetText("IncludePath", folder.c_str());
        // The length in the name gives each run its own netlist and output folder.
        const std::string netlist = Path("rc" + std::to_string(length) + ".sp");
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp", netlist);
        ASSERT_TRUE(RunActive(Open(netlist)));
        ASSERT_FALSE(mJobs.empty());
        TSimStruct* job = mJobs.back();
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [job] { return job->meState == SimStateFinished || job->meState == SimStateFailed; }, 60000));
        EXPECT_EQ(job->meState, SimStateFinished) << "an include folder of " << length << " bytes";
        ++runs;
    }
    // At least one length must fit within the temporary folder.
    EXPECT_GE(runs, 1);
}

} // namespace
