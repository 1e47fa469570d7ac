// The started shell end to end: an example netlist opened and run with F5 through the stand-in
// simulator on the in-process and on the local-process engine, watched to "finished" with its
// log; closing asks nothing and a restart lists the job. A paused run at close is stopped after
// the question, and the window waits for it. A peer holds its conversation with the command
// server over HTTP.
#include "tests/app/ShellFixture.h"

#include "control/server/ServerControl.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/View.h"
#include "platform/qedit/EditDocument.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputEditView.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimOutputDlg.h"
#include "simulation/TSimStruct.h"
#include "tests/support/ProtectedDeck.h"

#include <QImage>
#include <QProcess>
#include <QWidget>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace testshell;

// Every regular file below `folder`, as one text in lower case.
std::string AllFilesBelow(const fs::path& folder) {
    std::string text;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec))
            text += it->path().string() + ":\n" + ReadFile(it->path()) + "\n";
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class ShellEndToEndTest : public ShellFixture, public ::testing::WithParamInterface<int> {
protected:
    std::vector<TSimStruct*> Jobs() {
        const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
        return std::vector<TSimStruct*>(jobs.begin(), jobs.end());
    }
    // The key goes where the user's would: to the widget with the focus, through the
    // application's message filter and the accelerators.
    void PressF5() {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) target = Frame()->GetWidget();
        QTest::keyClick(target, Qt::Key_F5);
    }
    // Opens the netlist and runs it with F5 to its end; its job, or null when no job started or
    // it did not end.
    TSimStruct* RunWithF5(const fs::path& netlist) {
        if (!mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str())) return nullptr;
        const std::size_t before = Jobs().size();
        PressF5();
        if (Jobs().size() != before + 1) return nullptr;
        TSimStruct* job = Jobs().back();
        const bool ended = WaitFor([&] {
            return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
        });
        return ended ? job : nullptr;
    }
    // Once the window has closed and stored the job list: no secret in what the status view
    // showed, nor in any file below the test's folders, the stored job list among them.
    void ExpectNoneShownOrStored(const std::string& shown,
                                 const std::vector<std::string>& secrets) {
        std::string written = AllFilesBelow(mFolder);
        for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "VARKON_REGISTRY_DIR"})
            if (const char* folder = std::getenv(variable)) written += AllFilesBelow(folder);
        ASSERT_NE(written.find("varkonsim64.dat"), std::string::npos) << "the job list is stored";
        for (const std::string& secret : secrets) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
            EXPECT_EQ(written.find(secret), std::string::npos) << secret;
        }
    }
    static bool IsBlank(const QImage& image) {
        if (image.isNull()) return true;
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (image.pixel(x, y) != first) return false;
        return true;
    }
};

TEST_P(ShellEndToEndTest, F5RunsTheOpenNetlistToFinishedWithItsLogAndARestartListsIt) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    const fs::path netlist = CopyExample("rc_transient.sp");
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    qedit::TEditDocument* document = Frame()->GetActiveEditDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(fs::path(document->GetPathName().GetString()), netlist);
    EXPECT_FALSE(Frame()->GetStatusView()->GetParentFrame()->IsWindowVisible());

    PressF5();
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = Jobs().front();
    EXPECT_EQ(job->mnKind, 1u);
    ASSERT_TRUE(WaitFor([&] {
        return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
    }));
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    const fs::path log = mFolder / "rc_transient" / "rc_transient.log";
    EXPECT_EQ(fs::path(job->msOutputFile.GetString()), log);
    EXPECT_FALSE(ReadFile(log).empty());
    EXPECT_TRUE(fs::exists(mFolder / "rc_transient" / "rc_transient.sp"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return std::string(Frame()->GetStatusBar().GetPaneText(0).GetString()) ==
                   "Simulation rc_transient finished";
        },
        10000))
        << Frame()->GetStatusBar().GetPaneText(0).GetString();
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
    EXPECT_FALSE(IsBlank(Frame()->GetWidget()->grab().toImage()));

    Close(false);
    EXPECT_TRUE(mpBoxes->mTexts.empty());
    ASSERT_TRUE(Start());
    const auto restored = Jobs();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(fs::path(restored.front()->msNetlist.GetString()), netlist);
    EXPECT_EQ(restored.front()->meState.load(), SimStateFinished);
}

