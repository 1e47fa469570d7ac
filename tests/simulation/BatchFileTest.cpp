/*
 * Tests how batch files are read and written. Each line of a batch file names an input netlist, an
 * optional header and an optional output, separated by commas and resolved against the batch
 * file's folder or a results root. The fixture fills a temporary folder with sample netlists and
 * installs a fake application as the app services. Each test uses a TMessageBoxRecorder to capture
 * the reader's and writer's messages and to supply queued answers that decide whether reading goes
 * on. ReadBatch wraps gReadBatchFile, and Texts flattens the entries to plain strings for
 * comparison.
 */
#include "simulation/BatchFile.h"

#include "FakeShell.h"
#include "tests/platform/FrameworkTestSupport.h"
#include "tests/support/TempFolder.h"

#include "foundation/TTextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simulation::TBatchEntry;

// Reads the whole file in binary mode, so the round-trip test sees the "\r\n" line ends exactly as
// written.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first so a case can put a file anywhere under the temporary folder;
// binary mode writes "\r\n" and NUL bytes unchanged.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class BatchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        // An empty path means no temporary folder was made, and every path P builds would then be
        // relative.
        ASSERT_FALSE(mFolder.Path().empty());
        // TearDown sets this back to null so no later test reaches this fixture's mApp after it is
        // destroyed.
        simulation::gSetAppServices(&mApp);
        // These are the files the batch lines name: the header beside the netlists, a second
        // folder reached through "../" or absolute paths, and a name with quotes that must not act
        // as delimiters.
        for (const char* name : {"nets/a.sp", "nets/b.cir", "nets/sub/c.sp", "nets/h.inc", "other/d.sp", "other/h2.inc",
                                 "nets/say \"hi\".sp"})
            Write(mFolder / name, "* netlist\n");
    }
    void TearDown() override { simulation::gSetAppServices(nullptr); }

    // completed receives gReadBatchFile's result, which is false when an answer of No stopped the
    // reading; the entries read before the stop are still returned.
    std::vector<TBatchEntry> ReadBatch(const std::string& path, const std::string& root, bool* completed = nullptr) {
        std::vector<TBatchEntry> entries;
        const bool done = simulation::gReadBatchFile(path.c_str(), root.c_str(), entries);
        if (completed) *completed = done;
        return entries;
    }
    std::string P(const std::string& name) const { return mFolder / name; }

    testsupport::TTempFolder mFolder;
    testsupport::TFakeApp mApp;
};

// Plain strings, so a failed EXPECT_EQ prints readable text.
struct TEntryText {
    std::string input, header, output;
};

std::vector<TEntryText> Texts(const std::vector<TBatchEntry>& entries) {
    std::vector<TEntryText> texts;
    for (const TBatchEntry& e : entries) texts.push_back({e.input.GetString(), e.header.GetString(), e.output.GetString()});
    return texts;
}

