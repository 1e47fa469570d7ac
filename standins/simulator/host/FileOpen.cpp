// The C library's fopen as ngspice's process provides it: a file opened for writing while a mask
// is set collects what is written and receives it masked when it is closed (host/FileMask.h), and
// the name of an output sink writes to the host (host/OutputSink.h).
#include "standins/simulator/host/FileMask.h"
#include "standins/simulator/host/OutputSink.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using TFopen = FILE* (*)(const char*, const char*);

TFopen RealFopen() {
    static const TFopen real = reinterpret_cast<TFopen>(dlsym(RTLD_NEXT, "fopen"));
    return real;
}

// A file as ngspice writes it: everything in memory until it is closed.
struct TMaskedFile {
    FILE* mpFile; // the real file, opened as ngspice asked
    const standin::host::TOutputMask* mpMask;
    std::string msContent;
    std::size_t mnAt = 0;
};

ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<TMaskedFile*>(cookie);
    const std::size_t n = std::min(size, file->msContent.size() - std::min(file->mnAt, file->msContent.size()));
    std::memcpy(buffer, file->msContent.data() + file->mnAt, n);
    file->mnAt += n;
    return static_cast<ssize_t>(n);
}

ssize_t Write(void* cookie, const char* buffer, size_t size) {
    auto* file = static_cast<TMaskedFile*>(cookie);
    if (file->mnAt > file->msContent.size()) file->msContent.resize(file->mnAt, '\0');
    file->msContent.replace(file->mnAt, std::min(size, file->msContent.size() - file->mnAt), buffer,
                            size);
    file->mnAt += size;
    return static_cast<ssize_t>(size);
}

int Seek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<TMaskedFile*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(file->mnAt)
                                              : static_cast<off64_t>(file->msContent.size());
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file->mnAt = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(file->mnAt);
    return 0;
}

int Close(void* cookie) {
    auto* file = static_cast<TMaskedFile*>(cookie);
    const std::string masked = standin::host::gMaskedFileContent(*file->mpMask, file->msContent);
    const bool written = std::fwrite(masked.data(), 1, masked.size(), file->mpFile) == masked.size();
    const bool closed = std::fclose(file->mpFile) == 0;
    delete file;
    return written && closed ? 0 : -1;
}

} // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    const TFopen real = RealFopen();
    const standin::host::TOutputMask* mask = standin::host::gWrittenFilesMask();
    if (!real) {
        errno = ENOSYS;
        return nullptr;
    }
    if (FILE* sink = standin::host::gOpenOutputSink(path, mode)) return sink;
    if (!mask || !mode || (!std::strchr(mode, 'w') && !std::strchr(mode, 'a')))
        return real(path, mode);
    FILE* file = real(path, mode);
    if (!file) return nullptr;
    auto* masked = new TMaskedFile{file, mask, std::string()};
    const cookie_io_functions_t io{Read, Write, Seek, Close};
    FILE* stream = fopencookie(masked, mode, io);
    if (!stream) {
        const int number = errno;
        std::fclose(file);
        delete masked;
        errno = number;
    }
    return stream;
}
