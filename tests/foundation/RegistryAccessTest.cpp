/*
 * Exercises the registry wrapper functions against a registry stored in files under a new
 * temporary folder, so each test starts with no values of its own. Tests write values through the
 * wrappers, or directly through the narrow and wide system calls. They then read them back through
 * the wrappers to check types, widths, terminators, length limits and failures. The fixture
 * refuses machine writes except inside AsAdministrator. The pseudo root
 * HKEY_CURRENT_USER_OR_LOCAL_MACHINE is checked where it reads the user's value before the
 * machine's, and where functions reject it.
 */
#include "foundation/RegistryAccess.h"

#include "../support/Bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test writes below this subkey; because the registry folder is new for each test, the key
// starts out missing, which KeysAndValuesExistOrNot relies on.
constexpr const char* kSub = "Software\\Quorin EDA\\Varkon\\Test";

// The raw bytes of a value as the narrow call gives them.
std::string RawA(HKEY root, const char* subKey, const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    // Failures return marker texts rather than stopping the test, so a byte comparison against the
    // result simply fails on the marker.
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    DWORD size = 0;
    std::string data;
    // Two-step query: first with a null buffer to learn the size, then into a buffer resized to
    // it, so the result holds exactly the stored bytes, terminators included.
    if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    } else {
        data = "<no value>";
    }
    RegCloseKey(key);
    return data;
}

// Writes a value of any type and size through the system calls.
void PutRaw(HKEY root, const char* subKey, const char* name, DWORD type, const void* data,
            DWORD size) {
    HKEY key = nullptr;
    // ASSERT_ in a void helper returns only from the helper, so a failed create skips the write,
    // but the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Writes REG_SZ through the wide call, so the stored data is UTF-16 units; with terminator false
// the data ends at the last character, which readers must not run past.
void PutWide(HKEY root, const char* subKey, const char* name, std::u16string_view text,
             bool terminator = true) {
    std::vector<char16_t> units(text.begin(), text.end());
    // The byte size passed below is units times 2: "abc" is 6 bytes without the terminator and 8
    // with it.
    if (terminator) units.push_back(0);
    // Each byte of the name becomes one UTF-16 unit, which matches the name for the ASCII names
    // used here.
    const std::u16string wideName(name, name + std::strlen(name));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(units.data()),
                             static_cast<DWORD>(units.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives every test its own registry folder with machine writes refused, and removes the folder
// afterwards.
class RegistryAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so pattern becomes the path of the
        // folder it created.
        std::string pattern = (fs::temp_directory_path() / "varkon-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        win::gSetMachineRegistryWritable(false);
        win::gSetRegistryFolder(mDir);
    }
    void TearDown() override {
        win::gSetMachineRegistryWritable(false);
        win::gSetRegistryFolder(mDir);
        fs::remove_all(mDir);
    }

    // Machine values are set up as an administrator would; the tests then run read-only.
    template <typename F>
    void AsAdministrator(F&& f) {
        win::gSetMachineRegistryWritable(true);
        f();
        win::gSetMachineRegistryWritable(false);
    }

    // Folder created in SetUp and deleted in TearDown; tests may point the registry at it again to
    // re-read what was saved.
    std::string mDir;
};

// Lengths 0, 1 and 1024 are written and read back; 1025 and 5000 are written successfully but
// refused on read, and then the equality check fails too.
TEST_F(RegistryAccessTest, StringsAreReadUpTo1024Characters) {
    struct TCase {
        int length;
        bool read;
    };
    for (const TCase& c : {TCase{0, true}, TCase{1, true}, TCase{1024, true}, TCase{1025, false},
                           TCase{5000, false}}) {
        const std::string text(static_cast<std::size_t>(c.length), 'x');
        ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Text", text.c_str()));
        // Preset so that a refused read, which must leave the output alone, can be told apart from
        // a read of an empty string.
        CString value = "untouched";
        EXPECT_EQ(gRegGetString(HKEY_CURRENT_USER, kSub, "Text", &value), c.read) << c.length;
        EXPECT_EQ(std::string(value.GetString()), c.read ? text : std::string("untouched"))
            << c.length;
        EXPECT_EQ(gRegStringEquals(HKEY_CURRENT_USER, kSub, "Text", text.c_str()), c.read);
    }
}

TEST_F(RegistryAccessTest, OnlyPlainStringValuesAreReadAsStrings) {
    const DWORD number = 7;
    PutRaw(HKEY_CURRENT_USER, kSub, "Dword", REG_DWORD, &number, 4);
    // Size 7 covers the six characters of "%TEMP%" and its terminating zero byte.
    PutRaw(HKEY_CURRENT_USER, kSub, "Expand", REG_EXPAND_SZ, "%TEMP%", 7);
    // Three bytes: "a", its terminator, and the list's closing empty string.
    PutRaw(HKEY_CURRENT_USER, kSub, "List", REG_MULTI_SZ, "a\0\0", 3);
    for (const char* name : {"Dword", "Expand", "List", "Missing"}) {
        CString value = "untouched";
        EXPECT_FALSE(gRegGetString(HKEY_CURRENT_USER, kSub, name, &value)) << name;
        EXPECT_STREQ(value.GetString(), "untouched");
        EXPECT_FALSE(gRegStringEquals(HKEY_CURRENT_USER, kSub, name, nullptr)) << name;
    }
    // A stored text without its terminator is read exactly, never past its end.
    PutWide(HKEY_CURRENT_USER, kSub, "Bare", u"abc", false);
    // Output is empty here, so the check below shows that "abc" alone came back, without bytes
    // from past the stored 6.
    CString bare;
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER, kSub, "Bare", &bare));
    EXPECT_STREQ(bare.GetString(), "abc");
    // A null output pointer still reports whether a string value was found.
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER, kSub, "Bare", nullptr));
}

