// The bar's commands on a job's results, in a temporary folder: result paths, enabling, compare
// arguments, deleting results with the removal's refusals, and renaming with its undo.
#include "simulation/ManagerBarCommands.h"

#include "simulation/TSimStruct.h"
#include "tests/support/FifoGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace simulation;

// Reads the whole file as bytes, so a zero byte inside the database text does not cut the string
// short; a file that cannot be opened gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ManagerBarCommandsTest : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so each test gets its
    // own empty directory; a null return stops the setup before mDir is set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varkon-results-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        // Owner permissions are added back first so remove_all can enter and delete every folder,
        // even one a test left without them.
        fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(mDir);
    }
    // A finished job whose results are in <dir>/<folder>, with its database beside it.
    TSimStruct MakeResults(const std::string& folder, const std::string& database) {
        // Each job folder holds rc.log and data/w.bin. The database <folder>.qsim is written
        // beside the folder only when its text is non-empty, so an empty argument gives a job with
        // no database file.
        fs::create_directories(mDir / folder / "data");
        std::ofstream(mDir / folder / "rc.log") << "log";
        std::ofstream(mDir / folder / "data" / "w.bin") << "wave";
        if (!database.empty()) std::ofstream(mDir / (folder + ".qsim"), std::ios::binary) << database;
        TSimStruct job;
        // msDatabase is the results folder itself, not the .qsim file, and the stem rc of the
        // netlist names the result files; rc.out is set on the job but never created.
        job.msNetlist = "/w/rc.sp";
        job.msDatabase = (mDir / folder).string().c_str();
        job.msOutputFile = (mDir / folder / "rc.out").string().c_str();
        job.meState = SimStateFinished;
        return job;
    }
    fs::path mDir;
};

TEST_F(ManagerBarCommandsTest, ResultPathsFollowTheDatabaseFolderAndTheNetlistTitle) {
    // A result path is <folder>/rc plus the extension, with or without its leading dot: "log" and
    // ".log" both give .../run.v1/rc.log, "" and "." add nothing, and "tar.gz" is kept whole. The
    // database path appends .qsim to the entire folder name.
    TSimStruct job = MakeResults("run.v1", "");
    const std::string base = (mDir / "run.v1" / "rc").string();
    const struct {
        const char* extension;
        std::string path;
    } cases[] = {{"log", base + ".log"}, {".log", base + ".log"}, {"", base}, {".", base}, {"tar.gz", base + ".tar.gz"}};
    for (const auto& c : cases) EXPECT_EQ(std::string(GetResultFilePath(&job, c.extension).GetString()), c.path);
    // A null job yields an empty path instead of failing.
    EXPECT_TRUE(GetResultFilePath(nullptr, "log").IsEmpty());
    EXPECT_EQ(std::string(gGetResultDatabasePath(job).GetString()), (mDir / "run.v1.qsim").string())
        << "a dot in the folder name is no extension";
}

TEST_F(ManagerBarCommandsTest, EnablingFollowsTheSelectionAndTheFilesThere) {
    // Job a has a database file and a viewer request, b has neither, and queued has no files and
    // only its state set.
    TSimStruct a = MakeResults("a", "QSDB: a\\");
    TSimStruct b = MakeResults("b", "");
    TSimStruct queued;
    queued.meState = SimStateQueued;
    a.mnViewerRequested = 1;
    // Only an existing non-directory counts, so a results folder alone never passes a file check.
    const auto exists = [](const CString& path) {
        struct stat s {};
        return stat(path.GetString(), &s) == 0 && !S_ISDIR(s.st_mode);
    };
    // The selections repeat jobs on purpose: three holds b twice and four holds both a and b
    // twice, and the rows expect these duplicates to be accepted where the command takes several
    // jobs.
    const std::vector<const TSimStruct*> none, justA{&a}, justB{&b}, two{&a, &b}, three{&a, &b, &b},
        four{&a, &b, &b, &a}, justQueued{&queued};
    const struct {
        UINT id;
        const std::vector<const TSimStruct*>* selection;
        bool enabled;
    } cases[] = {
        {command::kViewWaveforms, &justA, true},     {command::kViewWaveforms, &justB, false}, // never asked, no database
        {command::kViewWaveforms, &two, false},      {command::kRemove, &none, false},
        {command::kRemove, &four, true},             {command::kDeleteResults, &justB, true},
        {command::kEmptyList, &none, true},          {command::kOpenLog, &justA, true},
        {command::kOpenLogButton, &justB, true},     {command::kOpenOperatingPoint, &justA, false},
        {command::kOpenLog, &two, false},            {command::kEmChecker, &justA, false},
        {command::kCompareLogs, &justA, false},      {command::kCompareLogs, &two, true},
        {command::kCompareCsv, &three, true},        {command::kCompareNetlists, &four, false},
        {command::kOpenOutputFolder, &justB, true},  {command::kRenameOutputFolder, &two, false},
        {command::kRunAgain, &justA, true},          {command::kRunAgain, &justQueued, false},
        {command::kStartQueued, &none, false},       {command::kDockingView, &none, true},
    };
    // Every row builds a fresh state from its selection and the exists check, so the predicate
    // decides what counts as a file; a failure prints the command id and the selection size.
    for (const auto& c : cases) {
        TCommandState state{*c.selection, exists};
        EXPECT_EQ(gIsCommandEnabled(c.id, state), c.enabled) << "command " << c.id << " with " << c.selection->size();
    }
    // Without the viewer's request the database alone does not enable the waveforms.
    a.mnViewerRequested = 0;
    EXPECT_FALSE(gIsCommandEnabled(command::kViewWaveforms, TCommandState{justA, exists}));
}

