/*
 * Exercises the registry API emulation, which keeps keys and values in text hive files inside one
 * folder, against the answers programs expect from the system calls. The fixture gives each test a
 * fresh temporary folder and turns machine-hive writes off. Reload points the store at the same
 * folder again, so later calls see only what the files hold. Small helpers wrap the two-step
 * query, list subkey and value names, and build the byte images of strings and numbers. The tests
 * cover the file format, names without case, access rights, the merged classes root, volatile
 * keys, saves by other processes, read batches, failed saves and malformed hive files.
 */
#include "platform/win/CodePage.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds UTF-16 text as the registry stores it: two bytes per code unit in host order, plus a
// two-byte zero terminator unless terminator is false. For u"ab" on a little-endian host this
// gives 61,00,62,00,00,00.
std::vector<BYTE> Units(std::u16string_view text, bool terminator = true) {
    std::vector<BYTE> bytes(text.size() * 2);
    // memcpy is skipped for empty text, where the data pointers need not point anywhere.
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Copies the object bytes of a plain value. Raw<DWORD>(42) gives 2a,00,00,00 on a little-endian
// host, the layout REG_DWORD data is compared against.
template <typename T>
std::vector<BYTE> Raw(T value) {
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Result of one value query. rc holds the status of the last call made and starts at -1, so an
// untouched result never equals ERROR_SUCCESS.
struct TRead {
    LONG rc = -1;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Reads a value with the usual two calls: a null buffer first to learn the size, then a buffer of
// that size. If the first call fails, data stays empty and rc holds the error. The last resize
// keeps exactly the byte count the second call reports.
TRead QueryW(HKEY key, const char16_t* name) {
    TRead r;
    DWORD size = 0;
    r.rc = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size);
    if (r.rc != ERROR_SUCCESS) return r;
    r.data.resize(size);
    r.rc = RegQueryValueExW(key, name, nullptr, &r.type, r.data.data(), &size);
    r.data.resize(size);
    return r;
}

// Same two-step read through the narrow entry point, where string data comes back in the ANSI code
// page, so sizes count narrow bytes.
TRead QueryA(HKEY key, const char* name) {
    TRead r;
    DWORD size = 0;
    r.rc = RegQueryValueExA(key, name, nullptr, &r.type, nullptr, &size);
    if (r.rc != ERROR_SUCCESS) return r;
    r.data.resize(size);
    r.rc = RegQueryValueExA(key, name, nullptr, &r.type, r.data.data(), &size);
    r.data.resize(size);
    return r;
}

// Walks indexes from zero until the call stops returning ERROR_SUCCESS, which happens at
// ERROR_NO_MORE_ITEMS but also on any other error. count goes in as the 256-unit capacity and
// comes back as the name length without terminator, and that length builds the string.
std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD count = 256;
        if (RegEnumKeyExW(key, i, name, &count, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, count);
    }
    return names;
}

// Same index walk over value names. The default value appears as an empty name, as the all-values
// test relies on.
std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD count = 256;
        if (RegEnumValueW(key, i, name, &count, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, count);
    }
    return names;
}

// Fixture that gives every test its own empty registry folder, so no hive from another test or
// from the user's real folder is ever read.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of the
        // string.
        std::string pattern = (fs::temp_directory_path() / "varkon-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        // Machine writes are a global setting, so each test starts with them off, whatever the
        // test before it did.
        win::gSetMachineRegistryWritable(false);
        win::gSetRegistryFolder(mDir);
    }
    // Resets the same globals before the folder is removed, because a test may have enabled
    // machine writes or pointed the store at another folder.
    void TearDown() override {
        win::gSetMachineRegistryWritable(false);
        win::gSetRegistryFolder(mDir);
        fs::remove_all(mDir);
    }

    // Drops everything in memory: the next call reads the hive files as a new process would.
    void Reload() { win::gSetRegistryFolder(mDir); }

    // Returns the raw text of a hive file, user.reg unless named. A file that does not exist
    // yields an empty string.
    std::string ReadHive(const char* name = "user.reg") const {
        std::ifstream in(mDir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Overwrites a hive file directly, as another process saving it would; the store sees the
    // change on its next read.
    void WriteHive(const std::string& text, const char* name = "user.reg") const {
        std::ofstream(mDir + "/" + name, std::ios::binary) << text;
    }

    // Creates or opens a non-volatile key. A failure is recorded by the EXPECT and the returned
    // handle stays null.
    HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    // Opens an existing key, read-only unless told otherwise. A null path opens the root itself.
    HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS);
        return key;
    }
    // Writes a value of exactly the vector's size; an empty vector sets zero bytes.
    void Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    // Temporary folder made in SetUp, used as the registry folder and removed in TearDown.
    std::string mDir;
};

// One row of the round-trip table: a value to write and, when fileLine is set, the exact line it
// must produce in user.reg.
struct TTypedValue {
    const char* label;
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* fileLine; // how the value is written in the hive file; null: not checked
};

// Lets gtest print a parameter by its label instead of dumping its bytes.
void PrintTo(const TTypedValue& v, std::ostream* os) {
    *os << v.label;
}

