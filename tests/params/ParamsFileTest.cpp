/*
 * Tests for the params file helpers: the paths of the models cache file and of a params file, and
 * reading and writing a TCircuitParams in the text or XML archive kind. The fixture gives each
 * test its own folder made by mkdtemp and deleted in TearDown. Its helpers read and write raw
 * bytes there and list what the folder holds. MessageOf turns a thrown exception into its text, so
 * each failure can be checked against a fixed message. The tests cover case-insensitive format
 * choice, CR LF line breaks, files above 1 MiB, open and read failures, and replacing a file,
 * including a write cut short in a forked child.
 */
#include "params/ParamsFile.h"

#include "params/ParamsArchive.h"

#include "ModelSamples.h"
#include "platform/qcore/Wine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace paramstest;

namespace {

// Each test works in a fresh folder under the system temp folder, so file names never clash
// between tests or runs.
class ParamsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "params-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the string then holds the
        // created folder's name; a null result stops SetUp before msFolder is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        msFolder = pattern;
    }
    // remove_all also deletes files left behind when a test fails part-way.
    void TearDown() override { std::filesystem::remove_all(msFolder); }

    // Gives the host form of a path inside the test folder, as the params API takes it.
    CStringU PathOf(const std::string& name) const { return U8((msFolder + "/" + name).c_str()); }

    // Binary mode keeps CR bytes as they are; a missing file reads as an empty string.
    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(msFolder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // next line runs.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(msFolder + "/" + name, std::ios::binary) << bytes;
    }
    // Sorted so the list can be compared with an expected vector whatever order the directory
    // gives.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(msFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string msFolder;
};