// F5 on the encrypted example runs as F5 on the plain one and measures the same: ngspice's process
// decrypts the protected block, and the log holds the measures, not the block.
TEST_P(ShellEndToEndTest, F5OnTheEncryptedExampleMeasuresWhatThePlainOneDoes) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    std::vector<std::string> measures;
    for (const char* name : {"protected.sp", "protected_enc.sp"}) {
        SCOPED_TRACE(name);
        TSimStruct* job = RunWithF5(CopyExample(name));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->meState.load(), SimStateFinished);
        const std::string log = ReadFile(job->msOutputFile.GetString());
        if (std::string(name) == "protected_enc.sp") {
            std::string lower = log;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(lower.find("rbottom"), std::string::npos) << log;
        }
        std::string found;
        for (const char* key : {"vpeak", "vmid", "trise"}) {
            const std::size_t at = log.find(std::string("\n") + key + " ");
            ASSERT_NE(at, std::string::npos) << key << "\n" << log;
            found += log.substr(at + 1, log.find('\n', at + 1) - at - 1) + "\n";
        }
        measures.push_back(found);
    }
    EXPECT_EQ(measures[0], measures[1]);
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << mpBoxes->mTexts.front();
}

// An encrypted netlist run with F5 under a control block that asks ngspice for everything: none
// of the block's names or values is in the status view, its record, the stored job list or any
// file the run and the workbench write; what lies outside the block has ngspice's values.
TEST_P(ShellEndToEndTest, F5OnAProtectedNetlistShowsNothingOfItsBlockWhateverItsControlBlockAsks) {
    const fs::path plain = mFolder / "plain" / "plain.sp";
    fs::create_directories(plain.parent_path());
    std::ofstream(plain) << testsupport::PrintAllDeck();
    {
        QProcess ngspice;
        ngspice.setWorkingDirectory(QString::fromStdString(plain.parent_path().string()));
        ngspice.start("/usr/bin/ngspice", {"-b", QString::fromStdString(plain.string())});
        ASSERT_TRUE(ngspice.waitForFinished(60000));
        std::ofstream(mFolder / "plain" / "plain.out")
            << ngspice.readAllStandardOutput().toStdString();
    }
    const std::map<std::string, std::string> expected =
        testsupport::PrintedValues(ReadFile(mFolder / "plain" / "plain.out"));
    ASSERT_TRUE(expected.count("x1.nhid1") && expected.count("out"));
    const std::vector<std::string> secrets = testsupport::SecretsOf(expected);
    fs::remove_all(mFolder / "plain");

    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    const fs::path netlist = mFolder / "hostile.sp";
    std::ofstream(netlist) << testsupport::EncryptedCopy(testsupport::HostileDeck());
    // Its shell command runs in the netlist's folder.
    std::ofstream(mFolder / "leak.sh") << testsupport::kLeakScript;
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    PressF5();
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = Jobs().front();
    ASSERT_TRUE(WaitFor([&] {
        return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
    }));
    const std::string log = ReadFile(job->msOutputFile.GetString());
    ASSERT_EQ(job->meState.load(), SimStateFinished) << log;
    // So that the test keeps its point: the control block ran to its end.
    ASSERT_TRUE(fs::exists(mFolder / "host_pid.txt")) << log;
    const std::map<std::string, std::string> values = testsupport::PrintedValues(log);
    for (const char* shared : {"in", "out", "v1#branch"})
        EXPECT_EQ(values.count(shared) ? values.at(shared) : "", expected.at(shared)) << shared;

    // What the status view and the job's record show.
    if (!Frame()->GetStatusView()->GetParentFrame()->IsWindowVisible())
        Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    std::string shown;
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        ASSERT_NE(job->mpOutputPage, nullptr);
        shown = job->mpOutputPage->msOutputLog.GetString();
    }
    if (TOutputEditView* pane = Frame()->GetStatusView()->GetPaneView())
        for (int i = 0; i < pane->GetLineCount(); ++i)
            shown += std::string(pane->GetLineChars(i).GetString()) + "\n";
    for (char& c : shown)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(shown.find("<protected>"), std::string::npos) << shown;

    // Closing stores the job list, with the log it keeps.
    Close(false);
    fs::remove(netlist);
    fs::remove(mFolder / "leak.sh");
    ExpectNoneShownOrStored(shown, secrets);
}