TEST_F(RegistryAccessTest, StringComparisonCountsCase) {
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Sound", "DING.WAV"));
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, kSub, "Sound", "DING.WAV"));
    EXPECT_FALSE(gRegStringEquals(HKEY_CURRENT_USER, kSub, "Sound", "ding.wav"));
    // A null text matches any existing string value, and the value name matches whatever its case.
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, kSub, "sound", nullptr));
    // A null text is refused and creates no value.
    EXPECT_FALSE(gRegSetString(HKEY_CURRENT_USER, kSub, "Null", nullptr));
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, kSub, "Null"));
}

TEST_F(RegistryAccessTest, ThePseudoRootReadsTheUsersValueFirstThenTheMachines) {
    enum TeKind { None, Dword, Qword, Text };
    struct TSide {
        TeKind kind;
        ULONGLONG value;
    };
    struct TCase {
        const char* label;
        TSide user;
        TSide machine;
        std::optional<DWORD> dword;
        std::optional<ULONGLONG> qword;
    };
    // big is 4294967301; its low 32 bits are 5, so reading it as 32 bits gives 5.
    const ULONGLONG big = (1ull << 32) + 5;
    // Each case gives what the user's and machine's hives hold; dword and qword are the expected
    // reads, nullopt meaning the read fails.
    const TCase cases[] = {
        {"both numbers", {Dword, 1}, {Dword, 2}, 1u, 1u},
        {"user 64-bit over machine 32-bit", {Qword, big}, {Dword, 7}, 5u, big},
        {"user 32-bit over machine 64-bit", {Dword, 3}, {Qword, 9}, 3u, 3u},
        {"machine only", {None, 0}, {Dword, 7}, 7u, 7u},
        {"machine 64-bit only", {None, 0}, {Qword, big}, 5u, big},
        {"user text is passed over", {Text, 0}, {Dword, 8}, 8u, 8u},
        {"user only", {Qword, 4}, {None, 0}, 4u, 4u},
        {"nowhere", {None, 0}, {None, 0}, std::nullopt, std::nullopt},
    };
    // Names Value0, Value1 and so on keep each case's values apart, since all cases share one key.
    int n = 0;
    for (const TCase& c : cases) {
        const std::string name = "Value" + std::to_string(n++);
        auto put = [&](HKEY root, const TSide& side) {
            // Truncates to 32 bits; used only for Dword sides, whose values all fit.
            const DWORD narrow = static_cast<DWORD>(side.value);
            // Stays true for None, so that side is simply left without a value.
            bool written = true;
            if (side.kind == Dword) written = gRegSetDword(root, kSub, name.c_str(), narrow);
            if (side.kind == Qword) written = gRegSetQword(root, kSub, name.c_str(), side.value);
            if (side.kind == Text) written = gRegSetString(root, kSub, name.c_str(), "1");
            EXPECT_TRUE(written);
        };
        put(HKEY_CURRENT_USER, c.user);
        // Machine writes are refused outside AsAdministrator, so the machine side is written
        // inside it.
        AsAdministrator([&] { put(HKEY_LOCAL_MACHINE, c.machine); });

        // Sentinel: a failed read must leave the output unchanged, which the value_or comparison
        // checks.
        DWORD dword = 0xDEADBEEF;
        EXPECT_EQ(gRegGetDword(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, kSub, name.c_str(), &dword),
                  c.dword.has_value())
            << c.label;
        EXPECT_EQ(dword, c.dword.value_or(0xDEADBEEF)) << c.label;
        ULONGLONG qword = 0xDEADBEEF;
        EXPECT_EQ(gRegGetQword(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, kSub, name.c_str(), &qword),
                  c.qword.has_value())
            << c.label;
        EXPECT_EQ(qword, c.qword.value_or(0xDEADBEEF)) << c.label;
    }
    // Outside the pseudo root only the value's own width counts.
    DWORD dword = 0;
    // Value1 holds a user QWORD and Value2 a user DWORD, so each read of the other width fails
    // outside the pseudo root.
    EXPECT_FALSE(gRegGetDword(HKEY_CURRENT_USER, kSub, "Value1", &dword));
    ULONGLONG qword = 0;
    EXPECT_FALSE(gRegGetQword(HKEY_CURRENT_USER, kSub, "Value2", &qword));
}