// Returns what() of a std::exception thrown by the action, or "(nothing raised)" so a missing
// throw shows up as a mismatch; other exception types pass through.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The models file lies in the per-user data folder, which sits in the host's data folder.
TEST(ParamsFileNames, ModelsCacheFile) {
    std::string folder = (std::filesystem::temp_directory_path() / "params-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // The old value is copied into a string before setenv, because setenv may invalidate the
    // pointer getenv returned.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // Windows form of the host folder, e.g. /tmp/params-data-abc becomes Z:\tmp\params-data-abc.
    const std::string windowsFolder = "Z:" + ReplaceAll(folder, "/", "\\");

    // The expected path is the data folder, a fixed subfolder, then the given name, "Models", a
    // fixed suffix and the given extension.
    EXPECT_EQ(gGetModelsCacheFilePath(U8("Varkon"), U8("params")),
              U8((windowsFolder + "\\Quorin_EDA\\VarkonModels_v2019.264.params").c_str()));
    EXPECT_EQ(gGetModelsCacheFilePath(U8("\xC3\x9C"), U8("bin")),
              U8((windowsFolder + "\\Quorin_EDA\\\xC3\x9CModels_v2019.264.bin").c_str()));
    // With the testing switch off, the subfolder name has a space where it had an underscore; the
    // switch is set back to true so later tests see it set.
    qcore::gSetWineForTesting(false);
    EXPECT_EQ(gGetModelsCacheFilePath(U8("Varkon"), U8("params")),
              U8((windowsFolder + "\\Quorin EDA\\VarkonModels_v2019.264.params").c_str()));
    qcore::gSetWineForTesting(true);

    // A data folder whose path is longer than the system allows is none: no bare file name.
    std::string deep = folder;
    // Appending segments pushes the path past 300 characters.
    while (deep.size() < 300)
        deep += "/a-folder-deep-below-the-user-s-own";
    ::setenv("XDG_DATA_HOME", deep.c_str(), 1);
    CStringU error;
    // On failure the result is empty and the reason goes into the optional error text.
    EXPECT_TRUE(gGetModelsCacheFilePath(U8("Varkon"), U8("params"), &error).IsEmpty());
    EXPECT_EQ(error, U8("The per-user data folder cannot be found: The filename or extension is too long."));

    // The variable is restored, or removed if it was unset, so later tests see the environment as
    // it was.
    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

// The last extension of the file name is replaced by .qparams: "a.b.cir" gives "a.b.qparams", a
// dot in a folder name such as "run.1" is not an extension so "amp" just gains ".qparams", and an
// empty path gives ".qparams" alone.
TEST(ParamsFileNames, ParamsFileBesideTheNetlist) {
    const char* cases[][2] = {
        {"C:\\work\\amp.sp", "C:\\work\\amp.qparams"},
        {"C:\\out\\amp.log", "C:\\out\\amp.qparams"},
        {"/home/u/run.1/amp", "/home/u/run.1/amp.qparams"},
        {"/home/u/a.b.cir", "/home/u/a.b.qparams"},
        {"", ".qparams"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gGetParamsFilePath(U8(c[0])), U8(c[1])) << c[0];
}

TEST_F(ParamsFile, FormatChoosesTheArchiveKind) {
    const TCircuitParams model = MakeRichModel();
    const TCircuitParams expected = ExpectedAfterRoundTrip(model);
    struct TCase {
        const char* format;
        bool xml;
    };
    // Only "XML" in any letter case picks the XML archive; a trailing space, an empty text or any
    // other word picks the text archive.
    const TCase cases[] = {{"XML", true}, {"xml", true},  {"xMl", true},  {"XML ", false},
                           {"", false},   {"TXT", false}, {"text", false}};
    for (const TCase& c : cases) {
        model.WriteThis(PathOf("m.params"), U8(c.format));
        const std::string bytes = ReadBytes("m.params");
        // rfind with position 0 returning 0 tests that the file starts with the header of the
        // chosen kind.
        EXPECT_EQ(bytes.rfind(c.xml ? "<?xml" : "22 serialization::archive", 0), 0u) << c.format;
        TCircuitParams back;
        back.ReadThis(PathOf("m.params"), U8(c.format));
        // The read model is compared with ExpectedAfterRoundTrip(model) rather than with model
        // itself.
        ExpectSameModel(expected, back);
    }
}

// Writes through a Z: path with backslashes and reads through the host path, so both must reach
// the same file.
TEST_F(ParamsFile, WindowsAndHostFormsNameTheSameFile) {
    const std::string windowsPath = "Z:" + ReplaceAll(msFolder, "/", "\\") + "\\m.params";
    MakeGoldenModel().WriteThis(U8(windowsPath.c_str()), U8("XML"));
    TCircuitParams back;
    back.ReadThis(PathOf("m.params"), U8("XML"));
    ExpectSameModel(MakeGoldenModel(), back);
}

// A params file has Windows line breaks, as a stream in text mode writes them; both forms read.
TEST_F(ParamsFile, LineBreaks) {
    const TCircuitParams model = MakeRichModel();
    for (const char* format : {"text", "XML"}) {
        model.WriteThis(PathOf("m.params"), U8(format));
        const std::string bytes = ReadBytes("m.params");
        // Every LF is counted either as part of a CR LF pair or as a bare LF; a written file must
        // have no bare ones.
        std::size_t lf = 0, crlf = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') (i > 0 && bytes[i - 1] == '\r' ? crlf : lf)++;
        EXPECT_EQ(lf, 0u) << format;
        EXPECT_GT(crlf, 0u) << format;
    }
    for (const char* name : {"golden.txt", "golden.xml"}) {
        const std::string lf = ReadDataFile(name);
        std::string crlf;
        // Builds a CR LF copy of each golden file, so both line-break forms are read and must give
        // the same model.
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // An empty format reads the text golden file as a text archive.
        const char* format = std::string(name).ends_with(".xml") ? "XML" : "";
        WriteBytes("lf", lf);
        WriteBytes("crlf", crlf);
        TCircuitParams fromLf, fromCrlf;
        fromLf.ReadThis(PathOf("lf"), U8(format));
        fromCrlf.ReadThis(PathOf("crlf"), U8(format));
        ExpectSameModel(MakeGoldenModel(), fromLf);
        ExpectSameModel(MakeGoldenModel(), fromCrlf);
    }
}

// A file far larger than the writer's blocks holds exactly the archive's text with every line
// feed stored as CR LF, whichever block boundary a line feed or a value falls on.
TEST_F(ParamsFile, LargeFileIsTheArchiveWithStoredLineBreaks) {
    TCircuitParams model = MakeRichModel();
    TDeviceData& m1 = model.mCircuitDeviceDatasets.at(0).at(U8("m1"));
    // 60000 extra values, where every third (i = 0, 3, 6, ...) is a text holding a line feed and
    // the rest are numbers, so the file spans many writer blocks.
    for (int i = 0; i < 60000; ++i)
        m1.mDeviceParamValues[U8(("p" + std::to_string(i)).c_str())] =
            i % 3 ? TParamValue(i * 1.5)
                  : TParamValue(U8(("line\nbreak " + std::to_string(i)).c_str()));
    for (const char* format : {"text", "XML"}) {
        std::ostringstream archive;
        if (std::string(format) == "XML")
            params::gSaveXmlArchive(archive, model);
        else
            params::gSaveTextArchive(archive, model);
        std::string expected;
        // The expected bytes are the in-memory archive with each LF turned into CR LF, including
        // the LFs inside text values.
        for (const char c : archive.str())
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // 1u << 20 is 1048576 bytes, so the file is known to exceed 1 MiB.
        ASSERT_GT(expected.size(), 1u << 20) << format;

        model.WriteThis(PathOf("m.params"), U8(format));
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print both multi-megabyte
        // strings.
        EXPECT_TRUE(ReadBytes("m.params") == expected) << format;
        TCircuitParams back;
        back.ReadThis(PathOf("m.params"), U8(format));
        ExpectSameModel(ExpectedAfterRoundTrip(model), back);
    }
}

// A text value with a line break keeps it exactly, whatever the file stores.
TEST_F(ParamsFile, LineBreaksInsideTexts) {
    TCircuitParams model;
    TModelClassDef c;
    c.mHeader.msName = U8("c");
    // Mixes a bare LF, a CR LF pair and a lone CR; all three must come back byte for byte even
    // though the file stores line feeds as CR LF.
    c.mHeader.msDescription = U8("two\nlines\r\nand a CR\r");
    model.AddModelClass(c);
    for (const char* format : {"text", "XML"}) {
        model.WriteThis(PathOf("m"), U8(format));
        TCircuitParams back;
        back.ReadThis(PathOf("m"), U8(format));
        EXPECT_EQ(back.mModelClasses.at(U8("c")).mHeader.msDescription, c.mHeader.msDescription)
            << format;
    }
}

TEST_F(ParamsFile, OpenFailures) {
    const TCircuitParams model = MakeRichModel();
    const std::string openFailed = "Params file open failed!";
    // The parent folder does not exist, so writing fails for either kind with the same message.
    EXPECT_EQ(MessageOf([&] { model.WriteThis(PathOf("missing/m.params"), U8("")); }), openFailed);
    EXPECT_EQ(MessageOf([&] { model.WriteThis(PathOf("missing/m.params"), U8("XML")); }),
              openFailed);
    TCircuitParams back;
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("absent.params"), U8("")); }), openFailed);
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("absent.params"), U8("XML")); }), openFailed);

    std::filesystem::create_directory(msFolder + "/folder");
    // Reading a folder fails with the same message as reading a missing file.
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("folder"), U8("")); }), openFailed);
    // A folder in the way of the file: nothing replaces it.
    EXPECT_EQ(MessageOf([&] { model.WriteThis(PathOf("folder"), U8("")); }), openFailed);
    EXPECT_TRUE(std::filesystem::is_directory(msFolder + "/folder"));

    // A pipe is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((msFolder + "/pipe").c_str(), 0600), 0);
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("pipe"), U8("")); }), openFailed);

    // Checks that none of the failed writes left a temporary file behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "pipe"})); // no temporary file left
}