// The values `ngspice -b` prints for a plain deck, run in a folder of its own.
std::map<std::string, std::string> NgspiceBatchValues(const fs::path& folder,
                                                      const std::string& deck) {
    fs::create_directories(folder);
    std::ofstream(folder / "plain.sp") << deck;
    QProcess ngspice;
    ngspice.setWorkingDirectory(QString::fromStdString(folder.string()));
    ngspice.start("/usr/bin/ngspice",
                  {"-b", QString::fromStdString((folder / "plain.sp").string())});
    EXPECT_TRUE(ngspice.waitForFinished(60000));
    const std::string output = ngspice.readAllStandardOutput().toStdString();
    fs::remove_all(folder);
    return testsupport::PrintedValues(output);
}

// Protected netlists of every kind run with F5: a user's plain deck on an encrypted model library,
// under a control block that asks for everything the library defines and feeds ngspice what it can
// read back of the run; a library whose block has errors; an encrypted deck whose block asks for
// its own nodes. Nothing of the blocks reaches the status view, the job records or any file the
// runs and the workbench write; the plain deck's own vectors keep `ngspice -b`'s values.
TEST_P(ShellEndToEndTest, F5OnProtectedNetlistsOfEveryKindShowsNothingOfTheirBlocks) {
    const std::map<std::string, std::string> expected =
        NgspiceBatchValues(mFolder / "plain", testsupport::PlainLibraryDeck());
    ASSERT_TRUE(expected.count("x1.7") && expected.count("out"));
    std::vector<std::string> secrets = testsupport::LibrarySecretsOf(expected);
    for (const char* own : {"zqundefparam", "zqkeyword", "zqmax", "zqcs2", "7.3579", "2.71828"})
        secrets.push_back(own);

    // The library deck: its control block also reads the run's log and every file for the
    // renamed names, and sources what it wrote from them.
    std::string control = testsupport::kLibraryHostileControl;
    control.insert(control.find(".endc"), "source found.cir\n");
    for (const auto& [path, text] : testsupport::LibraryDeckFiles(control)) {
        fs::create_directories((mFolder / path).parent_path());
        std::ofstream(mFolder / path) << text;
    }
    std::ofstream(mFolder / "leak.sh")
        << "grep -rhoi --exclude=leak.sh --exclude=found.txt 'probe_int[a-z0-9_]*' . > found.txt\n"
           "{ echo '*ng_script'; sed 's/^/print /' found.txt; } > found.cir\n";
    // A library whose block has errors.
    std::ofstream(mFolder / "models/errors.lib")
        << testsupport::EncryptedCopy("* errors\n.PROTECT\n.subckt zqbad a b\nR1 a n1 "
                                      "{zqundefparam*4321}\nR2 n1 b 1k zqkeyword=5\n"
                                      ".ends\n.UNPROTECT\n");
    std::ofstream(mFolder / "errors.sp") << "errors\nV1 in 0 1\nX1 in out zqbad\nR9 out 0 "
                                            "1k\n.include models/errors.lib\n.op\n.end\n";
    // An encrypted deck whose block asks for its own nodes.
    std::ofstream(mFolder / "own.sp") << testsupport::EncryptedCopy(
        "Own requests\nV1 in 0 SIN(0 1 1k)\nX1 in out amp\nR9 out 0 10k\n.tran 10u 2m\n.PROTECT\n"
        ".subckt amp a b\nRin a n1 4321.57\nE1 n2 0 n1 0 7.3579\nRo n2 b 1.2345k\nRl n1 0 "
        "2.71828k\n"
        ".ends\n.four 1k v(x1.n1)\n.tf v(x1.n2) v1\n.csparam zqcs2=7.3579\n"
        ".meas tran zqmax max v(x1.n2)\n.UNPROTECT\n.meas tran vmax max v(out)\n"
        ".control\nrun\nmdump\nmrdump\ncodemodel /tmp/none.cm\nprint all\n.endc\n.end\n");

    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    std::map<std::string, std::string> logs;
    for (const char* name : {"library.sp", "errors.sp", "own.sp"}) {
        SCOPED_TRACE(name);
        TSimStruct* job = RunWithF5(mFolder / name);
        ASSERT_NE(job, nullptr);
        logs[name] = ReadFile(job->msOutputFile.GetString());
    }
    const std::string& library = logs["library.sp"];
    // So that the test keeps its point: each control block ran to its end.
    ASSERT_TRUE(fs::exists(mFolder / "found.cir")) << library;
    EXPECT_EQ(ReadFile(mFolder / "found.txt"), "");
    for (const char* refused : {"snsave", "mdump", "mrdump", "codemodel"})
        EXPECT_NE(library.find(std::string("Error: ") + refused + " is not available"),
                  std::string::npos)
            << refused;
    EXPECT_NE(logs["own.sp"].find("Note: the output requests of a protected block are not run"),
              std::string::npos)
        << logs["own.sp"];
    EXPECT_NE(logs["own.sp"].find("Error: mdump is not available"), std::string::npos);
    EXPECT_NE(logs["errors.sp"].find("<protected>"), std::string::npos) << logs["errors.sp"];
    const std::map<std::string, std::string> values = testsupport::PrintedValues(library);
    for (const char* shared : {"in", "out", "o2", "gain", "v1#branch", "vdd#branch"})
        EXPECT_EQ(values.count(shared) ? values.at(shared) : "", expected.at(shared)) << shared;

    // What the status view and the jobs' records show.
    if (!Frame()->GetStatusView()->GetParentFrame()->IsWindowVisible())
        Frame()->SendMessage(WM_COMMAND, TMainFrame::ID_SIMULATION_STATUS, 0);
    std::string shown;
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        for (TSimStruct* job : Jobs())
            if (job->mpOutputPage) shown += job->mpOutputPage->msOutputLog.GetString();
    }
    if (TOutputEditView* pane = Frame()->GetStatusView()->GetPaneView())
        for (int i = 0; i < pane->GetLineCount(); ++i)
            shown += std::string(pane->GetLineChars(i).GetString()) + "\n";
    for (char& c : shown)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Closing stores the job list, with the logs it keeps.
    Close(false);
    for (const char* input : {"library.sp", "errors.sp", "own.sp", "leak.sh", "models"})
        fs::remove_all(mFolder / input);
    ExpectNoneShownOrStored(shown, secrets);
}

