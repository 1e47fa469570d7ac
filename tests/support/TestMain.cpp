// The main of every test program. Each run gets a home, data, configuration, runtime, registry,
// message-bus and temporary folder of its own, inherited by the programs it starts and removed at
// the end, so that no test reads the user's settings or leaves anything in the home or the
// temporary folder. ctest runs each case as its own process, so each case starts clean.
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
};

constexpr TPlace kPlaces[] = {
    {"HOME", "home"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"},
    {"VARKON_REGISTRY_DIR", "registry"},
    {"VARKON_BUS_DIR", "bus"},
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

} // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && base[0] == '/' ? base : "/tmp") + "/varkon-tests-XXXXXX";
    if (!mkdtemp(root.data())) {
        std::fprintf(stderr, "cannot make the tests' own folder %s: %s\n", root.c_str(),
                     std::strerror(errno));
        return 2;
    }
    for (const TPlace& place : kPlaces) {
        const fs::path folder = fs::path(root) / place.folder;
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The runtime folder must be private, or Qt refuses it; the others need be no wider.
        fs::permissions(folder, fs::perms::owner_all, ec);
        if (ec || setenv(place.variable, folder.c_str(), 1) != 0) {
            std::fprintf(stderr, "cannot prepare %s for the tests: %s\n", folder.c_str(),
                         ec ? ec.message().c_str() : std::strerror(errno));
            fs::remove_all(root, ec);
            return 2;
        }
    }

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();

    MakeRemovable(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec || fs::exists(root)) {
        std::fprintf(stderr, "the tests' own folder %s could not be removed: %s\n", root.c_str(),
                     ec ? ec.message().c_str() : "still there");
        result = 1;
    }
    return result;
}