// A function-local static, so the suite instantiation and the all-values test share one table
// built on first use. The rows trace the file format: strings with a terminator are written quoted
// and escaped, one without terminator falls back to hex(1); REG_EXPAND_SZ and REG_MULTI_SZ use
// str(2) and str(7); a two-byte REG_DWORD falls back to hex(4); REG_QWORD is little-endian hex(b);
// the default value is written as @; an unknown type keeps its number in hex(1234).
const std::vector<TTypedValue>& TypedValues() {
    // The control-character row ends its first literal after \x01, so the following 7 is a
    // separate character and not a further hex digit; the file line shows the pair as \0017.
    static const std::vector<TTypedValue> values = {
        {"string", u"Text", REG_SZ, Units(u"C:\\a \"b\""), "\"Text\"=\"C:\\\\a \\\"b\\\"\""},
        {"empty string", u"Empty", REG_SZ, Units(u""), "\"Empty\"=\"\""},
        {"string without terminator", u"Bare", REG_SZ, Units(u"ab", false),
         "\"Bare\"=hex(1):61,00,62,00"},
        {"non-ASCII string", u"Wide", REG_SZ, Units(u"\u00e9\u263a\U0001F600"), nullptr},
        {"control characters", u"Ctl", REG_SZ,
         Units(u"a\tb\nc\r\x01"
               u"7"),
         "\"Ctl\"=\"a\\tb\\nc\\r\\0017\""},
        {"expandable string", u"Path", REG_EXPAND_SZ, Units(u"%TEMP%\\x"),
         "\"Path\"=str(2):\"%TEMP%\\\\x\""},
        {"list", u"List", REG_MULTI_SZ, Units(std::u16string(u"a\0bc\0", 5)),
         "\"List\"=str(7):\"a\\0bc\\0\""},
        {"empty list", u"NoItems", REG_MULTI_SZ, Units(u""), "\"NoItems\"=str(7):\"\""},
        {"number", u"Count", REG_DWORD, Raw<DWORD>(42), "\"Count\"=dword:0000002a"},
        {"largest number", u"Max", REG_DWORD, Raw<DWORD>(0xFFFFFFFFu), "\"Max\"=dword:ffffffff"},
        {"short number", u"Short", REG_DWORD, {1, 2}, "\"Short\"=hex(4):01,02"},
        {"64-bit number", u"Big", REG_QWORD, Raw<ULONGLONG>(0x0102030405060708ull),
         "\"Big\"=hex(b):08,07,06,05,04,03,02,01"},
        {"binary", u"Blob", REG_BINARY, {0x00, 0xFF, 0x10}, "\"Blob\"=hex:00,ff,10"},
        {"empty binary", u"Nothing", REG_BINARY, {}, "\"Nothing\"=hex:"},
        {"default value", u"", REG_SZ, Units(u"Sounds"), "@=\"Sounds\""},
        {"name with quote and backslash", u"a\"b\\c", REG_DWORD, Raw<DWORD>(1),
         "\"a\\\"b\\\\c\"=dword:00000001"},
        {"unknown type", u"Odd", 0x1234, {7}, "\"Odd\"=hex(1234):07"},
    };
    return values;
}

// The fixture, parameterised over the rows of TypedValues.
class RegistryValueRoundTrip : public RegistryStoreTest,
                               public ::testing::WithParamInterface<TTypedValue> {};

// Each row must come back with the same type and bytes twice: from memory right after the write,
// and after Reload from the file alone.
TEST_P(RegistryValueRoundTrip, ReadsBackTheSameTypeAndBytesBeforeAndAfterReload) {
    const TTypedValue& v = GetParam();
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\Settings");
    Set(key, v.name, v.type, v.data);
    TRead r = QueryW(key, v.name);
    EXPECT_EQ(r.rc, ERROR_SUCCESS);
    EXPECT_EQ(r.type, v.type);
    EXPECT_EQ(r.data, v.data);
    RegCloseKey(key);

    // The expected line must have a newline on each side, so only a whole line matches and not a
    // piece of a longer one; the whole file is printed on failure.
    if (v.fileLine) {
        EXPECT_NE(ReadHive().find(std::string("\n") + v.fileLine + "\n"), std::string::npos)
            << ReadHive();
    }

    Reload();
    key = Open(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\Settings");
    r = QueryW(key, v.name);
    EXPECT_EQ(r.rc, ERROR_SUCCESS);
    EXPECT_EQ(r.type, v.type);
    EXPECT_EQ(r.data, v.data);
    RegCloseKey(key);
}

// One test instance per table row.
INSTANTIATE_TEST_SUITE_P(EveryType, RegistryValueRoundTrip, ::testing::ValuesIn(TypedValues()));

// All rows go into one key; after Reload, ValueNames must list them in the order they were set,
// not sorted, and each keeps its type and bytes.
TEST_F(RegistryStoreTest, AllValuesOfOneKeySurviveReloadInCreationOrder) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\Settings");
    std::vector<std::u16string> names;
    for (const TTypedValue& v : TypedValues()) {
        Set(key, v.name, v.type, v.data);
        names.push_back(v.name);
    }
    RegCloseKey(key);
    Reload();
    key = Open(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\Settings");
    EXPECT_EQ(ValueNames(key), names);
    for (const TTypedValue& v : TypedValues()) {
        const TRead r = QueryW(key, v.name);
        EXPECT_EQ(r.type, v.type) << v.label;
        EXPECT_EQ(r.data, v.data) << v.label;
    }
    RegCloseKey(key);
}

// With UTF-8 as the ANSI code page, the narrow set takes UTF-8 and stores UTF-16, and the narrow
// query gives the same bytes back, the terminator counted by sizeof included.
TEST_F(RegistryStoreTest, NarrowFormsConvertTextFromAndToTheAnsiCodePage) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\T");
    const char utf8[] = "caf\xC3\xA9";
    ASSERT_EQ(
        RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(utf8), sizeof utf8),
        ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"Name").data, Units(u"caf\u00e9"));
    // Asked for as NAME, so the narrow path also matches names without case.
    TRead narrow = QueryA(key, "NAME");
    EXPECT_EQ(std::string(narrow.data.begin(), narrow.data.end()), std::string(utf8, sizeof utf8));

    // A list keeps its inner terminators through the conversion.
    const char list[] = "a\0\xC3\xA9\0";
    // sizeof counts the literal's own final zero, so the input is a, 0, two UTF-8 bytes, 0, 0: six
    // bytes that become four UTF-16 units plus the terminator Units adds, ten bytes.
    ASSERT_EQ(RegSetValueExA(key, "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list),
                             sizeof list),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"List").data, Units(std::u16string(u"a\0\u00e9\0", 4)));
    narrow = QueryA(key, "List");
    EXPECT_EQ(std::string(narrow.data.begin(), narrow.data.end()), std::string(list, sizeof list));

    // Numbers and binary data pass unchanged.
    const DWORD n = 0x80;
    // 0x80 alone is no valid UTF-8 text, so getting it back unchanged shows numbers skip
    // conversion.
    ASSERT_EQ(RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryA(key, "N").data, Raw<DWORD>(0x80));

    // Under code page 1252 the narrow calls use single-byte Latin text. The narrow read of Name is
    // taken while 1252 is active, and CP_UTF8 is set again before the wide checks and later tests
    // run.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    const char latin1[] = "caf\xE9";
    EXPECT_EQ(RegSetValueExA(key, "Latin", 0, REG_SZ, reinterpret_cast<const BYTE*>(latin1),
                             sizeof latin1),
              ERROR_SUCCESS);
    // Name holds UTF-16 é; read under 1252 it comes out as the single byte E9, the same bytes as
    // latin1.
    narrow = QueryA(key, "Name");
    const std::string back(narrow.data.begin(), narrow.data.end());
    win::gSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(QueryW(key, u"Latin").data, Units(u"caf\u00e9"));
    EXPECT_EQ(back, std::string(latin1, sizeof latin1));
    RegCloseKey(key);
}