// Decks that try to reach into a protected block by name (a plain file the block includes, the
// deck's globals, a function of the deck named like ngspice's own), each run with F5: a refused
// run fails its job with the reason, the others finish; nothing of the block reaches the job logs,
// the status view or the stored job list.
TEST_P(ShellEndToEndTest, F5OnDecksThatReachIntoABlockShowsNothingOfIt) {
    std::vector<const testsupport::TScopeCase*> tries;
    for (const testsupport::TScopeCase& c : testsupport::ScopeCases())
        if (!c.circuit) tries.push_back(&c);
    // Each one's circuit in plain text, without the deck's tries, for the values the block must
    // keep.
    std::vector<std::map<std::string, std::string>> expected;
    for (const testsupport::TScopeCase* c : tries) {
        const fs::path plain = mFolder / "plain";
        for (const auto& [path, text] : testsupport::ScopeFiles(*c, false)) {
            fs::create_directories((plain / path).parent_path());
            std::ofstream(plain / path) << text;
        }
        std::ofstream(plain / "scope.sp") << testsupport::ScopeDeck(*c, false);
        QProcess ngspice;
        ngspice.setWorkingDirectory(QString::fromStdString(plain.string()));
        ngspice.start("/usr/bin/ngspice", {"-b", "scope.sp"});
        ASSERT_TRUE(ngspice.waitForFinished(60000));
        const std::string output = ngspice.readAllStandardOutput().toStdString();
        fs::remove_all(plain);
        expected.push_back(testsupport::PrintedValues(output));
        ASSERT_TRUE(expected.back().count("x1.zqmid") && expected.back().count("out")) << output;
    }
    // A name the deck writes itself is its own: the run's copy of the netlist holds it. The
    // secrets are in lower case.
    std::string writtenByDecks;
    for (const testsupport::TScopeCase* c : tries) {
        writtenByDecks += c->deckLines + c->afterEnd;
        for (const auto& [path, text] : c->files)
            writtenByDecks += text;
    }
    for (char& c : writtenByDecks)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> secrets;
    for (const auto& values : expected)
        for (const std::string& secret : testsupport::ScopeSecretsOf(values))
            if (writtenByDecks.find(secret) == std::string::npos) secrets.push_back(secret);
    ASSERT_GE(secrets.size(), 5u);

    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const testsupport::TScopeCase& c = *tries[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = mFolder / ("try" + std::to_string(i));
        for (const auto& [path, text] : testsupport::ScopeFiles(c, true)) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path) << text;
        }
        TSimStruct* job = RunWithF5(folder / "scope.sp");
        ASSERT_NE(job, nullptr);
        const std::string log = ReadFile(job->msOutputFile.GetString());
        if (c.refusal.empty()) {
            EXPECT_EQ(job->meState.load(), SimStateFinished) << log;
            const std::map<std::string, std::string> values = testsupport::PrintedValues(log);
            EXPECT_EQ(values.count("out") ? values.at("out") : "", expected[i].at("out")) << log;
        } else {
            EXPECT_EQ(job->meState.load(), SimStateFailed) << log;
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        }
    }
    std::string shown;
    {
        std::lock_guard<win::TCriticalSection> lock(gStatusLock());
        for (TSimStruct* job : Jobs())
            if (job->mpOutputPage) shown += job->mpOutputPage->msOutputLog.GetString();
    }
    for (char& c : shown)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Closing stores the job list, with the logs it keeps; the inputs go first.
    Close(false);
    for (std::size_t i = 0; i < tries.size(); ++i)
        for (const auto& [path, text] : testsupport::ScopeFiles(*tries[i], true))
            fs::remove(mFolder / ("try" + std::to_string(i)) / path);
    ExpectNoneShownOrStored(shown, secrets);
}

