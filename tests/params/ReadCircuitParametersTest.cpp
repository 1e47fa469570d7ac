// The browsers' reader: either archive kind by content, and every way a file can be wrong comes
// back as an error text naming the file, never as an exception or a half-read model.
#include "params/ReadCircuitParameters.h"

#include "ModelSamples.h"
#include "params/ParamsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace paramstest;

namespace {

// Each test gets its own temp folder, as in the params file tests.
class ReadCircuitParameters : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "params-reader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        msFolder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(msFolder); }

    // Host gives the path as a host string for the file setup; PathOf wraps the same path for the
    // reader.
    std::string Host(const std::string& name) const { return msFolder + "/" + name; }
    CStringU PathOf(const std::string& name) const { return U8(Host(name).c_str()); }
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string msFolder;
};

TEST_F(ReadCircuitParameters, ReadsEitherKindByItsContentWhateverTheName) {
    const TCircuitParams model = MakeRichModel();
    // Each kind under the other kind's name: the extension decides nothing.
    WriteXmlArchive(PathOf("xml.qparams"), model);
    WriteTextArchive(PathOf("text.xml"), model);
    for (const char* name : {"xml.qparams", "text.xml"}) {
        SCOPED_TRACE(name);
        const vknwiz::TModelReadResult result = vknwiz::gReadCircuitParameters(PathOf(name));
        // On success the error text is empty and a model is returned.
        EXPECT_EQ(std::string(result.msError.GetString()), "");
        ASSERT_TRUE(result.mpModel);
        ExpectSameModel(ExpectedAfterRoundTrip(model), *result.mpModel);
    }
}

TEST_F(ReadCircuitParameters, EveryFaultyFileBecomesAnErrorTextNamingIt) {
    WriteTextArchive(PathOf("good.qparams"), MakeRichModel());
    const std::string text = ReadBytes("good.qparams");
    WriteXmlArchive(PathOf("good.xml"), MakeRichModel());
    const std::string xml = ReadBytes("good.xml");

    // make creates the faulty file at the given host path; reason must appear somewhere in the
    // error text.
    struct TCase {
        const char* name;
        std::function<void(const std::string& host)> make;
        const char* reason; // a part of the error text
    };
    const TCase cases[] = {
        {"missing", [](const std::string&) {}, "cannot find the file"},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
        {"empty", [](const std::string& p) { std::ofstream(p, std::ios::binary); }, "empty"},
        {"foreign", [](const std::string& p) { std::ofstream(p) << "R1 a b 1k\n"; },
         "does not hold a params archive"},
        {"truncated text",
         [&](const std::string& p) { std::ofstream(p, std::ios::binary) << text.substr(0, text.size() / 2); },
         "damaged"},
        {"other signature",
         [&](const std::string& p) {
             // A single changed letter in the signature makes the text archive count as damaged.
             std::ofstream(p, std::ios::binary) << ReplaceFirst(text, "serialization::archive", "serialization::archivX");
         },
         "damaged"},
        {"wrong closing tag",
         [&](const std::string& p) {
             // An XML archive whose closing tag no longer matches its opening tag.
             std::ofstream(p, std::ios::binary) << ReplaceFirst(xml, "</msUnits>", "</msUnit>");
         },
         "damaged"},
        {"oversized",
         [](const std::string& p) {
             // A valid header, then truncate extends the file with zero bytes to one byte over
             // kMaxParamsFileSize, so only its size should make it fail.
             std::ofstream(p, std::ios::binary) << "22 serialization::archive 17";
             ASSERT_EQ(::truncate(p.c_str(), vknwiz::kMaxParamsFileSize + 1), 0);
         },
         "larger than the reader accepts"},
    };
    // Every case must give no model and an error text holding both the file's host path and the
    // reason.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(Host(c.name));
        const vknwiz::TModelReadResult result = vknwiz::gReadCircuitParameters(PathOf(c.name));
        EXPECT_FALSE(result.mpModel);
        const std::string error = result.msError.GetString();
        EXPECT_NE(error.find(Host(c.name)), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
