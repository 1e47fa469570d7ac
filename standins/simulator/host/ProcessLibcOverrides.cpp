// The C library's fopen, popen, pclose and dlopen, overridden for the whole of ngspice's
// process (these definitions are found before the C library's, by ngspice and every library
// alike): a file opened for writing while a mask is set collects what is written and receives it
// masked when it is closed (host/protection/FileMask.h), the name of an output sink writes to the
// host (host/OutputSink.h), what is read passes the read guard (host/protection/ReadGuard.h), and
// a library loads only when the code guard lets it (host/protection/CodeGuard.h).
#include "standins/simulator/host/protection/CodeGuard.h"
#include "standins/simulator/host/protection/FileMask.h"
#include "standins/simulator/host/OutputSink.h"
#include "standins/simulator/host/protection/ReadGuard.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using TFopen = FILE* (*)(const char*, const char*);
using TPopen = FILE* (*)(const char*, const char*);
using TPclose = int (*)(FILE*);
using TDlopen = void* (*)(const char*, int);

template <typename T>
T Real(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

TFopen RealFopen() {
    static const TFopen real = Real<TFopen>("fopen");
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
    return standin::host::gSeekWithin(file->msContent.size(), file->mnAt, offset, whence);
}

int Close(void* cookie) {
    auto* file = static_cast<TMaskedFile*>(cookie);
    const std::string masked = standin::host::gMaskedFileContent(*file->mpMask, file->msContent);
    const bool written = std::fwrite(masked.data(), 1, masked.size(), file->mpFile) == masked.size();
    const bool closed = std::fclose(file->mpFile) == 0;
    delete file;
    return written && closed ? 0 : -1;
}

bool Writes(const char* mode) {
    return std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+');
}

} // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    const TFopen real = RealFopen();
    if (!real) {
        errno = ENOSYS;
        return nullptr;
    }
    if (FILE* sink = standin::host::gOpenOutputSink(path, mode)) return sink;
    if (!mode) return real(path, mode);
    if (!Writes(mode)) {
        standin::host::TReadGuard* guard = standin::host::gReadGuard();
        return guard ? guard->Open(path, mode, real) : real(path, mode);
    }
    const standin::host::TOutputMask* mask = standin::host::gWrittenFilesMask();
    if (!mask) return real(path, mode);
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

extern "C" FILE* popen(const char* command, const char* mode) {
    static const TPopen realOpen = Real<TPopen>("popen");
    static const TPclose realClose = Real<TPclose>("pclose");
    if (!realOpen || !realClose) {
        errno = ENOSYS;
        return nullptr;
    }
    standin::host::TReadGuard* guard = standin::host::gReadGuard();
    return guard ? guard->OpenCommand(command, mode, realOpen, realClose) : realOpen(command, mode);
}

extern "C" int pclose(FILE* stream) {
    static const TPclose realClose = Real<TPclose>("pclose");
    // A command's output the guard read already is a stream of memory.
    if (standin::host::TReadGuard::ReleaseOwnStream(stream)) return std::fclose(stream);
    if (!realClose) {
        errno = ENOSYS;
        return -1;
    }
    return realClose(stream);
}

extern "C" void* dlopen(const char* path, int mode) {
    static const TDlopen real = Real<TDlopen>("dlopen");
    if (!real) return nullptr;
    return standin::host::gMayLoad(path) ? real(path, mode) : nullptr;
}