// The machine's value is read until the user writes one of the same name, which then wins.
TEST_F(RegistryAccessTest, ThePseudoRootReadsStringsFromEitherHive) {
    AsAdministrator(
        [] { EXPECT_TRUE(gRegSetString(HKEY_LOCAL_MACHINE, kSub, "Path", "/opt/machine")); });
    CString value;
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, kSub, "Path", &value));
    EXPECT_STREQ(value.GetString(), "/opt/machine");
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Path", "/home/u/varkon"));
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, kSub, "Path", &value));
    EXPECT_STREQ(value.GetString(), "/home/u/varkon");
    EXPECT_TRUE(
        gRegStringEquals(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, kSub, "Path", "/home/u/varkon"));
}

// The narrow-char functions refuse the pseudo root for writing, deleting, existence checks and
// list reads, while the CStringU overloads accept it.
TEST_F(RegistryAccessTest, FunctionsWithoutThePseudoRootFailWithIt) {
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Text", "x"));
    CStringArray list;
    list.Add("a");
    ASSERT_TRUE(gRegSetMultiString(HKEY_CURRENT_USER, kSub, "List", list));
    const HKEY pseudo = HKEY_CURRENT_USER_OR_LOCAL_MACHINE;
    EXPECT_FALSE(gRegSetString(pseudo, kSub, "Text", "y"));
    EXPECT_FALSE(gRegSetDword(pseudo, kSub, "N", DWORD{1}));
    EXPECT_FALSE(gRegSetQword(pseudo, kSub, "N", ULONGLONG{1}));
    EXPECT_FALSE(gRegSetMultiString(pseudo, kSub, "List", list));
    EXPECT_FALSE(gRegDeleteValue(pseudo, kSub, "Text"));
    EXPECT_FALSE(gRegValueExists(pseudo, kSub, "Text"));
    EXPECT_FALSE(gRegGetMultiString(pseudo, kSub, "List", &list));
    EXPECT_FALSE(gRegKeyExists(pseudo, kSub));
    EXPECT_FALSE(gRegDeleteKeyTree(pseudo, kSub));
    // The CStringU form understands it.
    EXPECT_TRUE(gRegValueExists(pseudo, CStringU(kSub), CStringU("Text")));
    EXPECT_TRUE(gRegGetSubkeyNames(pseudo, CStringU("Software")).empty());
    EXPECT_TRUE(gRegGetValueList(pseudo, CStringU(kSub)).empty());
    CString value;
    // The refused pseudo-root write left the user's "x" as it was.
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER, kSub, "Text", &value));
    EXPECT_STREQ(value.GetString(), "x");
}