TEST_F(ManagerBarCommandsTest, CompareArgumentsQuoteEachFileInRowOrder) {
    TSimStruct a = MakeResults("a", ""), b = MakeResults("b", ""), c = MakeResults("c", "");
    const std::string base = mDir.string();
    // Kind 1 picks each job's rc.log and kind 6 its rc.csv; every path is wrapped in double
    // quotes, joined by single spaces and kept in the given order, so {&b, &a} lists b first.
    EXPECT_EQ(std::string(gCompareArguments(1, {&a, &b, &c}).GetString()),
              "\"" + base + "/a/rc.log\" \"" + base + "/b/rc.log\" \"" + base + "/c/rc.log\"");
    EXPECT_EQ(std::string(gCompareArguments(6, {&b, &a}).GetString()),
              "\"" + base + "/b/rc.csv\" \"" + base + "/a/rc.csv\"");
    // Only comparison commands map to a kind; any other command, such as kRemove, yields -1.
    EXPECT_EQ(gCompareKindOf(command::kCompareOperatingPoints), 3);
    EXPECT_EQ(gCompareKindOf(command::kRemove), -1);
}

TEST_F(ManagerBarCommandsTest, FolderRemovalRefusesRootsHomeAndEmptyPathsAndNeverFollowsLinks) {
    const char* home = std::getenv("HOME");
    // Each refused path is empty, names the root or resolves to it ("/tmp/.." climbs back to /),
    // plus HOME with a trailing slash when HOME is set; every refusal must also fill the error
    // text.
    std::vector<std::string> refused = {"", "/", "//", "/.", "/tmp/.."};
    if (home && *home) refused.push_back(std::string(home) + "/");
    for (const std::string& path : refused) {
        std::string error;
        EXPECT_FALSE(gRemoveFolderTree(path, &error)) << path;
        EXPECT_FALSE(error.empty());
    }
    // A link into a folder outside: the link goes, the folder and its files stay.
    fs::create_directories(mDir / "outside");
    std::ofstream(mDir / "outside" / "keep.txt") << "keep";
    fs::create_directories(mDir / "results");
    fs::create_directory_symlink(mDir / "outside", mDir / "results" / "link");
    EXPECT_TRUE(gRemoveFolderTree((mDir / "results").string()));
    EXPECT_FALSE(fs::exists(mDir / "results"));
    EXPECT_TRUE(fs::exists(mDir / "outside" / "keep.txt"));
    EXPECT_FALSE(gRemoveFolderTree((mDir / "results").string())) << "a missing folder is a failure";
}