// abcd plus terminator is 5 units, 10 bytes. A 4-byte buffer gets ERROR_MORE_DATA yet still learns
// the full size and the type, so a caller can retry with a buffer that fits.
TEST_F(RegistryStoreTest, QueryAnswersSizesAndMoreDataAsTheSystemDoes) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\T");
    Set(key, u"V", REG_SZ, Units(u"abcd"));
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, REG_SZ);

    BYTE small[4] = {};
    size = sizeof small;
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, REG_SZ);

    // A value that exists answers with null type, data and size.
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // A non-null reserved pointer, a buffer without a size pointer, and a null data pointer with a
    // nonzero size are each refused as invalid parameters.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"V", &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, small, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

// Setting VALUE after Value replaces the data but the listing keeps the first spelling. A key path
// in other case opens the existing key with REG_OPENED_EXISTING_KEY.
TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quorin EDA");
    Set(key, u"Value", REG_DWORD, Raw<DWORD>(1));
    Set(key, u"VALUE", REG_DWORD, Raw<DWORD>(2));
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"Value"});
    EXPECT_EQ(QueryW(key, u"vAlUe").data, Raw<DWORD>(2));
    RegCloseKey(key);

    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\quorin eda", 0, nullptr, 0, KEY_READ,
                              nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(QueryW(again, u"value").data, Raw<DWORD>(2));
    RegCloseKey(again);
    // The root must still list one Software, so the upper-case path made no second key.
    HKEY root = Open(HKEY_CURRENT_USER, nullptr);
    EXPECT_EQ(SubkeyNames(root), std::vector<std::u16string>{u"Software"});
    RegCloseKey(root);

    // Non-ASCII letters compare without case too.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\\u00c9t\u00e9"));
    HKEY lower = Open(HKEY_CURRENT_USER, u"software\\\u00e9T\u00c9");
    EXPECT_NE(lower, nullptr);
    RegCloseKey(lower);
}