// 32-bit reads of a QWORD keep the low half, 64-bit reads of a DWORD widen without sign, and
// negatives are stored as two's complement.
TEST_F(RegistryAccessTest, NumbersOfEitherWidthAreReadAs32Or64Bits) {
    ASSERT_TRUE(gRegSetQword(HKEY_CURRENT_USER, kSub, "Wide", ULONGLONG{(1ull << 32) + 2}));
    ASSERT_TRUE(gRegSetDword(HKEY_CURRENT_USER, kSub, "Narrow", DWORD{0xFFFFFFFF}));
    ASSERT_TRUE(gRegSetDword(HKEY_CURRENT_USER, kSub, "Negative", LONG{-2}));
    ASSERT_TRUE(gRegSetQword(HKEY_CURRENT_USER, kSub, "NegativeWide", LONGLONG{-3}));
    DWORD dword = 0;
    // Wide holds 4294967298; its low 32 bits give 2.
    EXPECT_TRUE(gRegGetInt32(HKEY_CURRENT_USER, kSub, "Wide", &dword));
    EXPECT_EQ(dword, 2u);
    ULONGLONG qword = 0;
    // 0xFFFFFFFF widens to 4294967295, not to minus one.
    EXPECT_TRUE(gRegGetInt64(HKEY_CURRENT_USER, kSub, "Narrow", &qword));
    EXPECT_EQ(qword, 4294967295ull);
    EXPECT_TRUE(gRegGetInt64(HKEY_CURRENT_USER, kSub, "Wide", &qword));
    EXPECT_EQ(qword, (1ull << 32) + 2);
    EXPECT_TRUE(gRegGetDword(HKEY_CURRENT_USER, kSub, "Negative", &dword));
    EXPECT_EQ(dword, 0xFFFFFFFEu);
    EXPECT_TRUE(gRegGetQword(HKEY_CURRENT_USER, kSub, "NegativeWide", &qword));
    EXPECT_EQ(qword, 0xFFFFFFFFFFFFFFFDull);
    // The Equals checks read with the same conversion, so Wide compares equal to 2.
    EXPECT_TRUE(gRegDwordEquals(HKEY_CURRENT_USER, kSub, "Wide", 2));
    EXPECT_FALSE(gRegDwordEquals(HKEY_CURRENT_USER, kSub, "Wide", 3));
    EXPECT_TRUE(gRegQwordEquals(HKEY_CURRENT_USER, kSub, "Narrow", 4294967295ull));
    EXPECT_FALSE(gRegQwordEquals(HKEY_CURRENT_USER, kSub, "Missing", 0));
    // Stored widths: exactly 4 and 8 bytes.
    EXPECT_EQ(testsupport::Hex(RawA(HKEY_CURRENT_USER, kSub, "Negative").data(), 4), "FE FF FF FF");
    EXPECT_EQ(RawA(HKEY_CURRENT_USER, kSub, "Wide").size(), 8u);
    // A number of another size is no number.
    PutRaw(HKEY_CURRENT_USER, kSub, "Short", REG_DWORD, "\x01\x02", 2);
    EXPECT_FALSE(gRegGetInt32(HKEY_CURRENT_USER, kSub, "Short", &dword));
    EXPECT_FALSE(gRegGetInt64(HKEY_CURRENT_USER, kSub, "Short", &qword));
}

