// Unpacking results archives: contents come out whole, and names that would leave the target
// folder refuse the archive before anything is written.
#include "platform/vknlib/UnZip.h"
#include "platform/win/ReplacementFile.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vknlib::gUnZip;
using vknlib::gUnZipTo;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bitwise reflected CRC-32, the checksum ZIP entries carry. 0u - (crc & 1u) is an all-ones mask
// when the low bit is set and zero otherwise, so the polynomial is XORed in only then.
std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Little-endian, low byte first, as ZIP fields are stored. Put32 writes the low half first, so
// 0x12345678 becomes the bytes 78 56 34 12.
void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A stored (uncompressed) archive with entry names exactly as given, as a hostile tool might
// write them.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string data;
    std::string directory;
    for (const auto& [name, content] : entries) {
        // Where this entry's local header starts; the central record points back to it.
        const std::uint32_t offset = static_cast<std::uint32_t>(data.size());
        const std::uint32_t crc = Crc32(content);
        // Fields shared by the local header and the central record, in the same order in both.
        // Since entries are stored, the compressed and uncompressed sizes are both content.size().
        std::string common;
        Put16(common, 20);   // version needed
        Put16(common, 0);    // flags
        Put16(common, 0);    // stored
        Put16(common, 0);    // time
        Put16(common, 0x21); // date
        Put32(common, crc);
        Put32(common, static_cast<std::uint32_t>(content.size()));
        Put32(common, static_cast<std::uint32_t>(content.size()));
        Put16(common, static_cast<unsigned>(name.size()));
        Put16(common, 0); // extra length
        Put32(data, 0x04034b50);
        data += common + name + content;
        // The central record puts "made by" before the shared fields, then the comment length,
        // disk, attributes and local header offset, and ends with the name.
        Put32(directory, 0x02014b50);
        Put16(directory, 20); // made by
        directory += common;
        Put16(directory, 0); // comment length
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += name;
    }
    // The end record gives the entry count twice and the directory's size. The directory's offset
    // is data.size() because the directory follows the data directly.
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<unsigned>(entries.size()));
    Put16(end, static_cast<unsigned>(entries.size()));
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, static_cast<std::uint32_t>(data.size()));
    Put16(end, 0);
    return data + directory + end;
}

// Creates missing parent folders first, so nested paths can be written in one call.
void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

CStringU U(const std::string& text) {
    return CStringU().FromUtf8(text.c_str());
}

TEST(JobServerUnZipTest, UnpacksFilesAndFoldersIntoTheArchivesFolder) {
    testsupport::TTempFolder folder;
    WriteFile(folder / "src/amp.log", "log line\n");
    WriteFile(folder / "src/sub/deep/amp.op", std::string(200000, 'v'));
    fs::create_directories(folder / "results");
    {
        std::ofstream out(folder / "results/amp.zip", std::ios::binary);
        Poco::Zip::Compress zip(out, true);
        zip.addFile(Poco::Path(folder / "src/amp.log"),
                    Poco::Path("amp.log", Poco::Path::PATH_UNIX));
        zip.addFile(Poco::Path(folder / "src/sub/deep/amp.op"),
                    Poco::Path("sub/deep/amp.op", Poco::Path::PATH_UNIX));
        zip.close();
    }
    // An older file of the same name is already there, and the archive's content must replace it.
    WriteFile(folder / "results/amp.log", "old content that the archive replaces");
    // gUnZip unpacks into the archive's own folder, creating subfolders such as sub/deep.
    gUnZip(U(folder / "results/amp.zip"));
    EXPECT_EQ(Read(folder / "results/amp.log"), "log line\n");
    EXPECT_EQ(Read(folder / "results/sub/deep/amp.op"), std::string(200000, 'v'));
    for (const auto& entry : fs::directory_iterator(folder / "results"))
        EXPECT_FALSE(win::gIsSaveTemporaryName(entry.path().filename().string()))
            << "no temporary is left";

    CStringU error;
    // The target folder "elsewhere/new" does not exist yet and is created.
    EXPECT_TRUE(gUnZipTo(U(folder / "results/amp.zip"), U(folder / "elsewhere/new"), &error));
    EXPECT_EQ(Read(folder / "elsewhere/new/amp.log"), "log line\n");
}