// The names follow no alphabetic, case-folded or numeric order (m10 comes before m9), so matching
// them proves listings keep creation order, also after the file is read again.
TEST_F(RegistryStoreTest, EnumerationFollowsCreationOrderAlsoAfterReload) {
    const std::vector<std::u16string> order = {u"zeta", u"Alpha", u"m10", u"m9", u"beta"};
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Order");
    for (const auto& name : order) {
        RegCloseKey(Create(parent, name.c_str()));
        Set(parent, name.c_str(), REG_DWORD, Raw<DWORD>(0));
    }
    EXPECT_EQ(SubkeyNames(parent), order);
    EXPECT_EQ(ValueNames(parent), order);
    RegCloseKey(parent);
    Reload();
    parent = Open(HKEY_CURRENT_USER, u"Software\\Order");
    EXPECT_EQ(SubkeyNames(parent), order);
    EXPECT_EQ(ValueNames(parent), order);

    // count counts characters and must leave room for the terminator: Alpha needs 6, so 4 gives
    // ERROR_MORE_DATA, while zeta fits in 5 and count comes back as 4. Index 5 is one past the
    // five subkeys.
    char16_t name[4];
    DWORD count = 4;
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    count = 5;
    char16_t fits[5];
    EXPECT_EQ(RegEnumKeyExW(parent, 0, fits, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::u16string(fits), u"zeta");
    count = 5;
    EXPECT_EQ(RegEnumKeyExW(parent, 5, fits, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    // Values follow creation order too, so index 1 is Alpha; the narrow call reports the name
    // length 5 without terminator and the data size 4.
    char narrow[8];
    DWORD narrowCount = sizeof narrow;
    DWORD type = 0;
    BYTE data[4];
    DWORD size = sizeof data;
    EXPECT_EQ(RegEnumValueA(parent, 1, narrow, &narrowCount, nullptr, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(narrow), "Alpha");
    EXPECT_EQ(narrowCount, 5u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    RegCloseKey(parent);
}

// Maxima count characters without terminator: abcdefg gives 7, longer name gives 11. The largest
// data is the 300-byte binary value, not the 4-byte number.
TEST_F(RegistryStoreTest, QueryInfoCountsSubkeysAndValues) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Info");
    RegCloseKey(Create(key, u"abc"));
    RegCloseKey(Create(key, u"abcdefg"));
    Set(key, u"x", REG_BINARY, std::vector<BYTE>(300, 1));
    Set(key, u"longer name", REG_DWORD, Raw<DWORD>(1));
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME time{};
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                               &values, &maxName, &maxData, nullptr, &time),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 7u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 11u);
    EXPECT_EQ(maxData, 300u);
    // Seconds since 1601 of a time after 2020.
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The two halves of the last-write FILETIME are joined, high part first, into one 64-bit count
    // before it is compared with the bound.
    EXPECT_GT(ticks, 132223104000000000ull);
    RegCloseKey(key);
}

// Rights belong to the handle: a KEY_READ handle can query but neither set nor delete, and the
// refused set leaves the value at 5.
TEST_F(RegistryStoreTest, AKeyOpenedForReadingCannotBeChanged) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\R"));
    HKEY writable = Open(HKEY_CURRENT_USER, u"Software\\R", KEY_ALL_ACCESS);
    Set(writable, u"V", REG_DWORD, Raw<DWORD>(5));
    RegCloseKey(writable);

    HKEY key = Open(HKEY_CURRENT_USER, u"Software\\R", KEY_READ);
    const DWORD n = 6;
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(key, u"V"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(QueryW(key, u"V").data, Raw<DWORD>(5));
    RegCloseKey(key);

    // Without KEY_QUERY_VALUE nothing is read; without KEY_ENUMERATE_SUB_KEYS nothing is listed.
    HKEY setOnly = Open(HKEY_CURRENT_USER, u"Software\\R", KEY_SET_VALUE);
    EXPECT_EQ(RegQueryValueExW(setOnly, u"V", nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    char16_t name[16];
    DWORD count = 16;
    EXPECT_EQ(RegEnumKeyExW(setOnly, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(setOnly);
}

// After gSetRegistryKeyWritable marks the key, any request that includes write rights is refused,
// and so are creating below the key and deleting it, while KEY_READ still opens it.
TEST_F(RegistryStoreTest, AKeyTheUserMayNotWriteOpensOnlyForReading) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Locked");
    Set(key, u"V", REG_SZ, Units(u"kept"));
    RegCloseKey(key);
    ASSERT_EQ(win::gSetRegistryKeyWritable(HKEY_CURRENT_USER, u"Software\\Locked", false),
              ERROR_SUCCESS);

    // denied starts non-null, so the check below sees the failed open reset it to null.
    HKEY denied = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Locked", 0, KEY_READ | KEY_WRITE, &denied),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(denied, nullptr);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Locked", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &denied, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Locked\\Child", 0, nullptr, 0,
                              KEY_READ, nullptr, &denied, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Locked"), ERROR_ACCESS_DENIED);

    HKEY readable = Open(HKEY_CURRENT_USER, u"Software\\Locked", KEY_READ);
    EXPECT_EQ(QueryW(readable, u"V").data, Units(u"kept"));
    RegCloseKey(readable);
    // A handle that asks for the most it may have gets reading only.
    HKEY most = Open(HKEY_CURRENT_USER, u"Software\\Locked", MAXIMUM_ALLOWED);
    EXPECT_EQ(RegDeleteValueW(most, u"V"), ERROR_ACCESS_DENIED);
    RegCloseKey(most);
    // Marking a key that does not exist reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(win::gSetRegistryKeyWritable(HKEY_CURRENT_USER, u"Software\\Nothing", false),
              ERROR_FILE_NOT_FOUND);
}

// machine.reg is written by hand in the hive format, where key paths double each backslash.
TEST_F(RegistryStoreTest, TheMachineHiveIsReadOnlyUnlessWritesAreEnabled) {
    WriteHive(std::string(win::registry::kHiveHeader) +
                  "\n\n[SOFTWARE\\\\Quorin EDA\\\\Plexar] 1700000000\n\"Path\"=\"/opt/plexar\"\n",
              "machine.reg");
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorin EDA\\Plexar");
    EXPECT_EQ(QueryW(key, u"Path").data, Units(u"/opt/plexar"));
    RegCloseKey(key);

    // With machine writes off, write rights on a machine key, a new key, a value set on the root
    // and a key deletion are each refused.
    HKEY denied = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_ALL_ACCESS, &denied),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ,
                              nullptr, &denied, nullptr),
              ERROR_ACCESS_DENIED);
    const DWORD n = 1;
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"X", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&n), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorin EDA\\Plexar"),
              ERROR_ACCESS_DENIED);
    // The read-only hive opens for reading even without its file, with its usual keys.
    HKEY hkcu = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", 0, KEY_READ, &hkcu),
              ERROR_SUCCESS);
    RegCloseKey(hkcu);

    // Once writes are enabled, machine changes go to machine.reg alone; user.reg is not even
    // created.
    win::gSetMachineRegistryWritable(true);
    key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorin EDA\\Plexar\\2019.02");
    Set(key, u"Path", REG_SZ, Units(u"/opt/v"));
    RegCloseKey(key);
    EXPECT_NE(ReadHive("machine.reg").find("[SOFTWARE\\\\Quorin EDA\\\\Plexar\\\\2019.02]"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(mDir + "/user.reg"));
}

