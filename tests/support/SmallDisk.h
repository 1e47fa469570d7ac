// A small file system of the test's own, to fill up: a tmpfs, unmounted however the test ends.
// Only the superuser may mount one; a test skips itself otherwise.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class TSmallDisk {
public:
    TSmallDisk(const std::filesystem::path& folder, const char* size) : mFolder(folder) {
        std::filesystem::create_directories(folder);
        mbMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                            (std::string("size=") + size + ",mode=0700").c_str()) == 0;
    }
    ~TSmallDisk() {
        if (mbMounted) ::umount2(mFolder.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool IsMounted() const { return mbMounted; }
    // Writes a file until the disk has no room left.
    void Fill() const {
        std::ofstream out(mFolder / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }

private:
    std::filesystem::path mFolder;
    bool mbMounted = false;
};

} // namespace testsupport