TEST_F(BatchFileTest, LinesSplitTrimAndResolve) {
    const std::string root = P("results");
    struct TCase {
        const char* line;
        bool withRoot;
        TEntryText expected; // with the folder's path in place of "@"
    } cases[] = {
        {"a.sp", false, {"@/nets/a.sp", "", ""}},
        {"  a.sp ,  h.inc  ", false, {"@/nets/a.sp", "@/nets/h.inc", ""}},
        {"a.sp,", false, {"@/nets/a.sp", "", ""}},                           // trailing comma: empty header
        {"a.sp,,out1", false, {"@/nets/a.sp", "", "@/nets/out1"}},           // output against the batch folder
        {"a.sp,,out1", true, {"@/nets/a.sp", "", "@/results/out1"}},         // output against the root
        {"a.sp,h.inc, x , y", false, {"@/nets/a.sp", "@/nets/h.inc", "@/nets/x , y"}}, // the output keeps commas
        {"sub/c.sp", true, {"@/nets/sub/c.sp", "", "@/results/sub/c"}},     // no output: root, folder, title
        {"sub/c.sp", false, {"@/nets/sub/c.sp", "", ""}},
        {"@/other/d.sp,@/other/h2.inc", true, {"@/other/d.sp", "@/other/h2.inc", ""}}, // absolute: no output made
        {"../other/d.sp", false, {"@/other/d.sp", "", ""}},
        {"@/other/d.sp,,/abs/out", true, {"@/other/d.sp", "", "/abs/out"}},
        {"say \"hi\".sp,,\"q\"", false, {"@/nets/say \"hi\".sp", "", "@/nets/\"q\""}}, // quotes are plain characters
    };
    // Puts the temporary folder's absolute path in place of each '@', so the cases can be written
    // without knowing where the folder is.
    auto expand = [this](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, mFolder.Path());
        return text;
    };
    // Each case is a one-line batch file in nets/, so relative names resolve against nets/; for
    // example, "a.sp,,out1" gives @/nets/out1 without a root and @/results/out1 with one.
    for (const TCase& c : cases) {
        test::TMessageBoxRecorder boxes;
        const std::string batch = P("nets/batch.csv");
        Write(batch, expand(c.line) + "\n");
        const auto texts = Texts(ReadBatch(batch, c.withRoot ? root : ""));
        ASSERT_EQ(texts.size(), 1u) << c.line;
        EXPECT_EQ(texts[0].input, expand(c.expected.input)) << c.line;
        EXPECT_EQ(texts[0].header, expand(c.expected.header)) << c.line;
        EXPECT_EQ(texts[0].output, expand(c.expected.output)) << c.line;
        // A valid line must raise no question; the first message is printed to show what went
        // wrong.
        EXPECT_TRUE(boxes.mTexts.empty()) << c.line << ": " << (boxes.mTexts.empty() ? "" : boxes.mTexts[0]);
    }
}

TEST_F(BatchFileTest, CommentsAndEmptyLinesCountForLineNumbersInEitherLineEnd) {
    for (const char* end : {"\n", "\r\n"}) {
        std::string text = std::string("\xEF\xBB\xBF# a comment") + end + "* spice comment" + end + end + "   " + end +
                           "a.sp" + end + "missing.sp" + end + "b.cir" + end;
        Write(P("nets/batch.csv"), text);
        test::TMessageBoxRecorder boxes;
        // One Yes for the single question, about missing.sp, so the reading goes on to b.cir.
        boxes.Answer(IDYES);
        const auto texts = Texts(ReadBatch(P("nets/batch.csv"), ""));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].input, P("nets/a.sp")); // the byte-order mark is not part of a name
        EXPECT_EQ(texts[1].input, P("nets/b.cir"));
        ASSERT_EQ(boxes.mTexts.size(), 1u);
        EXPECT_EQ(boxes.mTexts[0], "Error at line 6.\nInput file \"" + P("nets/missing.sp") +
                                       "\" does not exist.\nContinue reading batch file?");
        EXPECT_EQ(boxes.mTypes[0], UINT(MB_YESNO | MB_ICONQUESTION));
    }
}

TEST_F(BatchFileTest, MissingFilesAnsweredYesSkipTheLineAndNoStops) {
    Write(P("nets/batch.csv"), "a.sp\nmissing.sp,h.inc\nb.cir,nohead.inc\nsub/c.sp\nnets\n,h.inc\nother.sp\n");
    {
        // Yes to every question: the lines with a missing file are left out, reading goes on.
        test::TMessageBoxRecorder boxes;
        // Only four answers are queued but five questions come and the reading still completes, so
        // the recorder's answer beyond its queue lets the reading go on.
        for (int i = 0; i < 4; ++i) boxes.Answer(IDYES);
        bool completed = false;
        const auto texts = Texts(ReadBatch(P("nets/batch.csv"), "", &completed));
        EXPECT_TRUE(completed);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].input, P("nets/a.sp"));
        EXPECT_EQ(texts[1].input, P("nets/sub/c.sp"));
        ASSERT_EQ(boxes.mTexts.size(), 5u);
        EXPECT_NE(boxes.mTexts[0].find("line 2.\nInput file"), std::string::npos);
        EXPECT_NE(boxes.mTexts[1].find("line 3.\nHeader file \"" + P("nets/nohead.inc")), std::string::npos);
        EXPECT_NE(boxes.mTexts[2].find("line 5.\nInput file \"" + P("nets/nets")), std::string::npos); // a folder
        EXPECT_NE(boxes.mTexts[3].find("line 6.\nInput file \"\""), std::string::npos); // an empty input
        EXPECT_NE(boxes.mTexts[4].find("line 7.\nInput file"), std::string::npos);
    }
    {
        // No at the header question: what was read stays, the rest is ignored.
        test::TMessageBoxRecorder boxes;
        boxes.Answer(IDYES);
        boxes.Answer(IDNO);
        bool completed = true;
        const auto texts = Texts(ReadBatch(P("nets/batch.csv"), "", &completed));
        EXPECT_FALSE(completed);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].input, P("nets/a.sp"));
        EXPECT_EQ(boxes.mTexts.size(), 2u);
    }
}