TEST(JobServerUnZipTest, NamesLeavingTheTargetRefuseTheWholeArchive) {
    // Both separator styles, an absolute Unix path and a drive path are each refused.
    const std::vector<std::string> hostile = {"../evil.txt",   "a/../../evil.txt",
                                              "/tmp/evil.txt", "..\\evil.txt",
                                              "C:\\evil.txt",  "a\\..\\..\\evil.txt"};
    for (const std::string& name : hostile) {
        testsupport::TTempFolder folder;
        fs::create_directories(folder / "target");
        // A harmless first entry comes before the bad one. The empty target then shows that the
        // check happens before any entry is written.
        WriteFile(folder / "bad.zip", StoredZip({{"first.txt", "harmless"}, {name, "evil"}}));
        CStringU error;
        EXPECT_FALSE(gUnZipTo(U(folder / "bad.zip"), U(folder / "target"), &error)) << name;
        EXPECT_FALSE(error.IsEmpty()) << name;
        EXPECT_FALSE(fs::exists(folder / "evil.txt")) << name;
        EXPECT_TRUE(fs::is_empty(folder / "target"))
            << name << ": nothing is written from a refused archive";
    }
}

TEST(JobServerUnZipTest, HandMadeArchivesWithPlainNamesUnpack) {
    testsupport::TTempFolder folder;
    // A leading "./" is accepted and resolves inside the target.
    WriteFile(folder / "good.zip", StoredZip({{"a.txt", "alpha"}, {"./b/c.txt", "gamma"}}));
    CStringU error;
    ASSERT_TRUE(gUnZipTo(U(folder / "good.zip"), U(folder / "out"), &error)) << error.GetText();
    EXPECT_EQ(Read(folder / "out/a.txt"), "alpha");
    EXPECT_EQ(Read(folder / "out/b/c.txt"), "gamma");
}

TEST(JobServerUnZipTest, ALinkInsideTheTargetIsNotFollowed) {
    testsupport::TTempFolder folder;
    fs::create_directories(folder / "target");
    fs::create_directories(folder / "outside");
    // target/sub is a folder link pointing outside. Writing "sub/file.txt" through it would put
    // the file in outside.
    fs::create_directory_symlink(folder / "outside", folder / "target/sub");
    WriteFile(folder / "linked.zip", StoredZip({{"sub/file.txt", "through the link"}}));
    CStringU error;
    EXPECT_FALSE(gUnZipTo(U(folder / "linked.zip"), U(folder / "target"), &error));
    EXPECT_FALSE(fs::exists(folder / "outside/file.txt"));

    // A dangling file link. Writing victim.txt through it would create outside/victim.txt.
    fs::create_symlink(folder / "outside/victim.txt", folder / "target/victim.txt");
    WriteFile(folder / "file-link.zip", StoredZip({{"victim.txt", "overwrite"}}));
    EXPECT_FALSE(gUnZipTo(U(folder / "file-link.zip"), U(folder / "target"), &error));
    EXPECT_FALSE(fs::exists(folder / "outside/victim.txt"));
}

TEST(JobServerUnZipTest, DamagedOrMissingArchivesFailWithAReason) {
    testsupport::TTempFolder folder;
    CStringU error;
    EXPECT_FALSE(gUnZipTo(U(folder / "missing.zip"), U(folder / "out"), &error));
    // The reason names the archive.
    EXPECT_NE(std::string(error.GetText()).find("missing.zip"), std::string::npos);

    WriteFile(folder / "garbage.zip", "this is not an archive at all");
    EXPECT_FALSE(gUnZipTo(U(folder / "garbage.zip"), U(folder / "out"), &error));

    std::string zip = StoredZip({{"data.txt", "0123456789"}});
    // Changed after the CRC was computed, so the stored checksum no longer fits the content.
    zip[zip.find("0123456789") + 3] = 'X'; // the stored bytes no longer match their checksum
    WriteFile(folder / "damaged.zip", zip);
    EXPECT_FALSE(gUnZipTo(U(folder / "damaged.zip"), U(folder / "out"), &error));
    EXPECT_FALSE(fs::exists(folder / "out/data.txt")) << "a damaged entry leaves no file";

    // A run's report names the archive: a FIFO put there is refused, not waited on.
    ASSERT_TRUE(testsupport::gMakeFifo(folder / "fifo.zip"));
    bool unpacked = true;
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(folder / "fifo.zip", [&] {
        unpacked = gUnZipTo(U(folder / "fifo.zip"), U(folder / "out"), &error);
    }));
    EXPECT_FALSE(unpacked);
    EXPECT_NE(std::string(error.GetText()).find("fifo.zip"), std::string::npos);
}

} // namespace
