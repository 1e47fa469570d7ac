// The main of every test program. Each run gets a home, data, configuration, runtime, registry,
// message-bus and temporary folder of its own, inherited by the programs it starts and removed at
// the end, so that no test reads the user's settings or leaves anything in the home or the
// temporary folder. ctest runs each case as its own process, so each case starts clean.
// The folders are made before any other static set-up runs, since some of it (the message bus's
// name table) reads them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct TPlace {
    const char* variable;
    const char* folder; // below the run's own folder
    fs::perms access;
};

// Private, as the runtime folder must be for Qt; the temporary folder only lets others pass
// through, so that a test may run a program of its own under another account.
constexpr fs::perms kPrivate = fs::perms::owner_all;
constexpr fs::perms kPassable = kPrivate | fs::perms::group_exec | fs::perms::others_exec;

constexpr TPlace kPlaces[] = {
    {"HOME", "home", kPrivate},
    {"XDG_DATA_HOME", "home/.local/share", kPrivate},
    {"XDG_CONFIG_HOME", "home/.config", kPrivate},
    {"XDG_CACHE_HOME", "home/.cache", kPrivate},
    {"XDG_STATE_HOME", "home/.local/state", kPrivate},
    {"XDG_RUNTIME_DIR", "runtime", kPrivate},
    {"TMPDIR", "tmp", kPassable},
    {"VARKON_REGISTRY_DIR", "registry", kPrivate},
    {"VARKON_BUS_DIR", "bus", kPrivate},
};

// A test may leave a folder it made read-only; removal needs to enter and empty it.
void MakeRemovable(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

constexpr char kOwnerVariable[] = "VARKON_TEST_ROOT_OWNER";
constexpr char kRootVariable[] = "VARKON_TEST_ROOT";

int RunAndRemove(int argc, char** argv, const std::string& root) {
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // Only the run that made the folders removes them; a child started by a test does not.
    const char* owner = std::getenv(kOwnerVariable);
    if (!owner || std::to_string(getpid()) != owner) return result;
    std::error_code ec;
    MakeRemovable(root);
    fs::remove_all(root, ec);
    if (ec || fs::exists(root)) {
        std::fprintf(stderr, "the tests' own folder %s could not be removed: %s\n", root.c_str(),
                     ec ? ec.message().c_str() : "still there");
        result = 1;
    }
    return result;
}

// Makes the folders and points the variables at them; a program started by a test inherits
// them and makes none. An error is kept for main to report, as nothing may be printed yet.
std::string& PreparationError() {
    static std::string error;
    return error;
}

void PrepareOwnFolders() {
    if (std::getenv(kRootVariable)) return;
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && base[0] == '/' ? base : "/tmp") + "/varkon-tests-XXXXXX";
    if (!mkdtemp(root.data())) {
        PreparationError() = "cannot make the tests' own folder " + root + ": " + std::strerror(errno);
        return;
    }
    std::error_code ec;
    fs::permissions(root, kPassable, ec);
    for (const TPlace& place : kPlaces) {
        const fs::path folder = fs::path(root) / place.folder;
        fs::create_directories(folder, ec);
        if (!ec) fs::permissions(folder, place.access, ec);
        if (ec || setenv(place.variable, folder.c_str(), 1) != 0) {
            PreparationError() = "cannot prepare " + folder.string() + " for the tests: " +
                                 (ec ? ec.message() : std::string(std::strerror(errno)));
            fs::remove_all(root, ec);
            return;
        }
    }
    setenv(kRootVariable, root.c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
}

// Before every initialiser of default priority in the program.
__attribute__((constructor(101))) void PrepareBeforeStaticSetUp() { PrepareOwnFolders(); }

} // namespace

int main(int argc, char** argv) {
    PrepareOwnFolders(); // in case the loader ran no constructor of ours
    if (const char* root = std::getenv(kRootVariable)) return RunAndRemove(argc, argv, root);
    std::fprintf(stderr, "%s\n", PreparationError().c_str());
    return 2;
}