// A key the user has under Software\\Classes hides the machine key of the same name in
// HKEY_CLASSES_ROOT, and keys only the machine has still appear. The listing gives the user's keys
// first, in creation order, then the machine-only ones, with the shared .sp listed once.
TEST_F(RegistryStoreTest, ClassesRootMergesTheUsersClassesOverTheMachines) {
    win::gSetMachineRegistryWritable(true);
    HKEY machine = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.sp");
    Set(machine, u"", REG_SZ, Units(u"Machine.Document"));
    RegCloseKey(machine);
    machine = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Machine.Only");
    Set(machine, u"", REG_SZ, Units(u"only here"));
    RegCloseKey(machine);
    win::gSetMachineRegistryWritable(false);
    HKEY user = Create(HKEY_CURRENT_USER, u"Software\\Classes\\.sp");
    Set(user, u"", REG_SZ, Units(u"Varkon.Document"));
    RegCloseKey(user);
    user = Create(HKEY_CURRENT_USER, u"Software\\Classes\\User.Only");
    RegCloseKey(user);

    // Opened as .SP, so the merged view also compares names without case.
    HKEY merged = Open(HKEY_CLASSES_ROOT, u".SP");
    EXPECT_EQ(QueryW(merged, nullptr).data, Units(u"Varkon.Document"));
    RegCloseKey(merged);
    merged = Open(HKEY_CLASSES_ROOT, u"Machine.Only");
    EXPECT_EQ(QueryW(merged, nullptr).data, Units(u"only here"));
    RegCloseKey(merged);
    EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT),
              (std::vector<std::u16string>{u".sp", u"User.Only", u"Machine.Only"}));

    // A value of a key that the user has goes to the user's key.
    merged = Open(HKEY_CLASSES_ROOT, u".sp", KEY_ALL_ACCESS);
    Set(merged, u"Content Type", REG_SZ, Units(u"text/plain"));
    RegCloseKey(merged);
    user = Open(HKEY_CURRENT_USER, u"Software\\Classes\\.sp");
    EXPECT_EQ(QueryW(user, u"Content Type").data, Units(u"text/plain"));
    RegCloseKey(user);

    // New keys below keys of the user go to the user; elsewhere to the read-only machine hive.
    HKEY created = nullptr;
    // User.Only exists only on the user side, so keys below it are made there; the Applications
    // path exists on neither side and, with machine writes off, is refused.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"User.Only\\shell\\open\\command", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"Software\\Classes\\User.Only\\shell\\open\\command"),
              nullptr);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                              u"Applications\\varkon64.exe\\shell\\open\\command", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_ACCESS_DENIED);
    // A machine-only key opens for reading through the merged root but not for writing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Machine.Only", 0, KEY_WRITE, &created),
              ERROR_ACCESS_DENIED);
}

// RegOverridePredefKey makes HKEY_CLASSES_ROOT stand for the user's Software\\Classes until it is
// reset with null, so a new top-level class is created there instead of being refused.
TEST_F(RegistryStoreTest, OverridingClassesRootSendsItsWritesToTheUsersClasses) {
    HKEY userClasses = Create(HKEY_CURRENT_USER, u"Software\\Classes");
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_SUCCESS);
    // The override keeps working after the handle it was given is closed.
    RegCloseKey(userClasses);
    HKEY created = Create(HKEY_CLASSES_ROOT, u"Varkon.Document\\shell\\open\\command");
    Set(created, nullptr, REG_SZ, Units(u"varkon \"%1\""));
    RegCloseKey(created);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);

    HKEY user =
        Open(HKEY_CURRENT_USER, u"Software\\Classes\\Varkon.Document\\shell\\open\\command");
    EXPECT_EQ(QueryW(user, u"").data, Units(u"varkon \"%1\""));
    RegCloseKey(user);
    // After the reset the merged rules apply again, so a new top-level class is refused; a handle
    // that is no predefined root cannot be overridden.
    HKEY denied = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Other.Document", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &denied, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOverridePredefKey(reinterpret_cast<HKEY>(0x1234), nullptr), ERROR_INVALID_HANDLE);
}