// Lists are stored as narrow strings each followed by a zero, plus a closing zero; reading appends
// to the caller's array.
TEST_F(RegistryAccessTest, ListsAreWrittenWithTheirTerminatorsAndReadBack) {
    CStringArray items;
    items.Add("a");
    items.Add("bc");
    ASSERT_TRUE(gRegSetMultiString(HKEY_CURRENT_USER, kSub, "List", items));
    DWORD type = 0;
    const std::string raw = RawA(HKEY_CURRENT_USER, kSub, "List", &type);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // "a" and its zero, "bc" and its zero, then the closing zero: 6 bytes.
    EXPECT_EQ(testsupport::Hex(raw.data(), raw.size()), "61 00 62 63 00 00");

    CStringArray none;
    ASSERT_TRUE(gRegSetMultiString(HKEY_CURRENT_USER, kSub, "Empty", none));
    const std::string empty = RawA(HKEY_CURRENT_USER, kSub, "Empty");
    // An empty list is stored as just the closing zero.
    EXPECT_EQ(testsupport::Hex(empty.data(), empty.size()), "00");

    CStringArray read;
    read.Add("kept");
    // The read appends, so "kept" stays first and the two list items follow it.
    EXPECT_TRUE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "List", &read));
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_STREQ(read[0].GetString(), "kept");
    EXPECT_STREQ(read[1].GetString(), "a");
    EXPECT_STREQ(read[2].GetString(), "bc");
    // Reading the empty list adds nothing and still succeeds.
    EXPECT_TRUE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "Empty", &none));
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_TRUE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "List", nullptr));

    // The list ends at an empty string; a list without its final terminator ends at its data.
    PutRaw(HKEY_CURRENT_USER, kSub, "Cut", REG_MULTI_SZ, "x\0\0y\0", 5);
    // "p\0q" has no zero after q, yet q is still read, giving two items.
    PutRaw(HKEY_CURRENT_USER, kSub, "Open", REG_MULTI_SZ, "p\0q", 3);
    CStringArray cut, open;
    EXPECT_TRUE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "Cut", &cut));
    EXPECT_TRUE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "Open", &open));
    ASSERT_EQ(cut.GetSize(), 1);
    ASSERT_EQ(open.GetSize(), 2);
    EXPECT_STREQ(open[1].GetString(), "q");

    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Text", "a"));
    // A REG_SZ is not a list: the read fails and leaves the three items in read.
    EXPECT_FALSE(gRegGetMultiString(HKEY_CURRENT_USER, kSub, "Text", &read));
    EXPECT_EQ(read.GetSize(), 3);
}