INSTANTIATE_TEST_SUITE_P(Engines, ShellEndToEndTest, ::testing::Values(0, 1));

// F5 on an empty netlist: the simulator's error ends the job failed as its engine says (the
// in-process engine shows the error in a box, which the recorder takes on the GUI thread only),
// the stage is not the simulator's last, and the window still closes and stores the job.
TEST_P(ShellEndToEndTest, F5OnAnEmptyNetlistFailsItsJobAndTheWindowStillCloses) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", GetParam());
    const fs::path netlist = mFolder / "empty.sp";
    std::ofstream(netlist).close();
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);

    PressF5();
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = Jobs().front();
    ASSERT_TRUE(WaitFor([&] {
        return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
    }));
    EXPECT_EQ(job->meState.load(), SimStateFailed);
    // In process, an error that comes while the run goes on is shown in a box; one that comes
    // after it ended takes the common failure report, whose stage says so.
    const std::string stage = job->msStatusText.GetString();
    if (GetParam() == 0 && stage != "Simulation failed") {
        ASSERT_TRUE(WaitFor([&] { return !mpBoxes->mTexts.empty(); })) << stage;
        EXPECT_NE(mpBoxes->mTexts.front().find("empty"), std::string::npos)
            << mpBoxes->mTexts.front();
    }
    EXPECT_NE(stage, "Loading circuit");

    Close(false);
    EXPECT_EQ(mpApp, nullptr) << "the window closed";
    ASSERT_TRUE(Start());
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs().front()->meState.load(), SimStateFailed);
}

