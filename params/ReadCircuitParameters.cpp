/*
 * Decides how a params file is read and turns every failure into one error text.
 * gReadCircuitParameters first calls ReadHead, which opens the path only if it names a regular
 * file within kMaxParamsFileSize and returns its first bytes. KindOf then picks the XML or the
 * text archive reader from the first byte after blanks, and the chosen reader fills a fresh model.
 * Most error texts are built by Failure, and the model is handed out only when no error text was
 * set.
 */
#include "params/ReadCircuitParameters.h"

#include "foundation/ErrorText.h"
#include "params/ParamsFile.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

#include <boost/archive/archive_exception.hpp>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vknwiz {

namespace {

// For example, Failure("a.par", "the file is empty") gives: Cannot read the params file "a.par":
// the file is empty.
CStringU Failure(const CStringU& path, const CStringU& reason) {
    return CStringU("Cannot read the params file \"") + path + "\": " + reason;
}

CStringU SystemText(int error) {
    return gErrorText(win::gErrorFromErrno(error));
}

// Boost's XML archive begins with an XML declaration; its text archive with the length of its
// signature. Blanks and a UTF-8 byte-order mark in front are passed over.
enum class TeKind { kText, kXml, kUnknown };

TeKind KindOf(const std::string& head) {
    // For example, a byte-order mark, two spaces and then "<?xml" skip to index 5 and give kXml;
    // "22 serialization" gives kText at index 0.
    std::size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' ||
                               head[i] == '\n'))
        ++i;
    // A head made only of blanks, or only a byte-order mark, has nothing to judge by. Only the
    // bytes of one read are looked at, so a file whose first 256 bytes are all blanks is taken as
    // unknown.
    if (i >= head.size()) return TeKind::kUnknown;
    if (head[i] == '<') return TeKind::kXml;
    if (head[i] >= '0' && head[i] <= '9') return TeKind::kText;
    return TeKind::kUnknown;
}

// The first bytes of a regular file no larger than the cap; an error text otherwise. Not
// blocking, so that a fifo named like a params file is refused rather than waited on.
std::optional<std::string> ReadHead(const CStringU& path, CStringU& error) {
    const std::optional<std::string> host = win::gHostPath(path.ToStdWString());
    if (!host || host->empty()) {
        error = Failure(path, "the path is not valid");
        return std::nullopt;
    }
    // The status is zeroed so that a mode of 0 means no status was taken. The message then falls
    // back to the system's text for errno.
    struct stat info {};
    win::TOpenFileChecks checks;
    checks.maxSize = kMaxParamsFileSize;
    checks.pStatus = &info;
    const int fd = win::gOpenRegularFile(host->c_str(), O_RDONLY, 0, checks);
    if (fd < 0) {
        // errno is saved at once, before building the message can overwrite it.
        const int reason = errno;
        if (info.st_mode != 0 && !S_ISREG(info.st_mode))
            error = Failure(path, "it is not a regular file");
        else if (info.st_mode != 0 && reason == EFBIG)
            error = Failure(path, "the file is larger than the reader accepts");
        else
            error = Failure(path, SystemText(reason));
        return std::nullopt;
    }
    std::string head;
    // A zero-size file is refused without reading.
    if (info.st_size == 0)
        error = Failure(path, "the file is empty");
    else {
        char bytes[256];
        ssize_t n;
        // The read is retried when a signal interrupts it.
        do
            n = ::read(fd, bytes, sizeof bytes);
        while (n < 0 && errno == EINTR);
        // A read of 0 bytes after a non-zero size means nothing was there to read, so it is
        // reported as empty.
        if (n <= 0)
            error = Failure(path, n < 0 ? SystemText(errno) : CStringU("the file is empty"));
        else
            head.assign(bytes, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The descriptor is closed on every path before the error text decides the result.
    if (!error.IsEmpty()) return std::nullopt;
    return head;
}

} // namespace

TModelReadResult gReadCircuitParameters(const CStringU& path) {
    TModelReadResult result;
    try {
        // ReadHead writes its error straight into the result.
        const std::optional<std::string> head = ReadHead(path, result.msError);
        if (!head) return result;
        const TeKind kind = KindOf(*head);
        if (kind == TeKind::kUnknown) {
            result.msError = Failure(path, "it does not hold a params archive");
            return result;
        }
        // The model reaches the result only after the reader returns, so an exception leaves
        // mpModel null.
        auto model = std::make_shared<TCircuitParams>();
        if (kind == TeKind::kXml)
            ReadXmlArchive(path, *model);
        else
            ReadTextArchive(path, *model);
        result.mpModel = std::move(model);
    } catch (const vknapi::FileOpenException& e) {
        result.msError = CStringU(e.what()); // names the path and the system's reason
    } catch (const boost::archive::archive_exception& e) {
        result.msError = Failure(path, CStringU("the file is damaged (") + e.what() + ")");
    } catch (const std::bad_alloc&) {
        result.msError = Failure(path, "not enough memory");
    } catch (const std::exception& e) {
        result.msError = Failure(path, CStringU(e.what()));
    } catch (...) {
        result.msError = Failure(path, "unknown error");
    }
    // This keeps the answer's rule that a set error text always comes with a null model.
    if (!result.msError.IsEmpty()) result.mpModel.reset();
    return result;
}

} // namespace vknwiz