TEST_F(ParamsFile, FileOpenExceptionText) {
    const CStringU path = PathOf("missing/m.params");
    // The exception text is "Cannot open file "<path>". " followed by the system's own text, and
    // the code is ERROR_FILE_NOT_FOUND.
    try {
        WriteTextArchive(path, TCircuitParams());
        ADD_FAILURE() << "nothing raised";
    } catch (const vknapi::FileOpenException& e) {
        const std::string start = std::string("Cannot open file \"") + path.GetText() + "\". ";
        EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
        EXPECT_GT(std::strlen(e.what()), start.size()) << "the system's text follows";
        EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // Both a copy and a reference to the std::exception base must give the same text.
        const vknapi::FileOpenException copy = e;
        EXPECT_STREQ(copy.what(), e.what());
        const std::exception& base = copy;
        EXPECT_STREQ(base.what(), e.what());
    }
}

TEST_F(ParamsFile, ReadFailures) {
    const std::string failed = "Params file ReadThis() operation failed!";
    // A netlist is text but not an archive, and an empty file has no archive header; both fail to
    // read in either kind.
    WriteBytes("netlist.sp", "* a netlist\nR1 in out 1k\n.end\n");
    WriteBytes("empty", "");
    TCircuitParams back;
    for (const char* format : {"", "XML"}) {
        EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("netlist.sp"), U8(format)); }), failed);
        EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("empty"), U8(format)); }), failed);
    }
    // The right file in the wrong kind.
    MakeRichModel().WriteThis(PathOf("m.params"), U8("XML"));
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("m.params"), U8("")); }), failed);
    MakeRichModel().WriteThis(PathOf("m.params"), U8(""));
    EXPECT_EQ(MessageOf([&] { back.ReadThis(PathOf("m.params"), U8("XML")); }), failed);
}