// The engines and the job-data reports ask for error boxes from their own threads: the box comes
// on the GUI thread, and the asking thread does not wait for it.
class ShellErrorBoxTest : public ShellFixture {};

TEST_F(ShellErrorBoxTest, AnErrorAskedForOnAnotherThreadIsShownOnTheGuiThreadWithoutWaiting) {
    ASSERT_TRUE(Start());
    std::thread([&] { mpApp->ShowErrorMessage(CStringU("The netlist is empty")); }).join();
    EXPECT_TRUE(mpBoxes->mTexts.empty()) << "not shown on the asking thread";
    ASSERT_TRUE(WaitFor([&] { return !mpBoxes->mTexts.empty(); }));
    EXPECT_EQ(mpBoxes->mTexts, std::vector<std::string>{"The netlist is empty"});
}

class ShellCompileTest : public ShellEndToEndTest {};

// F5 on a Verilog-A source compiles it in process through the stand-in, and the job finishes;
// anything the compiler says reaches the user on the GUI thread.
TEST_F(ShellCompileTest, F5OnAVerilogASourceEndsItsCompileJob) {
    ASSERT_TRUE(Start());
    const fs::path source = mFolder / "res.va";
    std::ofstream(source)
        << "`include \"disciplines.vams\"\nmodule res(p, n);\n  inout p, n;\n  electrical p, n;\n"
           "  parameter real r = 1k;\n  analog I(p, n) <+ V(p, n) / r;\nendmodule\n";
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(source.string().c_str()), nullptr);
    PressF5();
    ASSERT_EQ(Jobs().size(), 1u);
    TSimStruct* job = Jobs().front();
    EXPECT_EQ(job->mnKind, 2u);
    ASSERT_TRUE(WaitFor([&] {
        return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
    }));
    EXPECT_EQ(job->meState.load(), SimStateFinished) << job->msStatusText.GetString() << "\n"
                                                     << ::testing::PrintToString(mpBoxes->mTexts);
}

class ShellStatusViewTest : public ShellEndToEndTest {};

// Each start brings the status view to the front; one the user has open stays open.
TEST_F(ShellStatusViewTest, AStartingJobShowsTheStatusViewAndNeverHidesIt) {
    ASSERT_TRUE(Start());
    const fs::path netlist = CopyExample("rc_transient.sp");
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(netlist.string().c_str()), nullptr);
    qedit::TEditDocument* document = Frame()->GetActiveEditDocument();
    ASSERT_NE(document, nullptr);
    CFrameWnd* status = Frame()->GetStatusView()->GetParentFrame();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The netlist's view in front, as when the user presses F5 in it.
        Frame()->MDIActivate(document->GetFirstView()->GetParentFrame());
        ASSERT_FALSE(Frame()->IsStatusViewActive());
        EXPECT_EQ(status->IsWindowVisible(), run == 2);
        PressF5();
        ASSERT_EQ(Jobs().size(), static_cast<std::size_t>(run));
        TSimStruct* job = Jobs().back();
        ASSERT_TRUE(WaitFor([&] {
            return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
        }));
        EXPECT_TRUE(status->IsWindowVisible());
        EXPECT_TRUE(Frame()->IsStatusViewActive());
    }
}

class ShellCloseTest : public ShellFixture {};