// rfind(text, 0) == 0 checks that the message starts with that text; the file name is followed by
// a line break and then further text.
TEST_F(BatchFileTest, AFileThatCannotBeOpenedOrReadIsReported) {
    test::TMessageBoxRecorder boxes;
    EXPECT_TRUE(ReadBatch(P("nets/none.csv"), "").empty());
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_EQ(boxes.mTexts[0].rfind("Cannot open input text file \"" + P("nets/none.csv") + "\"\n", 0), 0u)
        << boxes.mTexts[0];
    EXPECT_EQ(boxes.mTypes[0], UINT(MB_OK | MB_ICONERROR));

    // A line beyond the text file's limit ends the reading with the open message.
    gSetTextFileLineLimitForTesting(64);
    Write(P("nets/long.csv"), "a.sp\n" + std::string(200, 'x') + "\nb.cir\n");
    const auto texts = Texts(ReadBatch(P("nets/long.csv"), ""));
    // The limit is reset before the assertions so a failing ASSERT cannot leave it in place for
    // later tests.
    gSetTextFileLineLimitForTesting(0);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(boxes.mTexts.size(), 2u);
    EXPECT_EQ(boxes.mTexts[1].rfind("Cannot open input text file", 0), 0u);
}

TEST_F(BatchFileTest, DamagedFilesNeverCrashTheReader) {
    // Random bytes, commas, line ends, NULs and broken UTF-8: each line either reads or is asked
    // about; the answers alternate so that both roads are taken.
    std::mt19937 random(18);
    // The explicit length of 17 takes the literal's bytes exactly; the NUL is appended on its own
    // because a C string would end there.
    const std::string alphabet = std::string("a.sp,/\\ \t#*\r\n\x80\xC3\xFF\xFE", 17) + std::string(1, '\0') + "h.inc";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        Write(P("nets/fuzz.csv"), bytes);
        test::TMessageBoxRecorder boxes;
        // Every seventh answer is No (at i = 6, 13, ...) and the others are Yes; 400 answers are
        // enough for the most lines a file of under 400 bytes can hold.
        for (int i = 0; i < 400; ++i) boxes.Answer(i % 7 == 6 ? IDNO : IDYES);
        // Odd rounds read with a results root and even rounds without one, so both ways of
        // resolving the output are exercised.
        const auto entries = ReadBatch(P("nets/fuzz.csv"), round % 2 ? P("results") : "");
        // Beyond not crashing, the check is that every entry kept names an existing input file.
        for (const TBatchEntry& e : entries) EXPECT_TRUE(simulation::gIsExistingFile(e.input)) << e.input.GetString();
    }
}

