// The parameter commands: which params file belongs to the context (the netlist being edited or
// the job the status view shows; a regular file only), what the browsers are given, how a
// missing or damaged file is shown, the one initialisation run for a missing models file, and a
// run of the stand-in in parameter mode whose params file reaches the browsers.
#include "app/ParamCommands.h"

#include "tests/simulation/FakeShell.h"
#include "tests/support/TempFolder.h"

#include "foundation/UndefinedNumber.h"
#include "params/ParamsFile.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MessageBox.h"
#include "platform/vknwiz/ParamBrowsers.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"
#include "simulation/TEngine.h"
#include "simulation/TOutputPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vknwiz::TBrowserNode;
using vknwiz::TParamBrowserContent;

// The main window as the commands see it: which child is active, what the status view shows,
// and what was asked of it.
struct TContext : app::TParamCommandContext {
    std::optional<std::string> editorPath; // set: an editor document is the active child
    // The output file of the job the status view shows. An empty string means the view shows none.
    std::string statusOutputFile;
    // Records the extra arguments and kind of each RunActiveDocument call.
    std::vector<std::pair<std::string, UINT>> runs;
    // What OnUpdateRunSimulation reports. The Evaluate Models update is checked to follow it.
    bool runEnabled = true;
    int initializations = 0;
    // By default initialisation fails and writes nothing. A run test swaps in the engine's real
    // initialiser.
    std::function<bool()> initialize = [] { return false; };

    bool GetActiveEditorDocumentPath(CStringU& path) override {
        // An empty optional means no editor is active. An empty string still returns true and
        // stands for an editor document that has no path yet.
        if (!editorPath) return false;
        path = CStringU(editorPath->c_str());
        return true;
    }
    CStringU GetStatusViewJobOutputFile() override { return CStringU(statusOutputFile.c_str()); }
    void RunActiveDocument(const CStringU& extra, UINT kind) override {
        runs.emplace_back(extra.GetString(), kind);
    }
    void OnUpdateRunSimulation(CCmdUI* pCmdUI) override { pCmdUI->Enable(runEnabled); }
    bool InitializeSimulator() override {
        ++initializations;
        return initialize();
    }
    // The null return gives no parent window, since message boxes and browsers go through the
    // hooks.
    CWnd* GetMainWindow() override { return nullptr; }
};

struct TBox {
    std::string text;
    UINT type;
};

struct TBarWindow : win::TWindowTarget {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Collects the job pointer from each message with this id and code. RunToCompletion takes
        // its arrival as the job's completion, and every other message is ignored.
        if (message == WM_USER + 1 && wParam == 1025) completed.push_back(reinterpret_cast<TSimStruct*>(lParam));
        return 0;
    }
    std::vector<TSimStruct*> completed;
};

const TBrowserNode* Child(const std::vector<TBrowserNode>& nodes, const std::string& text) {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const TBrowserNode& n) { return n.msText == text; });
    // Returns null on a miss, so lookups can be passed into Rows, which treats null as "no rows".
    return it == nodes.end() ? nullptr : &*it;
}

// The rows of a group of a node ("Model parameters", ...), as their texts.
std::vector<std::string> Rows(const TBrowserNode* node, const std::string& group) {
    std::vector<std::string> rows;
    // A null node or a missing group yields an empty list, so the comparison fails instead of
    // crashing.
    if (const TBrowserNode* g = node ? Child(node->mChildren, group) : nullptr)
        for (const TBrowserNode& row : g->mChildren)
            rows.push_back(row.msText);
    return rows;
}

bool HasRowStarting(const std::vector<std::string>& rows, const std::string& start) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
}

// A diode class, a model of it and a device using the model, as a simulator would leave them.
TCircuitParams DiodeModel() {
    // One top-level subcircuit. The diode class defaults are is 1e-14 A and n 1, model dclamp
    // gives is 2e-14, and device d1 gives area 3.
    TCircuitParams p;
    p.AddSubcircuit(CStringU(""), 0);
    TModelClassDef diode;
    diode.mHeader = TModelClassHeader("diode", "diode", 1, 1.0, "Junction diode");
    TParamDef is;
    is.msName = "is";
    is.mValue = 1e-14;
    is.msUnits = "A";
    TParamDef n;
    n.msName = "n";
    n.mValue = 1.0;
    diode.mModelParamDefs = {is, n};
    TParamDef area;
    area.msName = "area";
    area.mValue = 1.0;
    diode.mDeviceParamDefs = {area};
    p.AddModelClass(diode);
    TModelData model;
    model.mModelHeader.msName = "dclamp";
    model.mModelHeader.msClass = "diode";
    model.mModelHeader.msType = "d";
    model.mModelParamValues[CStringU("is")] = 2e-14;
    p.AddModelData(model);
    TDeviceData device;
    device.mDeviceHeader.msName = "d1";
    // The device copies the model's header, which ties it to class "diode" and model "dclamp".
    device.mModelHeader = model.mModelHeader;
    device.mDeviceParamValues[CStringU("area")] = 3.0;
    p.AddDeviceData(device);
    return p;
}

class ParamCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Path().empty());
        // Both hooks stand in for real UI. They record what would be shown and answer IDOK, and
        // the previous hooks are kept for TearDown.
        mPreviousBox = mfc::gSetMessageBoxHook([this](const CString& text, const CString&, UINT type) {
            mBoxes.push_back({text.GetString(), type});
            return IDOK;
        });
        mPreviousBrowser = vknwiz::gSetParamBrowserHook([this](const TParamBrowserContent& content) {
            mBrowsers.push_back(content);
            return static_cast<INT_PTR>(IDOK);
        });
        mNetlist = mFolder / "operating_point.sp";
        // The example netlist is copied into this test's folder, so any params file beside it
        // belongs to this test alone.
        fs::copy_file(fs::path(VARKON_EXAMPLES_DIR) / "operating_point.sp", mNetlist);
    }
    void TearDown() override {
        mfc::gSetMessageBoxHook(mPreviousBox);
        vknwiz::gSetParamBrowserHook(mPreviousBrowser);
    }
    // The params file is the same path with its extension swapped: "/t/operating_point.sp" becomes
    // "/t/operating_point.qparams".
    std::string Beside(const std::string& path) const { return fs::path(path).replace_extension("qparams").string(); }
    // Runs an update handler against a recording command-UI state for the id, and reports whether
    // it enabled the command.
    bool Enabled(void (*update)(app::TParamCommandContext&, CCmdUI*), UINT id) {
        mfc::TCmdUIState state(id);
        update(mContext, &state);
        return state.mbEnabled;
    }

    testsupport::TTempFolder mFolder;
    std::string mNetlist;
    TContext mContext;
    std::vector<TBox> mBoxes;
    std::vector<TParamBrowserContent> mBrowsers;
    mfc::TMessageBoxHook mPreviousBox;
    vknwiz::TParamBrowserHook mPreviousBrowser;
};

