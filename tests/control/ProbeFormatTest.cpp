// The probe request's text and file: the bytes written, what a reader makes of them (also from
// other encodings and line ends), the allocation of request numbers by the files' ages, and the
// keys and fields that cannot travel.
#include "control/probe/Probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so a byte-order mark and CR bytes come back exactly as
// written. A path that cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies exactly GetLength bytes of the UTF-8 form, so the comparisons see every byte rather than
// stopping at the first zero.
std::string Utf8(const CStringU& text) {
    const CString bytes = text.ToUtf8();
    return std::string(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
}

// Gives the path TProbe uses for a request number, as a UTF-8 string that the filesystem calls and
// file streams can take.
std::string RequestPath(std::uint64_t number) {
    return Utf8(TProbe::GetRequestFilePath(number));
}

// The temporary stream creates or truncates the file and is closed at the end of this statement,
// so the bytes are on disk before the caller's next step reads them.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a file's last-write time to now + offset seconds.
void Age(const std::string& path, long offset, bool bAbsolute = false) {
    // utimes takes the access time first and the modification time second; both are set to the
    // same second.
    timeval times[2];
    // With bAbsolute the offset is read as seconds since the epoch: 0 is the epoch itself and
    // -86400 is one day before it.
    const long when = bAbsolute ? offset : static_cast<long>(time(nullptr)) + offset;
    times[0] = times[1] = timeval{when, 0};
    // An ASSERT inside this void helper returns only from the helper, so a failed utimes is
    // reported and the calling test goes on.
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class ProbeFormatTest : public ::testing::Test {
protected:
    // Removes request numbers 1 to 6, the ones these tests use. remove_all also takes the folders
    // and links some tests make there, and the error_code overload keeps absent paths from
    // throwing.
    void TearDown() override {
        for (std::uint64_t n = 1; n <= 6; ++n) {
            std::error_code ec;
            fs::remove_all(RequestPath(n), ec);
        }
    }
};

TEST_F(ProbeFormatTest, WriteGivesTheLinesInOrder) {
    struct TCase {
        const char* what;
        std::function<void(TProbe&)> fill;
        std::string text;
    };
    // Each expected text has seven lines in the order name, context, case marker, process marker,
    // target keyword, kind keyword and argument, followed by five lines per link item. An empty
    // argument still writes its blank seventh line.
    const TCase cases[] = {
        {"defaults", [](TProbe&) {},
         "<empty name>\n<empty context>\n<case>\n<allownewprocess>\ntargetunknown\nprobeunknown\n\n"},
        {"a run request",
         [](TProbe& p) {
             p.SetName(CStringU("/d/amp.sp"));
             p.SetContext(CStringU("/out"));
             p.SetCaseSensitive(false);
             p.DisallowNewProcess();
             p.SetTarget(ProbeTargetVarkon);
             p.SetKind(cnProbeRunSimulation);
             p.SetArgument(CStringU("run"));
         },
         "/d/amp.sp\n/out\n<nocase>\n<disallownewprocess>\ntargetvarkon\nproberunsimulation\nrun\n"},
        {"the odd keyword", [](TProbe& p) { p.SetKind(cnProbeWaveformDir); },
         "<empty name>\n<empty context>\n<case>\n<allownewprocess>\ntargetunknown\nprobewaveformoutputdir\n\n"},
        {"values outside the tables",
         [](TProbe& p) {
             // Values past the keyword tables write empty keyword lines, and the write still goes
             // through.
             p.SetTarget(static_cast<TeProbeTarget>(7));
             p.SetKind(static_cast<TeProbeType>(20));
         },
         "<empty name>\n<empty context>\n<case>\n<allownewprocess>\n\n\n\n"},
        {"link items by key, the later one of a key kept",
         [](TProbe& p) {
             // Items come out ordered by key (a, b, z), not in the order they were added. The
             // second 'a' replaces the first, and the unknown link type 9 writes an empty keyword
             // line.
             p.AddLinkItem(u'z', TclLink, CStringU("t1"), CStringU("t2"));
             p.AddLinkItem(u'a', FileLink, CStringU("old"), CStringU("old"));
             p.AddLinkItem(u'a', OndrelTraceLink, CStringU("x"), CStringU("y"));
             p.AddLinkItem(u'b', static_cast<TeProbeLinkType>(9), CStringU("p"), CStringU("q"));
         },
         "<empty name>\n<empty context>\n<case>\n<allownewprocess>\ntargetunknown\nprobeunknown\n\n"
         "linkitem\na\nondreltracelink\nx\ny\nlinkitem\nb\n\np\nq\nlinkitem\nz\ntcllink\nt1\nt2\n"},
    };
    for (const TCase& c : cases) {
        // Labels any failure inside the loop with the case's description.
        SCOPED_TRACE(c.what);
        TProbe probe;
        c.fill(probe);
        EXPECT_EQ(Utf8(probe.Write()), c.text);
    }
}

TEST_F(ProbeFormatTest, ParseReadsTokensAndDefaultsWhatIsMissing) {
    struct TCase {
        const char* what;
        const char* text;
        const char* name;
        const char* context;
        bool bCase;
        bool bAllowNew;
        TeProbeTarget target;
        TeProbeType kind;
        const char* argument;
        std::size_t links;
    };
    // Case sensitivity needs the exact <case> line, so a missing third line gives false. New
    // processes are refused only by an exact <disallownewprocess>. Keywords match only in lower
    // case. Empty lines and CRs are skipped, so an empty argument lets the next line take its
    // place. Link items are read for as long as each block starts with linkitem.
    const TCase cases[] = {
        {"empty markers", "<empty name>\n<empty context>\n<case>\n<allownewprocess>\ntargetwaveform\nprobeunknown\n/a\n",
         "", "", true, true, ProbeTargetWaveform, ProbeUnknown, "/a", 0},
        {"nocase, disallow", "n\nc\n<nocase>\n<disallownewprocess>\ntargetvarkon\nproberunsimulation\nrun\n", "n",
         "c", false, false, ProbeTargetVarkon, cnProbeRunSimulation, "run", 0},
        {"third line missing", "n\nc\n", "n", "c", false, true, ProbeTargetUnknown, ProbeUnknown, "", 0},
        {"another fourth line keeps new processes", "n\nc\n<case>\nwhatever\ntargetlayout\nprobenet\n", "n", "c",
         true, true, ProbeTargetLayout, ProbeNet, "", 0},
        {"keywords outside the tables", "n\nc\n<case>\n<allownewprocess>\nTargetVarkon\nprobe\n", "n", "c", true,
         true, ProbeTargetUnknown, ProbeUnknown, "", 0},
        {"runs of line ends and CR", "n\r\n\r\n\nc\r\n<case>\r\n<allownewprocess>\r\ntargetschematic\r\nprobeport\r\narg\r\n",
         "n", "c", true, true, ProbeTargetSchematic, ProbePort, "arg", 0},
        {"an empty argument lets linkitem stand as the argument",
         "n\nc\n<case>\n<allownewprocess>\ntargetnotify\nprobeview\n\nlinkitem\na\nfilelink\nx\ny\n", "n", "c", true,
         true, ProbeTargetNotify, ProbeView, "linkitem", 0},
        {"two items, an unknown link keyword",
         "n\nc\n<case>\n<allownewprocess>\ntargetnotify\nprobeview\narg\nlinkitem\na\nnolink\nx\ny\nlinkitem\nb\ntcllink\np\nq\n",
         "n", "c", true, true, ProbeTargetNotify, ProbeView, "arg", 2},
        {"a refused key loses only its item",
         "n\nc\n<case>\n<allownewprocess>\ntargetnotify\nprobeview\narg\nlinkitem\n\xC3\xA9\nfilelink\nx\ny\nlinkitem\nb\ntcllink\np\nq\n",
         "n", "c", true, true, ProbeTargetNotify, ProbeView, "arg", 1},
        {"other text ends the items",
         "n\nc\n<case>\n<allownewprocess>\ntargetnotify\nprobeview\narg\nlinkitem\na\nfilelink\nx\ny\nmore\nlinkitem\nb\nfilelink\np\nq\n",
         "n", "c", true, true, ProbeTargetNotify, ProbeView, "arg", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TProbe probe;
        // Parse gets text decoded from UTF-8, so the non-ASCII key in the refused-key case arrives
        // as one character above 127 and is turned down.
        probe.Parse(CStringU().FromUtf8(c.text));
        EXPECT_EQ(Utf8(probe.GetName()), c.name);
        EXPECT_EQ(Utf8(probe.GetContext()), c.context);
        EXPECT_EQ(probe.IsCaseSensitive(), c.bCase);
        EXPECT_EQ(probe.AllowsNewProcess(), c.bAllowNew);
        EXPECT_EQ(probe.GetTarget(), c.target);
        EXPECT_EQ(probe.GetKind(), c.kind);
        EXPECT_EQ(Utf8(probe.GetArgument()), c.argument);
        EXPECT_EQ(probe.GetLinkItems().size(), c.links);
    }
    // Reads case 7 again through the plain constructor, which is enough for its ASCII text, to
    // look into its items. The unknown keyword nolink leaves key a with FileLink.
    TProbe linked;
    linked.Parse(CStringU(cases[7].text));
    ASSERT_EQ(linked.GetLinkItems().count(u'a'), 1u);
    EXPECT_EQ(linked.GetLinkItems().at(u'a').meKind, FileLink);
    EXPECT_EQ(linked.GetLinkItems().at(u'b').meKind, TclLink);
    EXPECT_EQ(Utf8(linked.GetLinkItems().at(u'b').msText2), "q");
}

TEST_F(ProbeFormatTest, TheDefaultViewerRequestFileHasTheseBytesAndReadsBack) {
    TProbe probe;
    probe.SetTarget(ProbeTargetWaveform);
    probe.SetArgument(CStringU("/tmp/TProbe1A.tmp"));
    // TearDown left no request files, so the first free number, 1, is taken.
    const std::uint64_t number = probe.WriteRequestFile();
    ASSERT_EQ(number, 1u);
    const std::string path = RequestPath(number);
    // The file starts with the UTF-8 byte-order mark and uses LF line ends. The empty name and
    // context are written as their markers.
    EXPECT_EQ(Bytes(path), "\xEF\xBB\xBF<empty name>\n<empty context>\n<case>\n<allownewprocess>\n"
                           "targetwaveform\nprobeunknown\n/tmp/TProbe1A.tmp\n");
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // Only the owner may read and write the request file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(probe.GetRequestNumber(), TProbe::kNoRequest) << "sending keeps the record's number";

    // Constructing with a number reads that request file back.
    TProbe read(number);
    EXPECT_TRUE(read.IsLoaded());
    EXPECT_EQ(read.GetRequestNumber(), number);
    EXPECT_EQ(read.GetTarget(), ProbeTargetWaveform);
    EXPECT_EQ(Utf8(read.GetName()), "");
    EXPECT_EQ(Utf8(read.GetArgument()), "/tmp/TProbe1A.tmp");
    EXPECT_TRUE(fs::exists(path)) << "the reader leaves the file to the receiver";
}

TEST_F(ProbeFormatTest, OtherEncodingsAndLineEndsReadTheSame) {
    const std::string lines[] = {"/d/r\xC3\xA9sistor.sp", "/out", "<nocase>", "<allownewprocess>", "targetvarkon",
                                 "proberunsimulation", "run"};
    std::string lf, crlf;
    for (const std::string& line : lines) {
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    // Holds the CR LF text as UTF-16 code units. The loop below lays each unit out as two bytes
    // behind the matching byte-order mark, low byte first for little-endian.
    const std::u16string wide = CStringU().FromUtf8(crlf.c_str()).ToStdWString();
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (char16_t c : wide) {
        utf16le += static_cast<char>(c & 0xFF);
        utf16le += static_cast<char>(c >> 8);
        utf16be += static_cast<char>(c >> 8);
        utf16be += static_cast<char>(c & 0xFF);
    }
    struct TCase {
        const char* what;
        std::string bytes;
        bool bLoaded;
    };
    // An empty file and a file holding only the mark count as not loaded. A file of only line ends
    // loads, with every field at its default.
    const TCase cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + lf, true},
        {"CR LF", crlf, true},
        {"UTF-16 little-endian", utf16le, true},
        {"UTF-16 big-endian", utf16be, true},
        {"empty", "", false},
        {"only the mark", "\xEF\xBB\xBF", false},
        {"only empty lines", "\n\r\n\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites request 3 and then reads it back.
        WriteFile(RequestPath(3), c.bytes);
        TProbe read(3);
        EXPECT_EQ(read.IsLoaded(), c.bLoaded);
        // The size guard skips the field checks for the short cases, for example the four bytes of
        // the only-empty-lines case.
        if (c.bLoaded && c.bytes.size() > 10) {
            EXPECT_EQ(Utf8(read.GetName()), lines[0]);
            EXPECT_FALSE(read.IsCaseSensitive());
            EXPECT_EQ(read.GetKind(), cnProbeRunSimulation);
            EXPECT_EQ(Utf8(read.GetArgument()), "run");
        }
    }
    // The reader accepts only a regular file. Nothing at 4, a folder at 4, and a link at 6
    // pointing to the valid file 5 all stay unloaded.
    EXPECT_FALSE(TProbe(4).IsLoaded()) << "no file";
    fs::create_directory(RequestPath(4));
    EXPECT_FALSE(TProbe(4).IsLoaded()) << "a folder";
    WriteFile(RequestPath(5), "\xEF\xBB\xBF" + lf);
    fs::create_symlink(RequestPath(5), RequestPath(6));
    EXPECT_FALSE(TProbe(6).IsLoaded()) << "a link";
}

TEST_F(ProbeFormatTest, NumbersAreTakenByTheAgeOfTheFilesFound) {
    struct TCase {
        const char* what;
        long offset;      // seconds from now, or an absolute time
        bool bAbsolute;
        std::uint64_t expected;
        bool bOldKept;
    };
    // A file found at number 1 keeps its number while it is at most 300 seconds old, dated in the
    // future, or dated before the epoch; the new request then takes 2. A file older than 300
    // seconds, or dated exactly at the epoch, is overwritten and 1 is reused.
    const TCase cases[] = {
        {"written a minute ago", -60, false, 2, true},
        {"just within the limit", -290, false, 2, true},
        {"older than 300 seconds", -301, false, 1, false},
        {"dated in the future", 3600, false, 2, true},
        {"dated 1970 exactly", 0, true, 1, false},
        {"dated before 1970", -86400, true, 2, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(RequestPath(1), "old");
        Age(RequestPath(1), c.offset, c.bAbsolute);
        TProbe probe;
        const std::uint64_t number = probe.WriteRequestFile();
        EXPECT_EQ(number, c.expected);
        // Number 1 still holding the bytes old shows that the file was left alone.
        EXPECT_EQ(Bytes(RequestPath(1)) == "old", c.bOldKept);
        // Removing both numbers gives every case the same starting point.
        fs::remove(RequestPath(1));
        fs::remove(RequestPath(2));
    }
    // What is not a regular file keeps its number and is left alone.
    fs::create_directory(RequestPath(1));
    // A dangling link still holds its number.
    fs::create_symlink("/nonexistent-target", RequestPath(2));
    TProbe probe;
    EXPECT_EQ(probe.WriteRequestFile(), 3u);
    EXPECT_TRUE(fs::is_directory(RequestPath(1)));
    EXPECT_TRUE(fs::is_symlink(RequestPath(2)));
    // Once 3 is free again it is handed out again, because 1 and 2 are still taken.
    fs::remove(RequestPath(3));
    EXPECT_EQ(probe.WriteRequestFile(), 3u);
}

TEST_F(ProbeFormatTest, KeysAndFieldsThatCannotTravelAreRefused) {
    struct TKey {
        char16_t key;
        bool bAccepted;
    };
    // Only keys 1 to 127 are accepted. Zero, CR, LF and anything from 128 up are refused, and a
    // refused key adds no item.
    const TKey keys[] = {{0, false}, {u'\r', false}, {u'\n', false}, {128, false}, {0x4E00, false},
                         {1, true},  {u'a', true},   {127, true}};
    for (const TKey& k : keys) {
        SCOPED_TRACE(static_cast<int>(k.key));
        TProbe probe;
        EXPECT_EQ(probe.AddLinkItem(k.key, FileLink, CStringU("x"), CStringU("y")), k.bAccepted);
        EXPECT_EQ(probe.GetLinkItems().size(), k.bAccepted ? 1u : 0u);
    }

    // Each fill puts a CR or LF inside one field, which would split that field across lines of the
    // file.
    const std::function<void(TProbe&)> fills[] = {
        [](TProbe& p) { p.SetName(CStringU("a\nb")); },
        [](TProbe& p) { p.SetContext(CStringU("a\rb")); },
        [](TProbe& p) { p.SetArgument(CStringU("run\n")); },
        [](TProbe& p) { p.AddLinkItem(u'k', FileLink, CStringU("ok"), CStringU("x\r\ny")); },
    };
    for (const auto& fill : fills) {
        TProbe probe;
        fill(probe);
        // WriteRequestFile reports 0 for such a probe, Send reports false, and no file appears at
        // number 1.
        EXPECT_EQ(probe.WriteRequestFile(), 0u);
        EXPECT_FALSE(probe.Send(nullptr, nullptr, nullptr));
        EXPECT_FALSE(fs::exists(RequestPath(1))) << "no file";
    }
}

TEST_F(ProbeFormatTest, TheArgumentTextGoesIntoAFileOfItsOwn) {
    TProbe probe;
    // An empty text leaves the argument as it was.
    probe.SetArgumentText(CStringU());
    EXPECT_EQ(Utf8(probe.GetArgument()), "") << "an empty text changes nothing";
    // A non-empty text is written to a new file. That file's absolute path, whose name starts with
    // TPr, becomes the argument.
    probe.SetArgumentText(CStringU().FromUtf8("-d chart\nline 2 \xC3\xA9"));
    const std::string path = Utf8(probe.GetArgument());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename().string().rfind("TPr", 0), 0u) << path;
    // The file holds exactly the UTF-8 bytes given, unlike request files, which start with a mark.
    EXPECT_EQ(Bytes(path), "-d chart\nline 2 \xC3\xA9") << "no mark, no line end added";
    // TearDown removes only numbered request files, so this file is removed here.
    fs::remove(path);
}

} // namespace