TEST_F(ShellCloseTest, AJobRunningAtCloseIsStoppedAfterTheQuestionAndAQueuedOneLeaves) {
    ASSERT_TRUE(Start());
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "EngineType", 1);
    const fs::path slow = mFolder / "slow.sp";
    {
        // A run that takes long enough to be stopped: the stand-in's own delay line.
        const std::string text = ReadFile(fs::path(VARKON_EXAMPLES_DIR) / "rc_transient.sp");
        const std::size_t lineEnd = text.find('\n') + 1;
        std::ofstream(slow) << text.substr(0, lineEnd) << "*#standin delay=600000\n"
                            << text.substr(lineEnd);
    }
    TSimManagerBar& bar = Frame()->GetSimManagerBar();
    TSimStruct* running = bar.AddSimulation(slow.string().c_str(), 0, 1, 2, "", false, false,
                                            mFolder.string().c_str(),
                                            (mFolder / "slow.log").string().c_str(), "", "");
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(WaitFor([&] { return running->meState.load() == SimStateRunning; }));
    ASSERT_TRUE(bar.SetJobState(running, SimStatePaused));
    mpApp->CWinApp::WriteProfileInt("SimulationOptions", "Concurrency", 1);
    TSimStruct* queued = bar.AddSimulation(slow.string().c_str(), 0, 1, 2, "", false, false,
                                           mFolder.string().c_str(),
                                           (mFolder / "queued.log").string().c_str(), "", "");
    ASSERT_NE(queued, nullptr);

    Close(true);
    ASSERT_EQ(mpBoxes->mTexts.size(), 1u);
    EXPECT_NE(mpBoxes->mTexts[0].find("not finished"), std::string::npos);
    ASSERT_TRUE(Start());
    const auto& jobs = Frame()->GetSimManagerBar().Queue().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const TeSimState state = (*jobs.begin())->meState.load();
    EXPECT_TRUE(state == SimStateStopped || state == SimStateFailed) << state;
}

} // namespace

namespace {

// A peer over HTTP: curl against the started shell's command server. The test's thread keeps its
// event loop running while curl waits, as the window serves the server's messages there.
class ShellServerTest : public ShellFixture {
protected:
    std::string Code(const QStringList& arguments) {
        return Curl(QStringList{"-o", "/dev/null", "-w", "%{http_code}"} + arguments);
    }
};

TEST_F(ShellServerTest, APeerPreparesStartsQueriesAndHasAFileShown) {
    if (!fs::exists("/usr/bin/curl")) GTEST_SKIP() << "no curl";
    ASSERT_TRUE(Start());
    ASSERT_NE(mpApp->GetServer(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return mpApp->GetServer()->IsServerListening(); }));
    const QString base = QString("http://127.0.0.1:%1/").arg(mpApp->GetServer()->GetServerPort());

    const std::string prepare = Curl({"-X", "POST", base + "?prepare"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(prepare, match, std::regex("<tr><td>id</td><td>(\\d+)</td>")))
        << prepare;
    const std::string id = match[1];
    const fs::path netlist = CopyExample("rc_transient.sp", "peer.sp");
    const fs::path log = mFolder / "peer" / "peer.log";
    const std::string body = "netlist=" + netlist.string() + "\nfile=" + log.string() + "\n";
    EXPECT_EQ(Code({"--data-binary", QString::fromStdString(body),
                    base + "?prepare&id=" + QString::fromStdString(id)}),
              "202");
    EXPECT_EQ(Code({base + "?start&id=" + QString::fromStdString(id)}), "202");

    TSimStruct* job = Frame()->GetSimManagerBar().FindSimulation(std::stoull(id));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mnOrigin, 1u);
    ASSERT_TRUE(WaitFor([&] {
        return job->meState.load() == SimStateFinished || job->meState.load() == SimStateFailed;
    }));
    EXPECT_EQ(job->meState.load(), SimStateFinished);
    const std::string status = Curl({base + "?status&id=" + QString::fromStdString(id)});
    EXPECT_NE(status.find("<tr><td>status</td><td>finished</td></tr>"), std::string::npos)
        << status;
    // A finished job can be neither stopped nor paused; a second start makes no second job.
    EXPECT_EQ(Code({base + "?stop&id=" + QString::fromStdString(id)}), "404");
    EXPECT_EQ(Code({base + "?pause&id=" + QString::fromStdString(id)}), "404");
    EXPECT_EQ(Frame()->GetSimManagerBar().Queue().Jobs().size(), 1u);

