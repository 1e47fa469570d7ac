/*
 * Writes a TCircuitParams to a params file and reads one back. Writing streams the archive through
 * TStoredLineBreaksBuf, which stores each LF as CR LF. The buffer hands 64 KiB blocks to a
 * replacement file that is synced, closed and renamed over the target. Reading loads the whole
 * regular file, drops each CR before an LF, and hands the text on a memory buffer to the params
 * loader. WriteThis and ReadThis choose the format by name and turn each failure into
 * std::runtime_error.
 */
#include "params/ParamsFile.h"

#include "foundation/ErrorText.h"
#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "params/ParamsArchive.h"
#include "params/TMemoryBuf.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "platform/win/ReplacementFile.h"

#include <boost/archive/archive_exception.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using boost::archive::archive_exception;

// ---------------------------------------------------------------- the open failure

namespace vknapi {

FileOpenException::FileOpenException(const CStringU& path, DWORD errorCode)
    : msPath(path), mnErrorCode(errorCode) {
    // The message is built here once, so what() can answer a pointer into a member that lives as
    // long as the exception.
    msMessage = CStringU("Cannot open file \"") + path + "\". " + gErrorText(errorCode);
}

} // namespace vknapi

// ---------------------------------------------------------------- names

CStringU gGetParamsFilePath(const CStringU& basePath) {
    return gChangePathExtension(basePath, CStringU(kParamsFileExtension));
}

CStringU gGetModelsCacheFilePath(const CStringU& prefix, const CStringU& extension, CStringU* pError) {
    const CStringU folder = gGetUserDataDirectory(pError);
    if (folder.IsEmpty()) return CStringU();
    // For prefix "A" and extension "bin" the name is "AModels_v2019.264.bin".
    const CStringU name = gFormatU(CStringU("%sModels_v%d.%d64.%s"), prefix, 2019, 2, extension);
    return gMakeAbsolutePath(folder, name);
}

// ---------------------------------------------------------------- files

namespace {

[[noreturn]] void ThrowOpenFailure(const CStringU& path, int error) {
    throw vknapi::FileOpenException(path, win::gErrorFromErrno(error));
}

// The host's name of the file, as the system's file calls map a path given in UTF-16.
std::string HostPath(const CStringU& path) {
    const std::optional<std::string> host = win::gHostPath(path.ToStdWString());
    // An empty host name is refused like an unmappable one, as a path not found.
    if (!host || host->empty())
        throw vknapi::FileOpenException(path, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    return *host;
}

// A stream opened in text mode on Windows stores each line feed as CR LF; the file keeps that
// form. Reading takes CR LF and LF alike.
//
// The archive is written through this buffer straight into the replacement file, a block at a
// time, rather than built whole in memory first: a large model's text is tens of megabytes, and
// fresh memory of that size costs more than the writing itself.
class TStoredLineBreaksBuf : public std::streambuf {
public:
    explicit TStoredLineBreaksBuf(win::TReplacementFile& file)
        : mFile(file), mpText(new char[kBlock]), mpStored(new char[2 * kBlock]) {
        setp(mpText.get(), mpText.get() + kBlock);
    }
    // False when any block could not be written.
    bool Flush() { return WriteBlock(); }

protected:
    int_type overflow(int_type c) override {
        if (!WriteBlock()) return traits_type::eof();
        // The block has just been written, so the put area is empty and the pending character
        // fits.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return WriteBlock() ? 0 : -1; }

private:
    static constexpr std::size_t kBlock = 1 << 16;

    // Once a write has failed, later blocks are dropped rather than written after a gap. Every
    // later call answers false.
    bool WriteBlock() {
        if (mbFailed) return false;
        const char* p = pbase();
        const char* const end = pptr();
        char* out = mpStored.get();
        while (p < end) {
            // Copies each run up to a line feed and writes CR LF for the feed: "a\nb" becomes
            // "a\r\nb".
            const auto* feed = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* stop = feed ? feed : end;
            std::memcpy(out, p, stop - p);
            out += stop - p;
            if (!feed) break;
            *out++ = '\r';
            *out++ = '\n';
            p = feed + 1;
        }
        setp(mpText.get(), mpText.get() + kBlock);
        mbFailed = !mFile.Write(mpStored.get(), out - mpStored.get());
        return !mbFailed;
    }

    win::TReplacementFile& mFile;
    std::unique_ptr<char[]> mpText;
    std::unique_ptr<char[]> mpStored;
    bool mbFailed = false;
};

std::string FromStoredLineBreaks(std::string text) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        // Only a CR directly followed by LF is dropped; a lone CR stays text. "a\r\nb\rc" becomes
        // "a\nb\rc".
        if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
        text[out++] = text[in];
    }
    text.resize(out);
    return text;
}

template <class Save>
void WriteArchiveFile(const CStringU& path, const TCircuitParams& model, Save save) {
    const std::string target = HostPath(path);
    win::TReplacementFile file(target);
    if (!file.IsOpen()) ThrowOpenFailure(path, file.GetError());

    TStoredLineBreaksBuf buffer(file);
    std::ostream archive(&buffer);
    save(archive, model);
    // The stream state catches a failed overflow, Flush writes the last partial block, and only
    // then is the file synced. On any failure the rename below is not reached.
    if (!archive || !buffer.Flush() || !file.SyncAndClose())
        throw archive_exception(archive_exception::output_stream_error);
    if (!file.RenameOverTarget()) ThrowOpenFailure(path, errno);
}

template <class Load>
void ReadArchiveFile(const CStringU& path, TCircuitParams& model, Load load) {
    // A pipe or device given as the path is refused rather than waited on.
    struct stat info {};
    win::TOpenFileChecks checks;
    checks.pStatus = &info;
    const int fd = win::gOpenRegularFile(HostPath(path).c_str(), O_RDONLY, 0, checks);
    // A filled-in status means the path was found but the open was refused, and that is reported
    // as access denied rather than by errno.
    if (fd < 0 && info.st_mode != 0)
        throw vknapi::FileOpenException(path, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (fd < 0) ThrowOpenFailure(path, errno);
    std::string bytes;
    // The status size only reserves room; the loop reads until end of file whatever the size.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            ::close(fd);
            throw archive_exception(archive_exception::input_stream_error);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);

    // The loader gets the length after CR removal, and that length bounds every count and string
    // length it accepts.
    const std::string text = FromStoredLineBreaks(std::move(bytes));
    params::detail::TMemoryBuf buffer(text.data(), text.size());
    std::istream stream(&buffer);
    load(stream, text.size(), model);
}

} // namespace