// A key with subkeys and the root itself, reached with an empty subkey and also through
// HKEY_CLASSES_ROOT, cannot be deleted; a null subkey is an invalid parameter.
TEST_F(RegistryStoreTest, DeletingKeysRefusesRootsAndKeysWithSubkeys) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\A\\B"));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Missing"), ERROR_FILE_NOT_FOUND);

    // b stays open across the deletion, and the narrow delete uses lower case, so the delete works
    // without case and closing the stale handle still succeeds.
    HKEY b = Open(HKEY_CURRENT_USER, u"Software\\A\\B");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\a\\b"), ERROR_SUCCESS);
    // A handle to a deleted key reports it.
    EXPECT_EQ(RegQueryValueExW(b, u"", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    // An open key deletes itself with an empty subkey.
    HKEY a = Open(HKEY_CURRENT_USER, u"Software\\A", KEY_ALL_ACCESS);
    EXPECT_EQ(RegDeleteKeyW(a, u""), ERROR_SUCCESS);
    RegCloseKey(a);
    // After Reload the file no longer holds A, while its parent Software stays.
    Reload();
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\A", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"Software"), nullptr);
}

// A leading backslash is a bad path and a single 256-character name an invalid parameter, while a
// trailing backslash is ignored, so the key opens without it.
TEST_F(RegistryStoreTest, PathsAndHandlesAreChecked) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, std::u16string(256, u'k').c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Plexar\\2019.02\\varkon64\\"));
    HKEY trailing = Open(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Plexar\\2019.02\\varkon64");
    EXPECT_NE(trailing, nullptr);

    // A closed handle is dead: a second close and a query with it give ERROR_INVALID_HANDLE.
    // Closing a predefined root succeeds.
    const HKEY stale = trailing;
    EXPECT_EQ(RegCloseKey(trailing), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(stale, u"", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(nullptr, u"Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // A pseudo root that is no key of the system.
    const HKEY pseudo = reinterpret_cast<HKEY>(
        static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x8000000A))));
    // The value passes through LONG, so it widens with its sign like the predefined roots do, yet
    // it must still be rejected.
    EXPECT_EQ(RegOpenKeyExW(pseudo, u"Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    // HKEY_USERS is there, empty and read-only.
    EXPECT_EQ(SubkeyNames(HKEY_USERS), std::vector<std::u16string>{});
    EXPECT_EQ(RegCreateKeyExW(HKEY_USERS, u"S-1", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
}

// A volatile key lives only in memory: it and its value are absent from user.reg, and a
// non-volatile child below it is refused with ERROR_CHILD_MUST_BE_VOLATILE.
TEST_F(RegistryStoreTest, VolatileKeysAreNeverSaved) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Run", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    Set(key, u"Pid", REG_DWORD, Raw<DWORD>(77));
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"Stored", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    RegCloseKey(key);
    // Creating Saved forces a save, so the absence of Run is checked in a file that was really
    // written after Run existed.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Saved"));
    EXPECT_EQ(ReadHive().find("Run"), std::string::npos);
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"Software\\Run"), nullptr);
    Reload();
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Run", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// After each of 20 writes the file must start with the header and parse. Every fifth name (Ve, Vj,
// Vo, Vt) is deleted right after being set, so after step i the key holds i+1 minus (i+1)/5
// values: 20 - 4 = 16 at the end.
TEST_F(RegistryStoreTest, TheHiveFileIsAValidPrivateFileAfterEveryWrite) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Varkon\\SimulationOptions");
    for (int i = 0; i < 20; ++i) {
        const std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        Set(key, name.c_str(), i % 2 ? REG_DWORD : REG_SZ, i % 2 ? Raw<DWORD>(i) : Units(u"x"));
        if (i % 5 == 4) {
            EXPECT_EQ(RegDeleteValueW(key, name.c_str()), ERROR_SUCCESS);
        }
        const std::string text = ReadHive();
        ASSERT_EQ(text.rfind(win::registry::kHiveHeader, 0), 0u);
        win::registry::TRegKey parsed;
        ASSERT_TRUE(win::registry::gParseHiveText(text, parsed));
        const win::registry::TRegKey* options = parsed.FindChild(u"Software");
        for (const char16_t* part : {u"Quorin EDA", u"Varkon", u"SimulationOptions"})
            options = options ? options->FindChild(part) : nullptr;
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetValues().size(), static_cast<std::size_t>(i + 1 - (i + 1) / 5));
    }
    RegCloseKey(key);
    // The mode must be 0600, readable and writable by the owner only.
    struct stat st {};
    ASSERT_EQ(::stat((mDir + "/user.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the hive and its lock file is left behind.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(mDir))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

// Another process's edit is seen by the next query, and the next set merges it instead of writing
// back the store's older state. Theirs was inserted before Mine in the file and stays first, Later
// is appended, and the added Other key survives.
TEST_F(RegistryStoreTest, ChangesSavedByAnotherProcessAreReadAndKept) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Shared");
    Set(key, u"Mine", REG_DWORD, Raw<DWORD>(1));
    // Another instance saves the hive with a value of its own (and without ours changed).
    std::string text = ReadHive();
    const std::size_t at = text.find("\"Mine\"=dword:00000001\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "\"Theirs\"=\"from the other one\"\n");
    WriteHive(text + "\n[Software\\\\Other] 1700000000\n");

    EXPECT_EQ(QueryW(key, u"Theirs").data, Units(u"from the other one"));
    Set(key, u"Later", REG_SZ, Units(u"mine again"));
    Reload();
    key = Open(HKEY_CURRENT_USER, u"Software\\Shared");
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Theirs", u"Mine", u"Later"}));
    EXPECT_NE(Open(HKEY_CURRENT_USER, u"Software\\Other"), nullptr);
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, AReadBatchReadsTheFileOnceAndItsChangesStillKeepOtherSaves) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Shared");
    Set(key, u"Mine", REG_DWORD, Raw<DWORD>(1));
    // What another instance saves: the hive with one value more.
    auto withValue = [this](const char* line) {
        std::string text = ReadHive();
        const std::size_t at = text.find("\"Mine\"=");
        EXPECT_NE(at, std::string::npos);
        return text.insert(at, line);
    };
    {
        // The batch's reads keep the state it began with, so Theirs, written into the file during
        // the batch, stays unseen until a write in the batch reads the file again and merges it
        // before saving.
        const win::TRegistryReadBatch batch;
        EXPECT_EQ(QueryW(key, u"Mine").rc, ERROR_SUCCESS);
        WriteHive(withValue("\"Theirs\"=\"first\"\n"));
        // The batch's reads keep the state it began with, nested batches too.
        EXPECT_EQ(QueryW(key, u"Theirs").rc, ERROR_FILE_NOT_FOUND);
        {
            const win::TRegistryReadBatch nested;
            EXPECT_EQ(QueryW(key, u"Theirs").rc, ERROR_FILE_NOT_FOUND);
        }
        // A change made in the batch takes in the other save before it saves.
        Set(key, u"Later", REG_DWORD, Raw<DWORD>(2));
        EXPECT_EQ(QueryW(key, u"Theirs").data, Units(u"first"));
        EXPECT_NE(ReadHive().find("\"Theirs\"=\"first\""), std::string::npos);
    }
    // Outside a batch every read looks again.
    WriteHive(withValue("\"Second\"=\"one\"\n"));
    EXPECT_EQ(QueryW(key, u"Second").data, Units(u"one"));
    {
        // A batch is the calling thread's own: another thread reads the file as it is now.
        const win::TRegistryReadBatch batch;
        EXPECT_EQ(QueryW(key, u"Second").rc, ERROR_SUCCESS);
        WriteHive(withValue("\"Third\"=\"one\"\n"));
        // std::async runs the query on a new thread, which has no batch, so it must find Third at
        // once.
        EXPECT_EQ(std::async(std::launch::async, [key] { return QueryW(key, u"Third").rc; }).get(),
                  ERROR_SUCCESS);
    }
    Reload();
    key = Open(HKEY_CURRENT_USER, u"Software\\Shared");
    // Theirs, Second and Third were each inserted before Mine; Later follows Mine because it was
    // appended.
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Theirs", u"Second", u"Third", u"Mine", u"Later"}));
    RegCloseKey(key);
}

// The file is replaced by one holding only Software. A set through the still-open handle reports
// ERROR_KEY_DELETED and does not bring Gone back into the file.
TEST_F(RegistryStoreTest, AKeyDeletedByAnotherProcessIsReportedThroughOpenHandles) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Gone");
    Set(key, u"V", REG_DWORD, Raw<DWORD>(1));
    WriteHive(std::string(win::registry::kHiveHeader) + "\n\n[Software] 1700000000\n");
    const DWORD n = 2;
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4),
              ERROR_KEY_DELETED);
    RegCloseKey(key);
    EXPECT_EQ(ReadHive().find("Gone"), std::string::npos);
}