TEST_F(RegistryAccessTest, EnumerationEmptiesTheArrayAndFollowsCreationOrder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    CStringArray names;
    names.Add("stale");
    // The array is cleared before enumeration, so "stale" goes even when there is nothing to list.
    EXPECT_EQ(gRegEnumKeys(key, &names), 0);
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(gRegEnumValues(key, &names), 0);
    // A null key is reported as -1 rather than as zero entries.
    EXPECT_EQ(gRegEnumKeys(nullptr, &names), -1);
    EXPECT_EQ(gRegEnumValues(nullptr, &names), -1);

    for (const char* name : {"Zeta", "alpha", "Mid"}) {
        // A null value name writes the new subkey's default value, creating the subkey; the DWORD
        // below goes on the key itself under the same name.
        ASSERT_TRUE(gRegSetString(key, name, nullptr, ""));
        ASSERT_TRUE(gRegSetDword(key, nullptr, name, DWORD{1}));
    }
    // Order follows creation (Zeta, alpha, Mid), not alphabetical order.
    EXPECT_EQ(gRegEnumKeys(key, &names), 3);
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_STREQ(names[0].GetString(), "Zeta");
    EXPECT_STREQ(names[2].GetString(), "Mid");
    EXPECT_EQ(gRegEnumValues(key, &names), 3);
    EXPECT_STREQ(names[1].GetString(), "alpha");
    RegCloseKey(key);

    const std::vector<CStringU> subkeys = gRegGetSubkeyNames(HKEY_CURRENT_USER, CStringU(kSub));
    ASSERT_EQ(subkeys.size(), 3u);
    EXPECT_EQ(subkeys[1], CStringU("alpha"));
    ASSERT_TRUE(gRegSetQword(HKEY_CURRENT_USER, kSub, "Wide", ULONGLONG{1}));
    // Each entry pairs a value name with its type; Wide, written last, comes last at index 3.
    const auto values = gRegGetValueList(HKEY_CURRENT_USER, CStringU(kSub));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].first, CStringU("Zeta"));
    EXPECT_EQ(values[0].second, REG_DWORD);
    EXPECT_EQ(values[3].first, CStringU("Wide"));
    EXPECT_EQ(values[3].second, REG_QWORD);
    EXPECT_TRUE(gRegGetSubkeyNames(HKEY_CURRENT_USER, CStringU("Software\\Missing")).empty());
}

TEST_F(RegistryAccessTest, ValueTextsOfEveryType) {
    // Stored as 0xFFFFFFFF but shown as "-1", so DWORDs are formatted as signed numbers.
    const DWORD minusOne = 0xFFFFFFFF;
    const LONGLONG minusFive = -5000000000;
    const BYTE blob[] = {1, 2, 3, 4};
    PutRaw(HKEY_CURRENT_USER, kSub, "Dword", REG_DWORD, &minusOne, 4);
    PutRaw(HKEY_CURRENT_USER, kSub, "Qword", REG_QWORD, &minusFive, 8);
    PutRaw(HKEY_CURRENT_USER, kSub, "Binary", REG_BINARY, blob, 4);
    PutRaw(HKEY_CURRENT_USER, kSub, "Expand", REG_EXPAND_SZ, "%X%", 4);
    PutWide(HKEY_CURRENT_USER, kSub, "Text", u"caf\u00e9 \u263a");
    PutWide(HKEY_CURRENT_USER, kSub, "Longest", std::u16string(2048, u'y')); // 4098 bytes
    PutWide(HKEY_CURRENT_USER, kSub, "TooLong", std::u16string(2049, u'y')); // 4100 bytes
    struct TCase {
        const char* name;
        CStringU text;
    };
    const TCase cases[] = {
        {"Dword", CStringU("-1")},
        {"Qword", CStringU("-5000000000")},
        {"Binary", CStringU()},
        {"Expand", CStringU()},
        {"Text", CStringU(u"caf\u00e9 \u263a")},
        {"Longest", CStringU(std::u16string(2048, u'y'))},
        {"TooLong", CStringU()},
        {"Missing", CStringU()},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(gRegGetValueText(HKEY_CURRENT_USER, CStringU(kSub), CStringU(c.name)), c.text)
            << c.name;
    }
    EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, CStringU(kSub), CStringU("Binary")));
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, CStringU(kSub), CStringU("Missing")));

    // Pseudo root: the user's value when there is one, else the machine's.
    AsAdministrator([] {
        EXPECT_TRUE(gRegSetString(HKEY_LOCAL_MACHINE, kSub, "Text", "machine"));
        EXPECT_TRUE(gRegSetString(HKEY_LOCAL_MACHINE, kSub, "OnlyMachine", "machine"));
    });
    // The user's Text is returned even though the machine now holds one too.
    EXPECT_EQ(
        gRegGetValueText(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, CStringU(kSub), CStringU("Text")),
        CStringU(u"caf\u00e9 \u263a"));
    // The machine's key opens for reading and writing only for an administrator.
    EXPECT_EQ(gRegGetValueText(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, CStringU(kSub),
                               CStringU("OnlyMachine")),
              CStringU());
    // With machine writes allowed, the machine's value is found when the user has none.
    AsAdministrator([] {
        EXPECT_EQ(gRegGetValueText(HKEY_CURRENT_USER_OR_LOCAL_MACHINE, CStringU(kSub),
                                   CStringU("OnlyMachine")),
                  CStringU("machine"));
    });
}

