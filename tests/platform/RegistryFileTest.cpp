/*
 * Tests the text form of a registry hive. gParseHiveText fills a TRegKey tree and answers whether
 * the text is a hive at all. gFormatHiveText writes a tree back out under a given prefix line. The
 * tests read a hand-written hive full of odd lines, write and reread names and texts with awkward
 * characters, and pin the exact output for a small tree.
 */
#include "platform/win/RegistryFile.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using win::registry::gFormatHiveText;
using win::registry::gParseHiveText;
using win::registry::TRegKey;
using win::registry::TRegValue;

// Walks the path one child at a time; once a part is missing, key stays null, so the result is
// null rather than a wrong key.
const TRegKey* Find(const TRegKey& root, std::initializer_list<std::u16string_view> path) {
    const TRegKey* key = &root;
    for (auto part : path) {
        key = key ? key->FindChild(part) : nullptr;
    }
    return key;
}

// Copies the UTF-16 units byte for byte and by default adds two zero bytes, the shape of REG_SZ
// data; u"ab" gives six bytes. The memcpy is skipped for empty text.
std::vector<BYTE> Units(std::u16string_view text, bool terminator = true) {
    std::vector<BYTE> bytes(text.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// A hive as another writer of the format leaves it: CR LF line ends, comments, options, long hex
// values over several lines, escapes of every kind, and lines this reader does not know.
const char kForeignHive[] = "WINE REGISTRY Version 2\r\n"
                            ";; All keys relative to \\\\User\\\\S-1-5-21-1-2-3-1000\r\n"
                            "\r\n"
                            "#arch=win64\r\n"
                            "\r\n"
                            "[AppEvents\\\\Schemes\\\\Apps\\\\Varkon\\\\Sim Completed with "
                            "Success\\\\.Current] 1614335212\r\n"
                            "#time=1d70b8e5c1e3b4e\r\n"
                            "@=\"DING.WAV\"\r\n"
                            "\r\n"
                            "[Software\\\\Quorin EDA\\\\Varkon\\\\Settings] 1700000000\r\n"
                            "#class=\"something\"\r\n"
                            "\"Quoted \\\"name\\\"\"=\"C:\\\\Program Files\\\\x\"\r\n"
                            "\"Unicode\"=\"\\x263a smile \\xe9t\\x00e9\"\r\n"
                            "\"Raw UTF-8\"=\"caf\xC3\xA9\"\r\n"
                            "\"Expand\"=str(2):\"%HOME%\\\\bin\"\r\n"
                            "\"List\"=str(7):\"one\\0two\\0\"\r\n"
                            "\"Count\"=dword:0000000A\r\n"
                            "\"Blob\"=hex:de,ad,be,ef,\\\r\n"
                            "  01,02\r\n"
                            "\"Wide\"=hex(b):01,00,00,00,00,00,00,00\r\n"
                            "\"Bad dword\"=dword:xyz\r\n"
                            "\"Unknown kind\"=link:\"elsewhere\"\r\n"
                            "this line means nothing here\r\n"
                            "\"After junk\"=\"still read\"\r\n"
                            "[Unterminated \\\\ section\r\n"
                            "\"Orphan\"=\"no key\"\r\n"
                            "[Software\\\\Quorin EDA\\\\Varkon\\\\Settings]\r\n"
                            "\"Count\"=dword:0000000b\r\n";

TEST(RegistryFile, ReadsAHiveWrittenByAnotherWriterOfTheFormat) {
    TRegKey root;
    ASSERT_TRUE(gParseHiveText(kForeignHive, root));

    const TRegKey* current = Find(root, {u"AppEvents", u"Schemes", u"Apps", u"Varkon",
                                         u"Sim Completed with Success", u".Current"});
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->GetValues().size(), 1u);
    EXPECT_EQ(current->GetValues()[0].name, u"");
    EXPECT_EQ(current->GetValues()[0].data, Units(u"DING.WAV"));
    // The #time line is read as hex into mnWriteTime.
    EXPECT_EQ(current->mnWriteTime, 0x1d70b8e5c1e3b4eull);

    // The path is given in other letter cases than the file uses, so child lookup must ignore
    // case.
    const TRegKey* settings = Find(root, {u"software", u"QUORIN EDA", u"Varkon", u"Settings"});
    ASSERT_NE(settings, nullptr);
    struct TExpected {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Values keep file order. str(2) reads as REG_EXPAND_SZ, str(7) as REG_MULTI_SZ and hex(b) as
    // REG_QWORD, and a hex line ending in a backslash continues on the next line. "Count" keeps
    // the place where it first appeared but takes the later data. "Bad dword" and "Unknown kind"
    // are not values.
    const std::vector<TExpected> expected = {
        {u"Quoted \"name\"", REG_SZ, Units(u"C:\\Program Files\\x")},
        {u"Unicode", REG_SZ, Units(u"\u263a smile \u00e9t\u00e9")},
        {u"Raw UTF-8", REG_SZ, Units(u"caf\u00e9")},
        {u"Expand", REG_EXPAND_SZ, Units(u"%HOME%\\bin")},
        {u"List", REG_MULTI_SZ, Units(std::u16string(u"one\0two\0", 8))},
        {u"Count", REG_DWORD, {0x0b, 0, 0, 0}}, // the later section's value wins
        {u"Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02}},
        {u"Wide", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
        {u"After junk", REG_SZ, Units(u"still read")},
    };
    ASSERT_EQ(settings->GetValues().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TRegValue& v = settings->GetValues()[i];
        EXPECT_EQ(v.name, expected[i].name) << i;
        EXPECT_EQ(v.type, expected[i].type) << i;
        EXPECT_EQ(v.data, expected[i].data) << i;
    }
    // Only the two trees of the file, nothing from the broken section.
    ASSERT_EQ(root.GetChildren().size(), 2u);

    // What is not understood is kept as read: with its section, or with the root outside one.
    EXPECT_EQ(settings->msUnreadLines, "#class=\"something\"\n\"Bad dword\"=dword:xyz\n"
                                       "\"Unknown kind\"=link:\"elsewhere\"\nthis line means nothing here\n");
    EXPECT_EQ(root.msUnreadLines, "[Unterminated \\\\ section\n\"Orphan\"=\"no key\"\n");
    // Written and read again, the same lines come back once, in the same places.
    TRegKey again;
    // Formats the parsed tree and reads it once more.
    ASSERT_TRUE(gParseHiveText(gFormatHiveText(root, "\\\\User"), again));
    const TRegKey* settingsAgain = Find(again, {u"Software", u"Quorin EDA", u"Varkon", u"Settings"});
    ASSERT_NE(settingsAgain, nullptr);
    EXPECT_EQ(settingsAgain->msUnreadLines, settings->msUnreadLines);
    EXPECT_EQ(again.msUnreadLines, root.msUnreadLines);
    EXPECT_EQ(settingsAgain->GetValues().size(), expected.size());
}

TEST(RegistryFile, TellsAHiveFromAnyOtherFile) {
    struct TCase {
        const char* text;
        bool isHive;
    };
    // Empty or blank text counts as a hive, and so does a byte order mark or a blank line before
    // the header. Other formats and version 1 do not.
    const TCase cases[] = {
        {"", true},
        {" \n\r\n", true},
        {"WINE REGISTRY Version 2\n", true},
        {"\xEF\xBB\xBFWINE REGISTRY Version 2\n[A] 1\n", true},
        {"\nWINE REGISTRY Version 2\n", true},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n", false},
        {"WINE REGISTRY Version 1\n", false},
        {"[Varkon GUI]\nShowSplashScreen = yes\n", false},
    };
    for (const TCase& c : cases) {
        TRegKey root;
        EXPECT_EQ(gParseHiveText(c.text, root), c.isHive) << c.text;
    }
}

TEST(RegistryFile, NamesAndTextsOfEveryKindSurviveWritingAndReading) {
    // Escapes next to characters that could extend them: a hex escape before a hex digit, an
    // octal escape before a digit; brackets and backslashes in key names.
    const std::u16string names[] = {
        u"plain",
        u"with \"quotes\" and \\backslashes\\",
        u"[brackets] in a name",
        u"\u263a"
        u"a"
        u"\u263a"
        u"g",
        std::u16string(u"\x01"
                       u"0\x1f"
                       u"7\x7f"
                       u"\x80",
                       7),
        u"\U0001F600 surrogates",
        u"tab\there\nnew line\rreturn",
        u"key\\with backslash from elsewhere",
    };
    TRegKey root;
    TRegKey* parent = root.AddChild(u"Software");
    for (const auto& name : names) {
        TRegKey* key = parent->AddChild(name);
        key->mnWriteTime = 0x1d9a0b0c0d0e0f0ull;
        for (const auto& text : names) {
            const std::vector<BYTE> data = Units(text);
            key->SetValue(text, REG_SZ, data.data(), data.size());
        }
        // The default value is an empty REG_MULTI_SZ of two zero units, so a value with an empty
        // name and non-text data is round-tripped as well.
        std::vector<BYTE> list = Units(std::u16string(u"\0\0", 2));
        key->SetValue(u"", REG_MULTI_SZ, list.data(), list.size());
    }
    const std::string text = gFormatHiveText(root, "\\\\User\\\\S-1");
    TRegKey back;
    ASSERT_TRUE(gParseHiveText(text, back));
    const TRegKey* backParent = back.FindChild(u"Software");
    ASSERT_NE(backParent, nullptr);
    // The same child count shows that no name with a backslash was split into a path of keys.
    ASSERT_EQ(backParent->GetChildren().size(), std::size(names)) << text;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const TRegKey& key = *backParent->GetChildren()[i];
        EXPECT_EQ(key.GetName(), names[i]) << i;
        EXPECT_EQ(key.mnWriteTime, 0x1d9a0b0c0d0e0f0ull);
        const TRegKey& original = *parent->GetChildren()[i];
        ASSERT_EQ(key.GetValues().size(), original.GetValues().size());
        for (std::size_t j = 0; j < key.GetValues().size(); ++j) {
            EXPECT_EQ(key.GetValues()[j].name, original.GetValues()[j].name) << i << "/" << j;
            EXPECT_EQ(key.GetValues()[j].type, original.GetValues()[j].type);
            EXPECT_EQ(key.GetValues()[j].data, original.GetValues()[j].data) << i << "/" << j;
        }
    }
}

TEST(RegistryFile, WritesTheFormatsHeaderAndOneSectionPerKey) {
    TRegKey root;
    TRegKey* software = root.AddChild(u"Software");
    // The written form shows this time as 1700000000 on the section line, the time with the added
    // constant removed and divided by 10000000. The #time line carries the whole value in
    // lower-case hex.
    software->mnWriteTime = 116444736000000000ull + 1700000000ull * 10000000ull;
    TRegKey* empty = software->AddChild(u"Empty");
    empty->mnWriteTime = software->mnWriteTime;
    TRegKey* gone = software->AddChild(u"Volatile");
    gone->mbVolatile = true;
    const DWORD n = 1;
    gone->SetValue(u"x", REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
    const std::string text = gFormatHiveText(root, "\\\\User\\\\S-1");
    // The root itself gets no section. The empty key still gets one, and the volatile key is left
    // out with its value.
    EXPECT_EQ(text, "WINE REGISTRY Version 2\n"
                    ";; All keys relative to \\\\User\\\\S-1\n"
                    "\n"
                    "#arch=win64\n"
                    "\n"
                    "[Software] 1700000000\n"
                    "#time=1da1747c66d0000\n"
                    "\n"
                    "[Software\\\\Empty] 1700000000\n"
                    "#time=1da1747c66d0000\n"
                    "\n");
}

} // namespace