// SIGXFSZ is ignored so that exceeding the limit gives the process a write error instead of ending
// it. The limit is the current file size plus 8 bytes, too small for the 1000-byte value or the
// new key, so both calls must fail with ERROR_REGISTRY_IO_FAILED and leave memory and file as
// before.
TEST_F(RegistryStoreTest, AChangeThatCannotBeSavedIsReportedAndUndone) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Kept");
    Set(key, u"V", REG_DWORD, Raw<DWORD>(1));
    const std::string before = ReadHive();

    // A file-size limit stands in for a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = before.size() + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::vector<BYTE> big(1000, 7);
    const LONG setAnswer =
        RegSetValueExW(key, u"Big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    HKEY created = nullptr;
    const LONG createAnswer = RegCreateKeyExW(key, u"A long subkey name", 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, &created, nullptr);
    // Limit and handler are restored right after the two calls, so the checks and later tests run
    // without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(setAnswer, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(createAnswer, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(QueryW(key, u"Big").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(key, u"A long subkey name", 0, KEY_READ, &created),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadHive(), before);
    EXPECT_EQ(QueryW(key, u"V").data, Raw<DWORD>(1));
    // The failed save must leave no file with .tmp in its name behind.
    for (const auto& entry : fs::directory_iterator(mDir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
    RegCloseKey(key);

    // A folder that cannot be made fails every change and keeps nothing.
    const std::string blocked = mDir + "/plain-file";
    std::ofstream(blocked) << "x";
    // The path runs through a regular file, so this folder can never be made.
    win::gSetRegistryFolder(blocked + "/varkon");
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, KEY_READ, &created),
              ERROR_FILE_NOT_FOUND);
}

// A user.reg without the hive header reads as an empty store, and a create reports ERROR_BADDB and
// leaves the text untouched. An empty file counts as an empty hive and gets the header on its
// first save.
TEST_F(RegistryStoreTest, AFileThatIsNoHiveIsNeverOverwritten) {
    WriteHive("[settings]\nname=value\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(ReadHive(), "[settings]\nname=value\n");
    // An empty file is an empty hive.
    WriteHive("");
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ReadHive().rfind(win::registry::kHiveHeader, 0), 0u);
}