TEST_F(RegistryAccessTest, AKeyTheUserMayReadButNotWriteIsSeenOnlyByTheNarrowReaders) {
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, kSub, "Text", "visible"));
    ASSERT_TRUE(
        gRegSetString(HKEY_CURRENT_USER, "Software\\Quorin EDA\\Varkon\\Test\\Child", nullptr, ""));
    // Makes the user's key readable but not writable for the rest of the test.
    ASSERT_EQ(win::gSetRegistryKeyWritable(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\Test",
                                           false),
              ERROR_SUCCESS);

    CString text;
    // The narrow readers open for reading only, so they still see the value and the key.
    EXPECT_TRUE(gRegGetString(HKEY_CURRENT_USER, kSub, "Text", &text));
    EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, kSub, "Text"));
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, kSub));

    // The CStringU readers get nothing from a key they cannot also write.
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, CStringU(kSub), CStringU("Text")));
    EXPECT_EQ(gRegGetValueText(HKEY_CURRENT_USER, CStringU(kSub), CStringU("Text")), CStringU());
    EXPECT_TRUE(gRegGetSubkeyNames(HKEY_CURRENT_USER, CStringU(kSub)).empty());
    EXPECT_TRUE(gRegGetValueList(HKEY_CURRENT_USER, CStringU(kSub)).empty());

    EXPECT_FALSE(gRegSetString(HKEY_CURRENT_USER, kSub, "Text", "changed"));
    EXPECT_FALSE(gRegDeleteValue(HKEY_CURRENT_USER, kSub, "Text"));
    EXPECT_FALSE(gRegEmptyKey(HKEY_CURRENT_USER, kSub));
    // After the refused writes and deletes the value is still the original.
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, kSub, "Text", "visible"));
}

TEST_F(RegistryAccessTest, EmptyingKeepsTheKeyAndDeletingTheTreeRemovesEverything) {
    // Writing the deepest value creates A, B and C along the way.
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Tree\\A\\B\\C", "Deep", "1"));
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Tree\\D", nullptr, "default"));
    ASSERT_TRUE(gRegSetDword(HKEY_CURRENT_USER, "Software\\Tree", "Top", DWORD{1}));
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Tree", nullptr, "default of the tree"));
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Beside", "Kept", "yes"));

    // Removes all subkeys and values, the default value included, but keeps the key itself.
    EXPECT_TRUE(gRegEmptyKey(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, "Software\\Tree"));
    HKEY tree = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tree", 0, KEY_READ, &tree),
              ERROR_SUCCESS);
    CStringArray names;
    EXPECT_EQ(gRegEnumKeys(tree, &names), 0);
    EXPECT_EQ(gRegEnumValues(tree, &names), 0);
    RegCloseKey(tree);

    // Refills the tree so that the delete below removes a non-empty tree.
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Tree\\A\\B", "Again", "1"));
    EXPECT_TRUE(gRegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_FALSE(gRegKeyExists(HKEY_CURRENT_USER, "Software\\Tree"));
    // With the key gone, both a second delete and emptying fail.
    EXPECT_FALSE(gRegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_FALSE(gRegEmptyKey(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, "Software\\Beside", "Kept", "yes"));

    // The tree is gone from the file as well.
    win::gSetRegistryFolder(mDir);
    // Pointing again at the same folder makes these checks read what was saved there.
    EXPECT_FALSE(gRegKeyExists(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, "Software\\Beside"));
}

TEST_F(RegistryAccessTest, AnEmptyNameNeverEmptiesOrDeletesARoot) {
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Quorin EDA", "Kept", "yes"));
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, nullptr, "AtTheRoot", "yes"));
    // For each root, an empty or null subkey is refused by both emptying and tree deletion, so no
    // root can be wiped.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER_OR_LOCAL_MACHINE}) {
        EXPECT_FALSE(gRegDeleteKeyTree(root, ""));
        EXPECT_FALSE(gRegDeleteKeyTree(root, nullptr));
        EXPECT_FALSE(gRegEmptyKey(root, ""));
        EXPECT_FALSE(gRegEmptyKey(root, nullptr));
    }
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, "Software\\Quorin EDA", "Kept", "yes"));
    EXPECT_TRUE(gRegStringEquals(HKEY_CURRENT_USER, "", "AtTheRoot", "yes"));

    // An open key with an empty subkey is that key: it may be emptied.
    HKEY key = nullptr;
    // An opened handle is not one of the predefined roots, so an empty subkey on it means the key
    // itself.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorin EDA", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_TRUE(gRegEmptyKey(key, ""));
    RegCloseKey(key);
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, "Software\\Quorin EDA", "Kept"));
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, "Software\\Quorin EDA"));
}