void WriteTextArchive(const CStringU& path, const TCircuitParams& model) {
    WriteArchiveFile(path, model, &params::gSaveTextArchive);
}

void WriteXmlArchive(const CStringU& path, const TCircuitParams& model) {
    WriteArchiveFile(path, model, &params::gSaveXmlArchive);
}

void ReadTextArchive(CStringU path, TCircuitParams& model) {
    ReadArchiveFile(path, model, &params::gLoadTextArchive);
}

void ReadXmlArchive(CStringU path, TCircuitParams& model) {
    ReadArchiveFile(path, model, &params::gLoadXmlArchive);
}

// ---------------------------------------------------------------- entry points

namespace {

bool IsXmlFormat(const CStringU& format) {
    return format.CompareNoCase("XML") == 0;
}

} // namespace

void TCircuitParams::WriteThis(const CStringU& path, const CStringU& format) const {
    const char* failed = "Params file WriteThis() operation failed!";
    // Handler order matters. FileOpenException and Boost's archive_exception both derive from
    // std::exception, so they must come before the general handler.
    try {
        if (IsXmlFormat(format))
            WriteXmlArchive(path, *this);
        else
            WriteTextArchive(path, *this);
    } catch (const boost::archive::archive_exception&) {
        throw std::runtime_error(failed);
    } catch (const vknapi::FileOpenException&) {
        throw std::runtime_error("Params file open failed!");
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    } catch (...) {
        throw std::runtime_error(failed);
    }
}

void TCircuitParams::ReadThis(const CStringU& path, const CStringU& format) {
    const char* failed = "Params file ReadThis() operation failed!";
    // Unlike writing, every read failure except an open failure becomes the one generic message,
    // even a standard exception with its own text.
    try {
        if (IsXmlFormat(format))
            ReadXmlArchive(path, *this);
        else
            ReadTextArchive(path, *this);
    } catch (const vknapi::FileOpenException&) {
        throw std::runtime_error("Params file open failed!");
    } catch (...) {
        throw std::runtime_error(failed);
    }
}