// When the program's own folder variable is set, it names the folder outright; without it the
// folder is varkon below XDG_CONFIG_HOME. An empty path passed to gSetRegistryFolder makes the
// store choose from these variables. Both are put back as they were at the end.
TEST_F(RegistryStoreTest, TheFolderComesFromTheEnvironment) {
    const char* saved = std::getenv("VARKON_REGISTRY_DIR");
    const std::string keep = saved ? saved : "";
    setenv("VARKON_REGISTRY_DIR", (mDir + "/from-env").c_str(), 1);
    win::gSetRegistryFolder("");
    EXPECT_EQ(win::gGetRegistryFolder(), mDir + "/from-env");
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\E"));
    EXPECT_TRUE(fs::exists(mDir + "/from-env/user.reg"));
    unsetenv("VARKON_REGISTRY_DIR");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string keepConfig = config ? config : "";
    setenv("XDG_CONFIG_HOME", (mDir + "/config").c_str(), 1);
    win::gSetRegistryFolder("");
    EXPECT_EQ(win::gGetRegistryFolder(), mDir + "/config/varkon");
    if (config) {
        setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (saved) setenv("VARKON_REGISTRY_DIR", keep.c_str(), 1);
    win::gSetRegistryFolder(mDir);
}

// Counts matches, overlapping ones included, because each search restarts one character after the
// last hit.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Each unread line is something the parser cannot use: a bad dword, an unknown # line, a hex list
// with a bad byte, an unclosed section header, a value under it, and a #time that is not hex.
// Every later save must write each of them once, while the header lines it does understand appear
// only once.
TEST_F(RegistryStoreTest, LinesThatAreNotUnderstoodAreWrittenBackAsRead) {
    const std::vector<std::string> unread = {
        "\"Broken\"=dword:xyz",
        "#class=\"Something newer\"",
        "\"Hex\"=hex:01,02,\\\n  zz,03",
        "[Software\\\\Unclosed 1700000000",
        "\"Orphan\"=\"of the unclosed section\"",
        "#time=nothex",
    };
    WriteHive(std::string(win::registry::kHiveHeader) +
              "\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
              "[Software\\\\Kept] 1700000000\n#time=1d9c4d3a8b2c000\n\"Good\"=dword:00000001\n" +
              unread[0] + "\n" + unread[1] + "\n" + unread[2] + "\n\n" + unread[3] + "\n" + unread[4] +
              "\n" + unread[5] + "\n\n[Software\\\\Other] 1700000000\n\"Fine\"=\"yes\"\n");
    HKEY key = Open(HKEY_CURRENT_USER, u"Software\\Kept", KEY_ALL_ACCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Good"}));
    Set(key, u"New", REG_DWORD, Raw<DWORD>(2));
    // Two rounds of save, reload and set show that kept lines are not doubled by repeated saves.
    for (int write = 0; write < 2; ++write) {
        const std::string text = ReadHive();
        for (const std::string& line : unread)
            EXPECT_EQ(Occurrences(text, line + "\n"), 1u) << "write " << write << ": " << line << "\n" << text;
        // Nothing of what is written again is taken twice.
        EXPECT_EQ(Occurrences(text, "#arch=win64"), 1u) << text;
        EXPECT_EQ(Occurrences(text, ";; All keys relative to"), 1u) << text;
        Reload();
        key = Open(HKEY_CURRENT_USER, u"Software\\Kept", KEY_ALL_ACCESS);
        EXPECT_EQ(QueryW(key, u"Good").data, Raw<DWORD>(1));
        EXPECT_EQ(QueryW(key, u"New").data, Raw<DWORD>(2));
        Set(key, u"Again", REG_DWORD, Raw<DWORD>(static_cast<DWORD>(write)));
    }
    RegCloseKey(key);
    key = Open(HKEY_CURRENT_USER, u"Software\\Other");
    EXPECT_EQ(QueryW(key, u"Fine").data, Units(u"yes"));
    RegCloseKey(key);
    // Lines of a key go with the key.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Kept"), ERROR_SUCCESS);
    const std::string text = ReadHive();
    EXPECT_EQ(text.find("Broken"), std::string::npos);
    EXPECT_EQ(Occurrences(text, unread[3] + "\n"), 1u);
    EXPECT_EQ(Occurrences(text, unread[4] + "\n"), 1u);
}

TEST_F(RegistryStoreTest, KeysNestAtMostAsDeepAsTheSystemAllows) {
    const std::size_t kMaxDepth = win::registry::kMaxKeyDepth;
    // A hive file with one key 20,000 levels deep: refused, kept as read, and no walk over it.
    std::string deep = "[d";
    for (int i = 1; i < 20000; ++i)
        deep += "\\\\d";
    deep += "] 1700000000";
    WriteHive(std::string(win::registry::kHiveHeader) + "\n\n" + deep + "\n\"Deep\"=\"value\"\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"d", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\After"));
    std::string text = ReadHive();
    EXPECT_EQ(Occurrences(text, deep + "\n\"Deep\"=\"value\"\n"), 1u);
    // A file under twice the length of the deep line shows that the refused key was not written
    // out a second time in another form.
    EXPECT_LT(text.size(), 2 * deep.size());

    // Through the calls: as deep as allowed, and not one level more.
    std::u16string path = u"Software";
    // Software plus kMaxDepth-1 levels of k makes a path exactly kMaxDepth keys deep. One level
    // more is refused both as a path from the root and as a name below the bottom key, while a
    // value on the bottom key still saves and reloads.
    for (std::size_t i = 1; i < kMaxDepth; ++i)
        path += u"\\k";
    RegCloseKey(Create(HKEY_CURRENT_USER, path.c_str()));
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path + u"\\k").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY bottom = Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
    EXPECT_EQ(RegCreateKeyExW(bottom, u"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    Set(bottom, u"AtTheBottom", REG_DWORD, Raw<DWORD>(1));
    RegCloseKey(bottom);
    Reload();
    bottom = Open(HKEY_CURRENT_USER, path.c_str());
    EXPECT_EQ(QueryW(bottom, u"AtTheBottom").data, Raw<DWORD>(1));
    RegCloseKey(bottom);
    // After the further saves the refused deep section is still in the file exactly once.
    EXPECT_EQ(Occurrences(ReadHive(), deep + "\n"), 1u);
}

// An ordinary open for reading of a FIFO waits for a writer; the store must instead refuse it at
// once, ERROR_BADDB for the create and ERROR_FILE_NOT_FOUND for the open, and leave the FIFO in
// place. The calls run on another thread so that a wait longer than 30 seconds can be detected.
TEST_F(RegistryStoreTest, AFifoInPlaceOfTheHiveIsRefusedWithoutWaiting) {
    const std::string fifo = mDir + "/user.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto answers = std::async(std::launch::async, [] {
        HKEY key = nullptr;
        const LONG create = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\X", 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const LONG open = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key);
        return std::make_pair(create, open);
    });
    if (answers.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the store waits for a writer of the FIFO";
        // Set the store free (each call opens the FIFO again), so that the test ends instead of
        // hanging.
        do {
            // A non-blocking open of the write end fails while no reader waits, so it is retried
            // until the pending call returns.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        } while (answers.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    }
    const auto [create, open] = answers.get();
    EXPECT_EQ(create, ERROR_BADDB);
    EXPECT_EQ(open, ERROR_FILE_NOT_FOUND);
    struct stat st {};
    // lstat examines the path itself without following links, so the check proves the FIFO there
    // was not replaced.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