TEST_F(RegistryAccessTest, KeysAndValuesExistOrNot) {
    // A null or empty subkey names the root, which always exists.
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, nullptr));
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, ""));
    EXPECT_FALSE(gRegKeyExists(HKEY_CURRENT_USER, kSub));
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, kSub, "V"));
    ASSERT_TRUE(gRegSetDword(HKEY_CURRENT_USER, kSub, "V", DWORD{1}));
    // Key and value names are matched without regard to case.
    EXPECT_TRUE(gRegKeyExists(HKEY_CURRENT_USER, "software\\quorin eda\\VARKON\\test"));
    EXPECT_TRUE(gRegValueExists(HKEY_CURRENT_USER, kSub, "v"));
    EXPECT_TRUE(gRegDeleteValue(HKEY_CURRENT_USER, kSub, "V"));
    // Deleting a value that is already gone fails, as does deleting one under a missing key.
    EXPECT_FALSE(gRegDeleteValue(HKEY_CURRENT_USER, kSub, "V"));
    EXPECT_FALSE(gRegValueExists(HKEY_CURRENT_USER, kSub, "V"));
    EXPECT_FALSE(gRegDeleteValue(HKEY_CURRENT_USER, "Software\\Missing", "V"));
}

TEST_F(RegistryAccessTest, TheMachineIsWritableOnlyWhenAllowed) {
    EXPECT_FALSE(gCanWriteLocalMachine());
    EXPECT_FALSE(gRegSetString(HKEY_LOCAL_MACHINE, kSub, "V", "x"));
    // No reset is needed here; TearDown switches machine writes off again.
    win::gSetMachineRegistryWritable(true);
    EXPECT_TRUE(gCanWriteLocalMachine());
    EXPECT_TRUE(gRegSetString(HKEY_LOCAL_MACHINE, kSub, "V", "x"));
}

TEST_F(RegistryAccessTest, ClassesWrittenForTheUserAreSeenThroughClassesRoot) {
    ASSERT_TRUE(gRegSetString(HKEY_CURRENT_USER, "Software\\Classes\\Varkon.Document\\DefaultIcon",
                              nullptr, "/opt/varkon/varkon64.exe,1"));
    CString icon;
    // HKEY_CLASSES_ROOT shows the user's Software\Classes entries.
    EXPECT_TRUE(gRegGetString(HKEY_CLASSES_ROOT, "Varkon.Document\\DefaultIcon", nullptr, &icon));
    EXPECT_STREQ(icon.GetString(), "/opt/varkon/varkon64.exe,1");
    // A new key below HKEY_CLASSES_ROOT goes to the machine, which the user may not write.
    EXPECT_FALSE(gRegSetString(HKEY_CLASSES_ROOT,
                               "Applications\\varkon64.exe\\shell\\open\\command", nullptr, "x"));
}

} // namespace