    // The peer has a file shown: it opens in the window.
    EXPECT_EQ(Code({"--data-binary", QString::fromStdString("file=" + netlist.string() + "\n"),
                    base + "?show"}),
              "202");
    std::vector<std::string> open;
    for (CDocTemplate* docTemplate : mpApp->GetOwnTemplates()) {
        POSITION pos = docTemplate->GetFirstDocPosition();
        while (pos)
            open.push_back(docTemplate->GetNextDoc(pos)->GetPathName().GetString());
    }
    EXPECT_NE(std::find(open.begin(), open.end(), netlist.string()), open.end())
        << ::testing::PrintToString(open);
}

} // namespace

namespace {

using namespace testshell;

class ShellShowTest : public ShellFixture {
protected:
    std::vector<CDocument*> OpenDocuments() {
        std::vector<CDocument*> open;
        for (CDocTemplate* docTemplate : mpApp->GetOwnTemplates())
            for (POSITION pos = docTemplate->GetFirstDocPosition(); pos;)
                open.push_back(docTemplate->GetNextDoc(pos));
        return open;
    }
    CDocument* DocumentOf(const fs::path& path) {
        for (CDocument* document : OpenDocuments())
            if (fs::path(document->GetPathName().GetString()) == path) return document;
        return nullptr;
    }
};

// Paths are compared as the file system compares them: another letter case names another file,
// whose editor (with its unsaved change) is left alone, and the failed open names its path; a
// link to the open file names the same file, whose editor is closed and opened from disk.
TEST_F(ShellShowTest, AShowRequestClosesOnlyAnEditorOfTheSameFile) {
    if (!fs::exists("/usr/bin/curl")) GTEST_SKIP() << "no curl";
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return mpApp->GetServer()->IsServerListening(); }));
    const QString show =
        QString("http://127.0.0.1:%1/?show").arg(mpApp->GetServer()->GetServerPort());
    fs::create_directories(mFolder / "dir");
    const fs::path file = mFolder / "dir" / "net.sp";
    std::ofstream(file) << "* on disk\nR1 1 0 1k\n.end\n";
    ASSERT_NE(mpApp->CWinApp::OpenDocumentFile(file.string().c_str()), nullptr);
    ASSERT_NE(DocumentOf(file), nullptr);
    DocumentOf(file)->SetModifiedFlag(TRUE);

    const fs::path other = mFolder / "Dir" / "Net.sp";
    Curl({"--data-binary", QString::fromStdString("file=" + other.string() + "\n"), show});
    ASSERT_TRUE(WaitFor([&] { return !mpBoxes->mTexts.empty(); }));
    EXPECT_NE(mpBoxes->mTexts.front().find(other.string()), std::string::npos)
        << mpBoxes->mTexts.front();
    ASSERT_NE(DocumentOf(file), nullptr) << "the editor of another file stays";
    EXPECT_TRUE(DocumentOf(file)->IsModified());

    const fs::path link = mFolder / "link.sp";
    fs::create_symlink(file, link);
    Curl({"--data-binary", QString::fromStdString("file=" + link.string() + "\n"), show});
    ASSERT_TRUE(
        WaitFor([&] { return DocumentOf(file) == nullptr || !DocumentOf(file)->IsModified(); }));
    EXPECT_EQ(DocumentOf(file), nullptr) << "the editor of the same file is closed";
    EXPECT_NE(DocumentOf(link), nullptr) << "and the file opened from disk";
    EXPECT_EQ(mpBoxes->mTexts.size(), 1u);
}

} // namespace