TEST_F(ParamCommandsTest, TheParamsFileIsTheContextsFileWithItsExtensionAndARegularFile) {
    // The out folder holds a log with a params file beside it, so the status-view cases have a
    // file to find.
    const std::string out = mFolder / "out";
    fs::create_directories(out);
    const std::string log = out + "/operating_point.log";
    WriteTextArchive(CStringU(Beside(log).c_str()), DiodeModel());
    const std::string beside = Beside(mNetlist);
    enum TeMake { kNothing, kFile, kFolder, kFifo };
    struct TCase {
        const char* what;
        std::optional<std::string> editor;
        std::string status;
        TeMake make; // what stands beside the netlist
        std::string expected;
    };
    // An edited netlist decides even when it has no file, and then the status view is never
    // consulted. A folder or fifo of that name does not count. A never-saved document finds
    // nothing.
    const TCase cases[] = {
        {"edited netlist with its file", mNetlist, "", kFile, beside},
        {"edited netlist without one", mNetlist, log, kNothing, ""}, // the status view is not asked
        {"a folder of that name", mNetlist, "", kFolder, ""},
        {"a fifo of that name", mNetlist, "", kFifo, ""},
        {"an editor document never saved", std::string(), log, kFile, ""},
        {"the status view's job", std::nullopt, log, kNothing, Beside(log)},
        {"nothing at all", std::nullopt, "", kFile, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left there, whether a file, a folder or a fifo.
        fs::remove_all(beside);
        if (c.make == kFile) WriteTextArchive(CStringU(beside.c_str()), DiodeModel());
        if (c.make == kFolder) fs::create_directory(beside);
        if (c.make == kFifo) {
            // A named pipe with owner read and write, which exists but is not a regular file.
            ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
        }
        mContext.editorPath = c.editor;
        mContext.statusOutputFile = c.status;
        EXPECT_EQ(std::string(app::gFindParamsFile(mContext).GetString()), c.expected);
        // Both browser commands are enabled exactly when a params file is found.
        const bool enabled = !c.expected.empty();
        EXPECT_EQ(Enabled(&app::gOnUpdateLibraryModels, app::ID_LIBRARY_MODELS), enabled);
        EXPECT_EQ(Enabled(&app::gOnUpdateDeviceParameters, app::ID_DEVICE_PARAMETERS), enabled);
    }
}

TEST_F(ParamCommandsTest, LibraryModelsAndDeviceParametersShowTheFilesModel) {
    WriteTextArchive(CStringU(Beside(mNetlist).c_str()), DiodeModel());
    mContext.editorPath = mNetlist;
    app::gOnLibraryModels(mContext);
    app::gOnDeviceParameters(mContext);
    // A readable file raises no box, and each command hands one content to the browser hook.
    EXPECT_TRUE(mBoxes.empty());
    ASSERT_EQ(mBrowsers.size(), 2u);

    EXPECT_EQ(mBrowsers[0].meKind, vknwiz::TeParamBrowser::LibraryModels);
    const TBrowserNode* top = Child(mBrowsers[0].mRoots, "(top level)");
    ASSERT_NE(top, nullptr);
    const std::vector<std::string> model = Rows(Child(top->mChildren, "dclamp"), "Model parameters");
    // The given value over the class's default, and the default where nothing is given.
    EXPECT_EQ(model, (std::vector<std::string>{"is = 2e-14 A", "n = 1"}));

    EXPECT_EQ(mBrowsers[1].meKind, vknwiz::TeParamBrowser::Devices);
    top = Child(mBrowsers[1].mRoots, "(top level)");
    ASSERT_NE(top, nullptr);
    const TBrowserNode* d1 = Child(top->mChildren, "d1");
    // area has no units in its definition, so its row has no suffix.
    EXPECT_EQ(Rows(d1, "Device parameters"), std::vector<std::string>{"area = 3"});
    EXPECT_EQ(Rows(d1, "Model parameters"), (std::vector<std::string>{"is = 2e-14 A", "n = 1"}));
}

TEST_F(ParamCommandsTest, AMissingOrDamagedFileShowsAnErrorAndNoBrowser) {
    mContext.editorPath = mNetlist;
    // Invoked while disabled: nothing to read.
    app::gOnLibraryModels(mContext);
    // With no params file there is one error box with a fixed text.
    ASSERT_EQ(mBoxes.size(), 1u);
    EXPECT_EQ(mBoxes[0].text, "No data present");
    EXPECT_EQ(mBoxes[0].type & MB_ICONMASK, MB_ICONERROR);

    // A file cut short: the reader's own text, naming the file.
    WriteTextArchive(CStringU(Beside(mNetlist).c_str()), DiodeModel());
    std::string bytes;
    {
        std::ifstream in(Beside(mNetlist), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half the bytes are kept, so the reader meets a file that ends early.
    std::ofstream(Beside(mNetlist), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    app::gOnDeviceParameters(mContext);
    ASSERT_EQ(mBoxes.size(), 2u);
    // The expected text comes from reading the same file directly. The test then holds for
    // whatever message the reader gives, as long as it names the file.
    const std::string expected = std::string(vknwiz::gReadCircuitParameters(CStringU(Beside(mNetlist).c_str())).msError.GetString());
    EXPECT_NE(expected.find(Beside(mNetlist)), std::string::npos) << expected;
    EXPECT_EQ(mBoxes[1].text, expected);
    EXPECT_EQ(mBoxes[1].type & MB_ICONMASK, MB_ICONERROR);
    // Neither failure reaches the browser hook.
    EXPECT_TRUE(mBrowsers.empty());
}

TEST_F(ParamCommandsTest, EvaluateModelsRunsTheActiveNetlistInParameterModeWhenRunCan) {
    app::gOnEvaluateModels(mContext);
    ASSERT_EQ(mContext.runs.size(), 1u);
    // The command runs the active document with " -param_mode" and kind 1, as recorded by the
    // context.
    EXPECT_EQ(mContext.runs[0], (std::pair<std::string, UINT>{" -param_mode", 1u}));
    for (bool run : {true, false}) {
        mContext.runEnabled = run;
        // The Evaluate Models update follows the run command's enabled state.
        EXPECT_EQ(Enabled(&app::gOnUpdateEvaluateModels, app::ID_EVALUATE_MODELS), run);
    }
}

// The engines as the main window has them, over the real stand-in simulator.
class ParamCommandsRunTest : public ParamCommandsTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, so the hooks and netlist are in place. TearDown undoes these
        // steps in reverse.
        ParamCommandsTest::SetUp();
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        // Registers the bar window that receives the completion messages which RunToCompletion
        // waits for.
        mShell.main.mhBar = win::gRegisterWindow(&mBar);
        simulation::gSetAppServices(&mShell);
        mShell.jobManager = std::make_unique<TJobMgr>();
        mEngines = std::make_shared<TEngines>();
        mShell.SetEngines(mEngines);
        // The per-user data folder of this test alone, where the models file may be missing.
        if (const char* data = std::getenv("XDG_DATA_HOME")) mOldData = data;
        ::setenv("XDG_DATA_HOME", (mFolder / "data").c_str(), 1);
    }
    void TearDown() override {
        if (mOldData)
            ::setenv("XDG_DATA_HOME", mOldData->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        // The engines are released before the job manager and services they were given.
        mShell.SetEngines(nullptr);
        mEngines.reset();
        mShell.jobManager.reset();
        simulation::gSetAppServices(nullptr);
        win::gUnregisterWindow(mShell.main.mhBar);
        ParamCommandsTest::TearDown();
    }
    // Pumps the bar's messages until the job's completion arrives; the limit is only for a test
    // that fails.
    bool RunToCompletion(TSimStruct& job) {
        // A job the engines refuse is never waited on.
        if (!mEngines->Run(&job)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            win::gDispatchPending();
            // Done only when this job's completion has arrived and no engine is still running.
            if (std::count(mBar.completed.begin(), mBar.completed.end(), &job) > 0 && !mEngines->IsAnyRunning())
                return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The models file as this host names it.
    static std::string ModelsFile() {
        // The path for this name and extension is converted to a host path. An empty string means
        // it has no host form.
        const CStringU path = gGetModelsCacheFilePath(CStringU("Varkon"), CStringU("params"));
        return win::gHostPath(path.ToStdWString()).value_or(std::string());
    }

    testsupport::TFakeApp mShell;
    TBarWindow mBar;
    std::shared_ptr<TEngines> mEngines;
    std::optional<std::string> mOldData;
};

TEST_F(ParamCommandsRunTest, ModelsSupportedInitialisesTheSimulatorOnceWhenTheModelsFileIsMissing) {
    // The engine's real initialiser is the one that writes the models file.
    mContext.initialize = [this] { return mEngines->mpEngineExe->InitializeSimulator(); };
    const std::string models = ModelsFile();
    // This check keeps the test from ever touching a real user's models file.
    ASSERT_EQ(models.rfind(mFolder / "data/", 0), 0u) << models;
    ASSERT_FALSE(fs::exists(models));

    // Round 1 finds no file and initialises once. Round 2 reads the file that round wrote, so the
    // count stays 1.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        app::gOnModelsSupported(mContext);
        EXPECT_EQ(mContext.initializations, 1); // the second round finds the file
        EXPECT_TRUE(mBoxes.empty());
        ASSERT_EQ(mBrowsers.size(), static_cast<std::size_t>(round));
        const TParamBrowserContent& shown = mBrowsers.back();
        EXPECT_EQ(shown.meKind, vknwiz::TeParamBrowser::SupportedModels);
        const std::vector<std::string> diode = Rows(Child(shown.mRoots, "diode"), "Model parameters");
        EXPECT_TRUE(HasRowStarting(diode, "is = 1e-14 A")) << ::testing::PrintToString(diode);
        EXPECT_TRUE(fs::is_regular_file(models));
    }
    // The shell recorded no errors across both rounds.
    EXPECT_TRUE(mShell.Errors().empty());
}

TEST_F(ParamCommandsRunTest, ModelsSupportedWithoutASimulatorAsksForOneRunFirst) {
    // Initialisation fails: an information box appears instead of a browser.
    mContext.initialize = [] { return false; };
    app::gOnModelsSupported(mContext);
    EXPECT_EQ(mContext.initializations, 1);
    ASSERT_EQ(mBoxes.size(), 1u);
    EXPECT_EQ(mBoxes[0].text, "You should run Varkon at least once before using this feature");
    EXPECT_EQ(mBoxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_TRUE(mBrowsers.empty());

    // A models file of that name that is a folder counts as missing.
    ASSERT_EQ(ModelsFile().rfind(mFolder / "data/", 0), 0u) << ModelsFile();
    // A folder at the models file's path still counts as missing, so the initialiser is asked
    // again.
    fs::create_directories(ModelsFile());
    app::gOnModelsSupported(mContext);
    EXPECT_EQ(mContext.initializations, 2);
    EXPECT_TRUE(mBrowsers.empty());
}

// A per-user data folder whose path is longer than the system allows has no models file, nor a
// place for one: the box says why, and the simulator is not asked to write it anywhere.
TEST_F(ParamCommandsRunTest, ModelsSupportedWithoutADataFolderSaysWhy) {
    std::string deep = mFolder / "data";
    // Appends segments until the path passes 300 characters.
    while (deep.size() < 300)
        deep += "/a-folder-deep-below-the-user-s-own";
    ::setenv("XDG_DATA_HOME", deep.c_str(), 1);
    app::gOnModelsSupported(mContext);
    // Finding the folder fails before any initialisation is tried.
    EXPECT_EQ(mContext.initializations, 0);
    ASSERT_EQ(mBoxes.size(), 1u);
    // The fixed text is followed by the system's own error message.
    EXPECT_EQ(mBoxes[0].text,
              "The per-user data folder cannot be found: The filename or extension is too long.");
    EXPECT_EQ(mBoxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(mBrowsers.empty());
}

// Links an output page and a job to each other. On destruction the job is removed from the job
// manager while app services are still set, so the manager keeps no pointer to it.
struct TJob {
    TOutputPage page;
    TSimStruct job{&page};
    // The job is built with the page's address, and the page gets the job's address here, once
    // both exist.
    TJob() { page.mpJob = &job; }
    ~TJob() {
        if (simulation::TAppServices* app = simulation::gGetAppServices())
            if (TJobMgr* manager = app->GetJobManager()) manager->RemoveJob(&job);
    }
};

TEST_F(ParamCommandsRunTest, ARunInParameterModeLeavesTheModelForTheStatusViewsJob) {
    // As the Run command queues the active netlist with Evaluate Models' arguments.
    TJob job;
    // The database and the log go in the out folder, where the params file is expected beside the
    // log.
    const std::string out = mFolder / "out";
    job.job.msNetlist = mNetlist.c_str();
    job.job.msDatabase = out.c_str();
    job.job.msOutputFile = (out + "/operating_point.log").c_str();
    // These are the arguments Evaluate Models passes, as checked at 449.
    job.job.msUserArguments = " -param_mode";
    job.job.mnKind = 1;
    job.job.meEngineType = EngineTypeLocalProcess;
    ASSERT_TRUE(RunToCompletion(job.job));
    EXPECT_EQ(job.job.mnExitCode, 0u);
    {
        // The page's stage is read while holding the global status lock.
        std::lock_guard<win::TCriticalSection> status(gStatusLock());
        EXPECT_EQ(std::string(job.page.msStage.GetString()), "Simulation completed");
    }

    // The status view shows the job: both browsers read the file beside its output.
    mContext.statusOutputFile = job.job.msOutputFile.GetString();
    // No editor is set, so the status view's job decides: operating_point.log becomes
    // operating_point.qparams.
    EXPECT_EQ(std::string(app::gFindParamsFile(mContext).GetString()), out + "/operating_point.qparams");
    app::gOnLibraryModels(mContext);
    app::gOnDeviceParameters(mContext);
    EXPECT_TRUE(mBoxes.empty()) << (mBoxes.empty() ? "" : mBoxes[0].text);
    ASSERT_EQ(mBrowsers.size(), 2u);

    const TBrowserNode* top = Child(mBrowsers[0].mRoots, "(top level)");
    ASSERT_NE(top, nullptr);
    const TBrowserNode* dclamp = Child(top->mChildren, "dclamp");
    ASSERT_NE(dclamp, nullptr);
    const std::vector<std::string> model = Rows(dclamp, "Model parameters");
    EXPECT_TRUE(HasRowStarting(model, "is = 1e-14 A")) << ::testing::PrintToString(model);
    EXPECT_TRUE(HasRowStarting(model, "n = 1")) << ::testing::PrintToString(model);

    top = Child(mBrowsers[1].mRoots, "(top level)");
    ASSERT_NE(top, nullptr);
    // Every device of the netlist is listed at the top level.
    for (const char* name : {"v1", "r1", "r2", "d1"})
        EXPECT_NE(Child(top->mChildren, name), nullptr) << name;
    // Device rows carry the units from the definitions.
    EXPECT_TRUE(HasRowStarting(Rows(Child(top->mChildren, "r1"), "Device parameters"), "r = 1000 Ohm"));
    EXPECT_TRUE(HasRowStarting(Rows(Child(top->mChildren, "v1"), "Device parameters"), "dc = 5 V"));
    // The bias point: the clamped node sits a diode drop above ground.
    const std::vector<std::string> state = Rows(Child(top->mChildren, "d1"), "State parameters");
    ASSERT_EQ(state.size(), 1u);
    // The prefix "vd = 0." accepts any value from 0 up to, but not including, 1 without fixing the
    // digits.
    EXPECT_TRUE(state[0].rfind("vd = 0.", 0) == 0) << state[0];
}

} // namespace
