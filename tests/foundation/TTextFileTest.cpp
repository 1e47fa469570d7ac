/*
 * Tests TTextFile against real files in a temporary folder and against in-memory strings. It
 * covers writing every encoding and reading it back, detecting the encoding from a mark or zero
 * bytes, line splitting, error messages, FIFOs and devices, the line-length limit, and odd UTF-16
 * tails. Files are either written through TTextFile and checked as raw bytes with ReadBytes, or
 * written raw with WriteBytes and read back line by line through Lines. Writers sit in scoped
 * blocks so they are closed before reading, since output stays buffered until a flush or
 * destruction. The test line limit is process-wide and is set and cleared by a guard object.
 */
#include "foundation/TTextFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::Hex;
using testsupport::TTempFolder;

namespace {

// Binary mode, so the bytes come back exactly as stored, with no newline translation.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Calls ReadLine until it returns false and converts each line to UTF-8 for comparison.
std::vector<std::string> Lines(TTextFile& file) {
    std::vector<std::string> lines;
    CStringU line;
    while (file.ReadLine(line)) lines.push_back(line.ToUtf8().GetString());
    return lines;
}

class TextFile : public ::testing::Test {
protected:
    // mFolder / name gives the full path as a std::string; At wraps it for TTextFile.
    CStringU At(const std::string& name) const { return CStringU(mFolder / name); }
    TTempFolder mFolder;
};

struct TEncodingCase {
    TeTextEncoding encoding;
    const char* bytes; // of "x\ny"
};

TEST_F(TextFile, WritesEveryEncodingAndReadsItBack) {
    // Each encoding writes the newline as CR LF, in code units of its own width and byte order.
    // The Bom variants put their mark first.
    const TEncodingCase cases[] = {
        {TextEncodingAnsi, "78 0D 0A 79"},
        {TextEncodingUtf8, "78 0D 0A 79"},
        {TextEncodingUtf16LE, "78 00 0D 00 0A 00 79 00"},
        {TextEncodingUtf16BE, "00 78 00 0D 00 0A 00 79"},
        {TextEncodingUtf8Bom, "EF BB BF 78 0D 0A 79"},
        {TextEncodingUtf16LEBom, "FF FE 78 00 0D 00 0A 00 79 00"},
        {TextEncodingUtf16BEBom, "FE FF 00 78 00 0D 00 0A 00 79"},
    };
    for (const TEncodingCase& c : cases) {
        const std::string name = "enc" + std::to_string(c.encoding) + ".txt";
        {
            TTextFile file(At(name), c.encoding);
            ASSERT_TRUE(file.IsOpen()) << file.GetErrorText().GetText();
            EXPECT_TRUE(file.WriteString(CStringU("x\ny")));
            // After one newline has been written, the line number is 2.
            EXPECT_EQ(file.GetLineNumber(), 2u);
            EXPECT_TRUE(file.FlushBuffer());
        }
        const std::string bytes = ReadBytes(mFolder / name);
        EXPECT_EQ(Hex(bytes.data(), bytes.size()), c.bytes) << c.encoding;
        // Encoding 0 makes the reader detect the encoding from the content.
        TTextFile reader(At(name), 0u);
        ASSERT_TRUE(reader.IsOpen());
        // Files without a mark and without a zero byte read as the default (ANSI).
        if (c.encoding != TextEncodingUtf8) {
            EXPECT_EQ(reader.GetEncoding(), c.encoding);
        }
        EXPECT_EQ(Lines(reader), (std::vector<std::string>{"x", "y"})) << c.encoding;
    }
}

TEST_F(TextFile, NonAsciiTextInEveryEncoding) {
    const CStringU text(u"\u00E9t\u00E9 \u65E5\u672C \U0001F600\n2nd");
    for (TeTextEncoding e : {TextEncodingUtf8, TextEncodingUtf8Bom, TextEncodingUtf16LEBom, TextEncodingUtf16BEBom}) {
        const CStringU path = At("u" + std::to_string(e));
        {
            TTextFile file(path, e);
            ASSERT_TRUE(file.WriteString(text));
        }
        TTextFile reader;
        ASSERT_TRUE(reader.Open(path, e, CFile::modeRead));
        CStringU line;
        ASSERT_TRUE(reader.ReadLine(line));
        // The emoji is a surrogate pair in UTF-16 and four bytes in UTF-8, so this checks that
        // characters outside the basic plane survive each encoding.
        EXPECT_EQ(line.ToStdWString(), u"\u00E9t\u00E9 \u65E5\u672C \U0001F600") << e;
        ASSERT_TRUE(reader.ReadLine(line));
        EXPECT_STREQ(line.GetText(), "2nd");
        EXPECT_FALSE(reader.ReadLine(line));
    }
}

TEST_F(TextFile, DetectsEncodingsAndHidesTheMark) {
    struct TCase {
        const char* bytes;
        TeTextEncoding detected;
    } cases[] = {{"EF BB BF 61", TextEncodingUtf8Bom}, {"41 00 42 00", TextEncodingUtf16LE},
                 {"00 41 00 42", TextEncodingUtf16BE}, {"41", TextEncodingAnsi},
                 {"EF BB 61", TextEncodingAnsi},       {"FF FE", TextEncodingUtf16LEBom}};
    for (const TCase& c : cases) {
        WriteBytes(mFolder / "d.txt", testsupport::FromHex(c.bytes));
        TTextFile file(At("d.txt"), 0u);
        EXPECT_EQ(file.GetEncoding(), c.detected) << c.bytes;
    }
    WriteBytes(mFolder / "bom.txt", "\xEF\xBB\xBF");
    TTextFile onlyMark(At("bom.txt"), 0u);
    // The mark is not counted: length and position cover only the text. A file holding just the
    // mark has length 0, and "hello" after the mark has length 5.
    EXPECT_EQ(onlyMark.GetLength(), 0u);
    EXPECT_EQ(onlyMark.GetPosition(), 0u);
    WriteBytes(mFolder / "bom2.txt", "\xEF\xBB\xBFhello");
    TTextFile withMark(At("bom2.txt"), 0u);
    EXPECT_EQ(withMark.GetPosition(), 0u);
    EXPECT_EQ(withMark.GetLength(), 5u);
}

TEST_F(TextFile, LineEndings) {
    struct TCase {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {{"a\r\nb", {"a", "b"}}, {"a\n\n", {"a", ""}}, {"a\rb\nc", {"ab", "c"}}, {"", {}}};
    for (const TCase& c : cases) {
        WriteBytes(mFolder / "l.txt", c.bytes);
        TTextFile file(At("l.txt"), 0u);
        EXPECT_EQ(Lines(file), c.lines) << c.bytes;
    }
    // Long lines too, where the scan runs over whole blocks: CRs anywhere are dropped, a NUL ends
    // the text, and a CR LF ending is not part of it.
    const std::string a40(40, 'a'), b20(20, 'b');
    WriteBytes(mFolder / "long.txt", a40 + "\r\n" + a40 + "\r" + b20 + "\n" + b20 + std::string(1, '\0') + a40 + "\r\n" +
                                         "\xC3\xA9" + a40 + "\n");
    TTextFile longLines(At("long.txt"), 0u);
    EXPECT_EQ(Lines(longLines), (std::vector<std::string>{a40, a40 + b20, b20, "\xC3\xA9" + a40}));
    // A CR LF split by the end of the 1 MiB buffer still ends one line.
    const std::string first(TTextFile::kBufferSize - 1, 'x');
    WriteBytes(mFolder / "edge.txt", first + "\r\nnext\r\n");
    TTextFile edge(At("edge.txt"), 0u);
    EXPECT_EQ(Lines(edge), (std::vector<std::string>{first, "next"}));
    // A line ends at its first NUL. (A NUL as the second byte would mean UTF-16.)
    WriteBytes(mFolder / "nul.txt", std::string("ab\0c\nz", 6));
    TTextFile nul(At("nul.txt"), 0u);
    EXPECT_EQ(Lines(nul), (std::vector<std::string>{"ab", "z"}));
    EXPECT_EQ(nul.GetLineNumber(), 3u); // the call that finds the end counts too
}

TEST_F(TextFile, BinaryFlagWritesLineFeedsAlone) {
    TTextFile file;
    // typeBinary turns off the LF to CR LF conversion, and the trailing CR is written as it is.
    ASSERT_TRUE(file.Open(At("bin.txt"), TextEncodingUtf8, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    file.WriteString(CStringU("x\ny\r"));
    file.Close();
    EXPECT_EQ(ReadBytes(mFolder / "bin.txt"), "x\ny\r");
}

TEST_F(TextFile, CreatesTheFolderOrSaysWhyNot) {
    {
        TTextFile file(At("new/deeper/out.log"), TextEncodingUtf8);
        EXPECT_TRUE(file.IsOpen());
        // The stream operators format integers, doubles and 64-bit values as text, and the newline
        // is written as CR LF.
        file << CStringU("n=") << 42 << CStringU(" ") << 2.5 << CStringU(" ") << std::uint64_t(1) << CStringU("\n");
    }
    EXPECT_EQ(ReadBytes(mFolder / "new/deeper/out.log"), "n=42 2.5 1\r\n");
    // A plain file where a folder is needed makes directory creation fail. The message names the
    // path and gives the system's reason.
    WriteBytes(mFolder / "blocker", "x");
    TTextFile blocked(At("blocker/out.log"), TextEncodingUtf8);
    EXPECT_FALSE(blocked.IsOpen());
    EXPECT_TRUE(blocked.GetErrorText().StartsWith("Can't create directory \"")) << blocked.GetErrorText().GetText();
    EXPECT_NE(blocked.GetErrorText().ToStdWString().find(u"already exists"), std::u16string::npos);
    // Writing through a file that failed to open returns false and creates nothing.
    EXPECT_FALSE(blocked.WriteString(CStringU("lost")));
    struct stat st{};
    EXPECT_NE(stat((mFolder / "blocker/out.log").c_str(), &st), 0);
}

TEST_F(TextFile, MissingFileKeepsTheFirstMessage) {
    TTextFile file(At("missing.txt"), 0u);
    EXPECT_FALSE(file.IsOpen());
    const std::string message = file.GetErrorText().GetText();
    EXPECT_EQ(message, "Can't open file \"" + mFolder / "missing.txt" + "\": The file could not be located.");
    EXPECT_FALSE(file.WriteString(CStringU("x")));
    CStringU line;
    EXPECT_FALSE(file.ReadLine(line));
    // Later failures keep the first message; a successful Open clears it.
    EXPECT_EQ(file.GetErrorText().GetText(), message);
    WriteBytes(mFolder / "there.txt", "ok");
    EXPECT_TRUE(file.Open(At("there.txt"), CFile::modeRead));
    EXPECT_TRUE(file.GetErrorText().IsEmpty());
}

TEST_F(TextFile, FailedWritesAreReported) {
    TTextFile file;
    ASSERT_TRUE(file.Open(CStringU("/dev/full"), TextEncodingUtf8, CFile::modeWrite));
    // The write only fills the buffer, so it succeeds; the /dev/full error appears at the flush.
    EXPECT_TRUE(file.WriteString(CStringU("buffered, not yet written\n")));
    EXPECT_FALSE(file.FlushBuffer());
    EXPECT_TRUE(file.GetErrorText().StartsWith("Error writing to file \"/dev/full\": ")) << file.GetErrorText().GetText();
    // A write larger than the buffer fails at once.
    TTextFile big;
    ASSERT_TRUE(big.Open(CStringU("/dev/full"), TextEncodingUtf8, CFile::modeWrite));
    // 3 MiB is more than the buffer holds, so the failure shows during the write itself.
    EXPECT_FALSE(big.WriteString(CStringU(std::string(3 << 20, 'x'))));
    EXPECT_FALSE(big.GetErrorText().IsEmpty());
}

TEST_F(TextFile, LargeReadsAndSeeks) {
    std::string data(3 << 20, '\0');
    // The repeating alphabet makes a misplaced block show up as mismatched bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    WriteBytes(mFolder / "big.bin", data);
    TTextFile file(At("big.bin"), 0u);
    std::string got(data.size(), '\0');
    // A single 3 MiB read spans several buffer fills.
    EXPECT_EQ(file.Read(got.data(), static_cast<UINT>(got.size())), data.size());
    EXPECT_EQ(got, data);
    EXPECT_EQ(file.GetPosition(), data.size());
    // Seek returns the new absolute position.
    EXPECT_EQ(file.Seek(-5, CFile::current), data.size() - 5);
    char tail[5];
    EXPECT_EQ(file.Read(tail, 5), 5u);
    EXPECT_EQ(std::string(tail, 5), data.substr(data.size() - 5));
    EXPECT_EQ(file.Seek(10, CFile::begin), 10u);
    char c;
    file.Read(&c, 1);
    EXPECT_EQ(c, data[10]);
}

TEST_F(TextFile, SetLengthKeepsTheMarkOutOfTheText) {
    TTextFile file;
    ASSERT_TRUE(file.Open(At("len.txt"), TextEncodingUtf8Bom, CFile::modeCreate | CFile::modeReadWrite));
    file.WriteString(CStringU("abcdef"));
    // SetLength counts from after the mark, so cutting to 0 leaves the three mark bytes on disk.
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
    file.SetLength(0);
    EXPECT_EQ(file.GetLength(), 0u);
    file.Close();
    EXPECT_EQ(ReadBytes(mFolder / "len.txt"), "\xEF\xBB\xBF");
}

TEST_F(TextFile, InMemory) {
    TTextFile reader(TextEncodingUtf8, CStringU("abc"), CStringU("mem/name"));
    EXPECT_TRUE(reader.IsOpen());
    // GetPath shows the name's forward slash as a backslash.
    EXPECT_STREQ(reader.GetPath().GetText(), "mem\\name");
    EXPECT_EQ(Lines(reader), (std::vector<std::string>{"abc"}));

    CStringU target("abc");
    {
        TTextFile writer(TextEncodingUtf8, &target, CStringU("t"));
        // The write overwrites at position 1 instead of inserting, so "abc" becomes "aZc".
        writer.Seek(1, CFile::begin);
        writer.WriteString(CStringU("Z"));
        EXPECT_TRUE(writer.FlushBuffer());
    }
    EXPECT_STREQ(target.GetText(), "aZc");
    {
        TTextFile appender(TextEncodingUtf8, &target, CStringU("t"));
        appender.Seek(0, CFile::end);
        // The data reaches target when the appender is destroyed, without a flush call, and the
        // newline becomes CR LF.
        appender.WriteString(CStringU(u"\u00E9\n"));
    }
    EXPECT_EQ(target, CStringU(u"aZc\u00E9\r\n"));
    TTextFile all(TextEncodingUtf8, CStringU("one\r\ntwo"), CStringU("x"));
    // ReadAll joins the lines with LF and ends the last one with LF too, even though the source
    // has no final newline.
    EXPECT_STREQ(all.ReadAll().GetText(), "one\ntwo\n");
}

// Carries the outcome of an open out of the worker thread.
struct TOpenResult {
    bool open = false;
    std::string error;
};

// Opens on a thread of its own. An open that has not come back after a generous wait is set free
// by opening the FIFO's other end, so that a missing fix fails the test instead of hanging it.
TOpenResult OpenWithoutHanging(const std::string& fifo, const CStringU& path, UINT flags, bool create) {
    // The lambda captures by reference. The function always waits for the future before returning,
    // so fifo, path and flags outlive the worker.
    auto result = std::async(std::launch::async, [&] {
        TTextFile file;
        const bool open = create ? file.Open(path, TextEncodingUtf8, flags) : file.Open(path, flags);
        return TOpenResult{open && file.IsOpen(), file.GetErrorText().GetText()};
    });
    // Thirty seconds is far longer than a non-blocking open needs, so a timeout means the open is
    // stuck.
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the open of " << fifo << " blocked";
        // The read end is opened first, without blocking, so the non-blocking write open after it
        // does not fail for lack of a reader. Closing that writer gives a worker blocked in
        // reading an end of file.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer); // a blocked read then sees the end
        result.wait();
        // The read end stays open until the worker finishes, so a worker blocked opening for
        // writing can complete against it.
        if (reader >= 0) ::close(reader);
    }
    return result.get();
}

TEST_F(TextFile, ReadsRegularFilesOnlyAndNeverWaitsForAFifo) {
    const std::string fifo = mFolder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string notRegular = "Can't open file \"" + fifo + "\": It is not a regular file.";
    // Read-only, read with shareDenyWrite, and read-write opens all refuse the FIFO with the same
    // message.
    for (UINT flags : {UINT(CFile::modeRead), UINT(CFile::modeRead | CFile::shareDenyWrite), UINT(CFile::modeReadWrite)}) {
        const TOpenResult r = OpenWithoutHanging(fifo, At("pipe"), flags, false);
        EXPECT_FALSE(r.open) << flags;
        EXPECT_EQ(r.error, notRegular) << flags;
    }
    // Writing into a FIFO that nobody reads fails at once.
    const TOpenResult w = OpenWithoutHanging(fifo, At("pipe"), CFile::modeCreate | CFile::modeWrite, true);
    EXPECT_FALSE(w.open);
    EXPECT_EQ(w.error.rfind("Can't open file \"" + fifo + "\": ", 0), 0u) << w.error;

    // A device that never ends is refused before any reading; writing to a device still works.
    TTextFile zero(CStringU("/dev/zero"), 0u);
    EXPECT_FALSE(zero.IsOpen());
    EXPECT_STREQ(zero.GetErrorText().GetText(), "Can't open file \"/dev/zero\": It is not a regular file.");
    CStringU line;
    EXPECT_FALSE(zero.ReadLine(line));
    TTextFile sink;
    // Opening a device for writing is still allowed.
    EXPECT_TRUE(sink.Open(CStringU("/dev/null"), TextEncodingUtf8, CFile::modeWrite));
    EXPECT_TRUE(sink.WriteString(CStringU("gone\n")));
    EXPECT_TRUE(sink.FlushBuffer());
}

// Sets the test line limit for its own lifetime and sets it back to 0 when destroyed.
class TLineLimit {
public:
    explicit TLineLimit(std::size_t bytes) { gSetTextFileLineLimitForTesting(bytes); }
    ~TLineLimit() { gSetTextFileLineLimitForTesting(0); }
};

TEST_F(TextFile, ALineLongerThanTheLimitEndsTheReadingWithAMessage) {
    const TLineLimit limit(64);
    for (TeTextEncoding encoding : {TextEncodingAnsi, TextEncodingUtf8Bom, TextEncodingUtf16LEBom, TextEncodingUtf16BEBom}) {
        // UTF-16 takes two bytes per character, so the character counts are halved: fits is
        // exactly 64 bytes in each encoding, and tooLong is one character longer.
        const std::size_t unit = encoding >= TextEncodingUtf16LEBom ? 2 : 1;
        const std::string fits(64 / unit, 'b'), tooLong(64 / unit + 1, 'a');
        {
            TTextFile writer(At("long.txt"), encoding);
            ASSERT_TRUE(writer.WriteString(CStringU(fits + "\n" + tooLong + "\nafter\n")));
        }
        TTextFile file(At("long.txt"), 0u);
        EXPECT_EQ(Lines(file), (std::vector<std::string>{fits})) << encoding;
        EXPECT_EQ(std::string(file.GetErrorText().GetText()),
                  "Line 2 of file \"" + mFolder / "long.txt" + "\" is longer than 64 bytes; reading stopped.")
            << encoding;
        CStringU line;
        // Once the limit has stopped reading, later reads return false instead of starting again
        // after the long line.
        EXPECT_FALSE(file.ReadLine(line)) << encoding; // the rest of the long line is no line
    }

    // A line without end across many buffers: a sparse file of zeros stands in for a huge one.
    const TLineLimit larger(TTextFile::kBufferSize + TTextFile::kBufferSize / 2);
    const std::string sparse = mFolder / "sparse.bin";
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate gives the file eight buffers of zero bytes without writing them.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(8 * TTextFile::kBufferSize)), 0);
    ::close(fd);
    TTextFile file(At("sparse.bin"), 0u);
    ASSERT_TRUE(file.IsOpen());
    CStringU line("untouched");
    EXPECT_FALSE(file.ReadLine(line));
    // The failing read also empties the caller's line, replacing "untouched".
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(file.GetErrorText().StartsWith("Line 1 of file \"")) << file.GetErrorText().GetText();
}

TEST_F(TextFile, HalfAUnitAtTheEndOfUtf16BecomesAReplacementCharacter) {
    struct TCase {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"FF FE 61 00 0A 00 62 00 63", {"a", "b\xEF\xBF\xBD"}},
        {"FE FF 00 61 00 0A 00 62 63", {"a", "b\xEF\xBF\xBD"}},
        {"FF FE 61 00 0A 00 63", {"a", "\xEF\xBF\xBD"}},
        {"FF FE 61 00 0A 00", {"a"}},
    };
    for (const TCase& c : cases) {
        WriteBytes(mFolder / "odd.txt", testsupport::FromHex(c.bytes));
        TTextFile file(At("odd.txt"), 0u);
        EXPECT_EQ(Lines(file), c.lines) << c.bytes;
        EXPECT_TRUE(file.GetErrorText().IsEmpty()) << c.bytes;
    }
}

} // namespace