TEST_F(ParamsFile, ReplacingAFileKeepsItsPermissionsAndLeavesNoTemporary) {
    MakeGoldenModel().WriteThis(PathOf("m.params"), U8(""));
    // The replaced file must keep these 0640 permission bits, and only m.params must remain in the
    // folder.
    ASSERT_EQ(::chmod((msFolder + "/m.params").c_str(), 0640), 0);
    MakeRichModel().WriteThis(PathOf("m.params"), U8(""));
    struct stat info {};
    ASSERT_EQ(::stat((msFolder + "/m.params").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"m.params"});
    TCircuitParams back;
    back.ReadThis(PathOf("m.params"), U8(""));
    ExpectSameModel(ExpectedAfterRoundTrip(MakeRichModel()), back);
}

// A write that fails part-way (here the file-size limit) leaves the old file whole.
TEST_F(ParamsFile, FailedWriteLeavesTheOldFileWhole) {
    MakeGoldenModel().WriteThis(PathOf("m.params"), U8(""));
    const std::string before = ReadBytes("m.params");

    TCircuitParams big = MakeRichModel();
    TDeviceData& m1 = big.mCircuitDeviceDatasets.at(0).at(U8("m1"));
    for (int i = 0; i < 20000; ++i)
        m1.mDeviceParamValues[U8(("p" + std::to_string(i)).c_str())] = i * 1.5;

    // Forked so the file-size limit and its signal apply only to the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, going over the limit makes the write fail instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // A 4096-byte limit, far below the size of a model with 20000 extra values.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = MessageOf([&] { big.WriteThis(PathOf("m.params"), U8("")); });
        ::_exit(message == "Params file WriteThis() operation failed!" ? 0 : 1);
    }
    int status = 0;
    // The parent checks that the child exited normally with code 0, then that the old bytes are
    // unchanged and nothing else is in the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with its message";
    EXPECT_EQ(ReadBytes("m.params"), before);
    EXPECT_EQ(Names(), std::vector<std::string>{"m.params"});
}

} // namespace