TEST_F(BatchFileTest, SavedQueuesReadBackWithTheSameOutputFolders) {
    // The batch file, the netlists and the results root under different parents; bare output
    // names, relative and absolute outputs, with and without a header.
    const std::vector<TBatchEntry> queue = {
        {P("nets/a.sp").c_str(), "", "run1"},
        {P("nets/sub/c.sp").c_str(), P("nets/h.inc").c_str(), "run2"},
        {P("other/d.sp").c_str(), "", P("elsewhere/out").c_str()},
        {P("nets/b.cir").c_str(), P("other/h2.inc").c_str(), ""},
        {P("nets/a.sp").c_str(), "", "x, with comma"},
        {P("nets/say \"hi\".sp").c_str(), "", "\"quoted\""},
    };
    // Each root is paired with a batch file either in a deeper folder than the netlists or beside
    // them, so written paths must survive both relative placements.
    for (const char* root : {"", "results"}) {
        const std::string rootPath = *root ? P(root) : "";
        for (const char* batchName : {"batches/deep/q.csv", "nets/q.csv"}) {
            test::TMessageBoxRecorder boxes;
            const std::string batch = P(batchName);
            fs::create_directories(fs::path(batch).parent_path());
            // The folder is made beforehand because the writer does not create missing folders, as
            // the last test shows.
            ASSERT_TRUE(simulation::gWriteBatchFile(batch.c_str(), queue, rootPath.c_str()));
            const std::string bytes = Read(batch);
            // The first '\n' must come right after a '\r'; if the file has no "\r\n" at all, find
            // returns npos, npos + 1 wraps to 0, and the check fails.
            EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << bytes;
            std::size_t lines = 0;
            // Counts "\r\n" pairs: one line per entry, with no title line and no extra line.
            for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
            EXPECT_EQ(lines, queue.size());
            // The last line also ends with a line end.
            EXPECT_EQ(bytes.size(), bytes.find_last_of('\n') + 1);

            const auto back = ReadBatch(batch, rootPath);
            ASSERT_EQ(back.size(), queue.size()) << bytes;
            for (std::size_t i = 0; i < queue.size(); ++i) {
                EXPECT_EQ(std::string(back[i].input), std::string(queue[i].input)) << bytes;
                EXPECT_EQ(std::string(back[i].header), std::string(queue[i].header)) << bytes;
                // An empty output with no root reads back empty; with a root, the reader derives
                // an output, so that case is not compared literally.
                if (queue[i].output.IsEmpty() && rootPath.empty()) {
                    EXPECT_TRUE(back[i].output.IsEmpty());
                } else if (!queue[i].output.IsEmpty()) {
                    // The output may be written in another form, such as relative to the batch
                    // file, so only the folder each entry finally resolves to is compared.
                    EXPECT_EQ(std::string(simulation::gEffectiveOutputFolder(back[i], rootPath.c_str())),
                              std::string(simulation::gEffectiveOutputFolder(queue[i], rootPath.c_str())))
                        << "root '" << root << "' " << batchName << "\n" << bytes;
                }
            }
            EXPECT_TRUE(boxes.mTexts.empty());
        }
    }
}

// A comma in an input or header name cannot be written, because commas separate the fields; only
// the output keeps its commas, as the first test shows.
TEST_F(BatchFileTest, ACommaInAnInputOrHeaderRefusesTheSaveAndKeepsTheOldFile) {
    Write(P("q.csv"), "old contents\r\n");
    const std::vector<std::vector<TBatchEntry>> queues = {
        {{P("nets/a.sp").c_str(), "", ""}, {P("nets/x,y.sp").c_str(), "", ""}},
        {{P("nets/a.sp").c_str(), P("nets/h,1.inc").c_str(), "out"}},
    };
    for (const auto& queue : queues) {
        test::TMessageBoxRecorder boxes;
        EXPECT_FALSE(simulation::gWriteBatchFile(P("q.csv").c_str(), queue, ""));
        ASSERT_EQ(boxes.mTexts.size(), 1u);
        // Entries are counted from 1: the comma is in the second entry of the first queue and the
        // first entry of the second.
        EXPECT_NE(boxes.mTexts[0].find(queue.size() == 2 ? "entry 2" : "entry 1"), std::string::npos) << boxes.mTexts[0];
        EXPECT_NE(boxes.mTexts[0].find(","), std::string::npos);
        // The file is unchanged, so the refusal comes before anything is written.
        EXPECT_EQ(Read(P("q.csv")), "old contents\r\n");
    }
}

TEST_F(BatchFileTest, AFileThatCannotBeMadeIsReportedAndNothingIsLeft) {
    test::TMessageBoxRecorder boxes;
    const std::vector<TBatchEntry> queue = {{P("nets/a.sp").c_str(), "", ""}};
    EXPECT_FALSE(simulation::gWriteBatchFile(P("no/such/folder/q.csv").c_str(), queue, ""));
    ASSERT_EQ(boxes.mTexts.size(), 1u);
    EXPECT_EQ(boxes.mTexts[0].rfind("Cannot open output text file \"" + P("no/such/folder/q.csv") + "\"\n", 0), 0u)
        << boxes.mTexts[0];
    // The failure leaves no folder behind, not even the first level of the path.
    EXPECT_FALSE(fs::exists(P("no")));
}

} // namespace
