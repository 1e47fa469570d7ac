/*
 * Puts the file-backed registry store under concurrent writers. Each writer sets kValuesPerWriter
 * DWORD values under kKey and opens and closes the key for every value. One test forks two writer
 * processes that each set up a store of their own on the same folder; the other runs four writer
 * threads and an enumerating reader in one process. ExpectAllValues then reloads the store from
 * the folder, checks the count and every value, and parses user.reg to confirm it is still hive
 * text. Each test gets a fresh folder from mkdtemp.
 */
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kKey = u"Software\\Quorin EDA\\Varkon\\Concurrent";
constexpr int kValuesPerWriter = 200;

// Names are ASCII, e.g. writer 2, value 7 gives "w2-7", so widening each char gives the UTF-16
// name.
std::u16string ValueName(int writer, int i) {
    const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
    return std::u16string(name.begin(), name.end());
}

// Writes the writer's values one call at a time, each through its own key handle as a profile
// write does; answers the number of failed calls.
int WriteValues(int writer) {
    int failures = 0;
    for (int i = 0; i < kValuesPerWriter; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        // Each writer and index pair gives a distinct number because i stays below 1000; writer 2,
        // value 7 stores 2007.
        const DWORD data = static_cast<DWORD>(writer * 1000 + i);
        if (RegSetValueExW(key, ValueName(writer, i).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&data), sizeof data) != ERROR_SUCCESS)
            ++failures;
        RegCloseKey(key);
    }
    return failures;
}

class RegistryConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varkon-registry-XXXXXX").string();
        // mkdtemp replaces the XXXXXX with a unique suffix, so every test starts on an empty store
        // of its own.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDir = pattern;
        win::gSetRegistryFolder(mDir);
    }
    void TearDown() override {
        win::gSetRegistryFolder(mDir);
        fs::remove_all(mDir);
    }

    // Every value of the writers, read by a store that starts from the file.
    void ExpectAllValues(const std::vector<int>& writers) {
        // Setting the folder again makes the store read the file rather than keep what this
        // process already holds in memory.
        win::gSetRegistryFolder(mDir);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        DWORD count = 0;
        ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &count, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // The exact count catches both lost values and extra ones; two writers must leave 400.
        EXPECT_EQ(count, writers.size() * kValuesPerWriter);
        int missing = 0;
        for (int writer : writers) {
            for (int i = 0; i < kValuesPerWriter; ++i) {
                DWORD data = 0, size = sizeof data, type = 0;
                if (RegQueryValueExW(key, ValueName(writer, i).c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
                    type != REG_DWORD || data != static_cast<DWORD>(writer * 1000 + i))
                    ++missing;
            }
        }
        EXPECT_EQ(missing, 0);
        RegCloseKey(key);

        std::ifstream in(mDir + "/user.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        win::registry::TRegKey parsed;
        // Only checks that the file as left on disk still parses as hive text.
        EXPECT_TRUE(win::registry::gParseHiveText(text.str(), parsed));
    }

    std::string mDir;
};

TEST_F(RegistryConcurrencyTest, TwoProcessesWritingAtOnceLoseNothing) {
    // A value written before the children start must survive their writes as well.
    HKEY key = nullptr;
    // Created before the fork, so the children's writes must merge into the file instead of
    // overwriting the key that exists only there.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Before", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 1; writer <= 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child closes its own write end; otherwise the pipe would stay open and read
            // would never reach end of file.
            close(start[1]);
            char go;
            (void)!read(start[0], &go, 1); // returns at end of file: both start together
            win::gSetRegistryFolder(mDir); // a store of its own, as a separate program has
            // _exit skips the atexit handlers and static destructors copied from the parent, and
            // its status tells the parent whether any call failed.
            _exit(WriteValues(writer) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Closing both parent ends removes the last write end, which releases both children at once.
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer process failed";
    }
    ExpectAllValues({1, 2});
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Before", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryConcurrencyTest, ThreadsOfOneProcessShareTheStoreSafely) {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counts need no locking.
    std::vector<int> failures(4, 0);
    for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([writer, &failures] {
            failures[static_cast<std::size_t>(writer)] = WriteValues(writer);
        });
    }
    // A reader enumerates while the writers write.
    threads.emplace_back([] {
        for (int round = 0; round < 50; ++round) {
            HKEY key = nullptr;
            // The key may not exist yet before the first writer creates it; that round is simply
            // skipped.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
                continue;
            char16_t name[64];
            for (DWORD i = 0;; ++i) {
                // RegEnumValueW overwrites count with the name's length, so it is reset to the
                // buffer size for every index; any non-success answer ends the round.
                DWORD count = 64;
                if (RegEnumValueW(key, i, name, &count, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
            }
            RegCloseKey(key);
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    ExpectAllValues({0, 1, 2, 3});
}

} // namespace