TEST_F(ManagerBarCommandsTest, DeletingResultsTakesTheFolderAndTheDatabase) {
    // A database text makes run.qsim exist, so both the folder and the file beside it must go, and
    // success adds no message.
    TSimStruct job = MakeResults("run", "QSDB: run\\");
    std::vector<CStringU> messages;
    EXPECT_TRUE(gDeleteJobResultFiles(job, messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(mDir / "run"));
    EXPECT_FALSE(fs::exists(mDir / "run.qsim"));

    // A folder that cannot go: the message names it.
    TSimStruct gone = MakeResults("gone", "");
    // The folder is removed first so the delete fails. The same messages vector is reused, so a
    // size of exactly one shows the first call added nothing and this call added one message,
    // built from the prefix and msDatabase.
    fs::remove_all(mDir / "gone");
    EXPECT_FALSE(gDeleteJobResultFiles(gone, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CStringU("Can't execute: ") + CStringU(gone.msDatabase.GetString()));
}

TEST_F(ManagerBarCommandsTest, RenameMovesFolderAndDatabaseTogether) {
    using namespace std::string_literals; // the texts hold a zero byte
    // The database holds a zero byte and 20000 trailing bytes. Each exact "QSDB: run\" must become
    // "QSDB: final\", while "QSDB: runner\" stays, because the old name has to be followed
    // directly by the backslash.
    const std::string database = "head\0QSDB: run\\x QSDB: run\\y QSDB: runner\\"s + std::string(20000, 'z');
    TSimStruct job = MakeResults("run", database);
    // An empty returned text means success; the callback would answer yes if asked, and no folder
    // named final exists.
    EXPECT_TRUE(gRenameOutputFolder(job, "final", [] { return true; }).IsEmpty());
    EXPECT_FALSE(fs::exists(mDir / "run"));
    EXPECT_TRUE(fs::exists(mDir / "final" / "data" / "w.bin"));
    // Both job fields move to the new folder, and rc.out keeps its place inside it.
    EXPECT_EQ(std::string(job.msDatabase.GetString()), (mDir / "final").string());
    EXPECT_EQ(std::string(job.msOutputFile.GetString()), (mDir / "final" / "rc.out").string());
    EXPECT_FALSE(fs::exists(mDir / "run.qsim"));
    const std::string expected =
        "head\0QSDB: final\\x QSDB: final\\y QSDB: runner\\"s + std::string(20000, 'z');
    EXPECT_EQ(Read(mDir / "final.qsim"), expected) << "rewritten whole, past any zero byte";
}

TEST_F(ManagerBarCommandsTest, RenameRefusalsAndQuestions) {
    TSimStruct job = MakeResults("run", "QSDB: run\\");
    int asked = 0;
    // The same name, or an existing folder that the user keeps: nothing changes.
    EXPECT_TRUE(gRenameOutputFolder(job, "run", [&] { return ++asked, true; }).IsEmpty());
    MakeResults("taken", "");
    EXPECT_TRUE(gRenameOutputFolder(job, "taken", [&] { return ++asked, false; }).IsEmpty());
    // asked is 1: the same-name call never asked, and the existing-folder call asked once, and its
    // refusal left both folders and msDatabase untouched.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(mDir / "run"));
    EXPECT_TRUE(fs::exists(mDir / "taken" / "rc.log"));
    EXPECT_EQ(std::string(job.msDatabase.GetString()), (mDir / "run").string());
    // Each name is empty, a dot name, or holds a separator of either kind or a colon; each must
    // return an error text even though the callback would allow replacing.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "c:d"})
        EXPECT_FALSE(gRenameOutputFolder(job, bad, [] { return true; }).IsEmpty()) << bad;
    EXPECT_TRUE(fs::exists(mDir / "run"));
    // Replacing it: the other folder goes, this one takes its name.
    EXPECT_TRUE(gRenameOutputFolder(job, "taken", [] { return true; }).IsEmpty());
    EXPECT_TRUE(fs::exists(mDir / "taken" / "data"));
    // The database of run, rewritten to the name taken, now sits at taken.qsim; taken had no
    // database of its own.
    EXPECT_EQ(Read(mDir / "taken.qsim"), "QSDB: taken\\");
}

TEST_F(ManagerBarCommandsTest, ARenameThatFailsAfterTheFolderMovedIsUndoneWhole) {
    // The text holds the token with the old name, so there is content to rewrite before the file
    // move fails.
    const std::string database = "QSDB: run\\data";
    TSimStruct job = MakeResults("run", database);
    const CString oldDatabase = job.msDatabase;
    const CString oldOutput = job.msOutputFile;
    // A folder where the renamed database would go: the database cannot take that name.
    fs::create_directory(mDir / "final.qsim");
    const CStringU error = gRenameOutputFolder(job, "final", [] { return true; });
    // The error names the original run.qsim. The folder, the database bytes and both job fields
    // must all be as they were before the call, and final must not exist.
    EXPECT_EQ(error, CStringU("Cannot rename file ") + CStringU((mDir / "run.qsim").string().c_str()));
    EXPECT_TRUE(fs::exists(mDir / "run" / "data" / "w.bin"));
    EXPECT_FALSE(fs::exists(mDir / "final"));
    EXPECT_EQ(Read(mDir / "run.qsim"), database) << "the database's own bytes are back";
    EXPECT_EQ(job.msDatabase, oldDatabase);
    EXPECT_EQ(job.msOutputFile, oldOutput);
}

// A FIFO in the database's place is not read: the rename fails at once and is undone.
TEST_F(ManagerBarCommandsTest, AFifoForTheDatabaseIsRefusedAndTheRenameUndone) {
    TSimStruct job = MakeResults("run", "");
    const std::string fifo = (mDir / "run.qsim").string();
    // ASSERT ends the test if the FIFO cannot be made, so the later checks never run against a
    // plain file.
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    CStringU error;
    // The rename runs inside testsupport::gReturnsDespiteFifo, which must report true; error is
    // captured for the checks below.
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] { error = gRenameOutputFolder(job, "final", [] { return true; }); }));
    // The refusal is "Cannot modify file", unlike the "Cannot rename file" of a failed move, and
    // the folder must be back under its old name.
    EXPECT_EQ(error, CStringU("Cannot modify file ") + CStringU(fifo.c_str()));
    EXPECT_TRUE(fs::exists(mDir / "run" / "data" / "w.bin"));
    EXPECT_FALSE(fs::exists(mDir / "final"));
    EXPECT_EQ(std::string(job.msDatabase.GetString()), (mDir / "run").string());
}

} // namespace
