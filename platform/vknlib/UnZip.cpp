/*
 * Unpacks a zip archive in two passes over its directory. The first pass checks every entry's
 * name, encryption and file name without touching the disk. The second pass creates the folders
 * and writes the files. One istream over the opened archive is shared by Poco's ZipArchive and
 * each entry's ZipInputStream, so its state is cleared before every entry. The helpers report
 * problems as a reason string, which gUnZipTo turns into the caller's error text through Fail.
 */
#include "platform/vknlib/UnZip.h"

#include "foundation/Format.h"
#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"
#include "platform/win/ReplacementFile.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <istream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vknlib {

namespace {

std::string HostPath(const CStringU& path) {
    const auto host = win::gHostPath(path.ToStdWString());
    // An empty string means the path has no host form. gUnZipTo reports that as "no such path".
    return host ? *host : std::string();
}

// The components of an entry name, "/" and "\" both separating; false when the name would leave
// the target folder or is not relative.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.find(':') != std::string::npos) return false; // a drive, or a stream name
    if (name.find('\0') != std::string::npos) return false;
    std::string part;
    // Runs one step past the end, so the last component is handled like one that ends at a
    // separator. "a\./b" gives {"a","b"}, and "a/../b" is refused even though it would stay
    // inside.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") return false;
            // Doubled separators and "." add nothing, so "dir//f" and "dir/./f" both give
            // {"dir","f"}, while "./" gives no parts at all.
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return true;
}

// Always returns false so that callers can return its result directly. `error` may be null.
bool Fail(CStringU* error, const CStringU& text) {
    if (error) *error = text;
    return false;
}

// Creates `folder`/`parts[0..count)` one level at a time; an existing link on the way refuses,
// so that nothing is written outside the target through a link planted inside it.
bool MakeFolders(const std::string& folder, const std::vector<std::string>& parts,
                 std::size_t count, std::string& reason) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i) {
        path += "/" + parts[i];
        struct stat st {};
        // lstat, not stat, so a link on the path is seen as a link and not as what it points to.
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                reason = "\"" + path + "\" is a symbolic link";
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                reason = "\"" + path + "\" is not a folder";
                return false;
            }
            continue;
        }
        // The 0777 mode is reduced by the umask. An EEXIST result counts as success.
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = "cannot create \"" + path + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool WriteEntry(std::istream& archive, const Poco::Zip::ZipLocalFileHeader& header,
                const std::string& target, std::string& reason) {
    struct stat st {};
    // An existing regular file is allowed here, because the rename below replaces it.
    if (lstat(target.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
        reason = "\"" + target + "\" is a symbolic link or a folder";
        return false;
    }
    // Created exclusively with the ordinary mode, so the process's umask applies as for any file.
    win::TSaveTemporary temporary(target, 0666);
    if (!temporary.IsOpen()) {
        reason = "cannot create a file beside \"" + target + "\": " + std::strerror(errno);
        return false;
    }
    const int fd = temporary.Fd();
    bool ok = true;
    try {
        // The `true` argument makes Poco seek the shared archive stream to this entry's data, so
        // each entry is read from its own offset.
        Poco::Zip::ZipInputStream in(archive, header, true);
        char buffer[65536];
        // The loop ends once a read reaches the end of the entry. gcount still gives the bytes of
        // that last, shorter read.
        while (ok && in) {
            in.read(buffer, sizeof buffer);
            const std::streamsize got = in.gcount();
            for (std::streamsize done = 0; ok && done < got;) {
                const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
                // EINTR retries the same chunk. Any other failure, or a write of zero bytes, ends
                // the entry with errno's text.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    reason = "cannot write \"" + target + "\": " + std::strerror(errno);
                    ok = false;
                } else {
                    done += n;
                }
            }
        }
        // The CRC covers the whole entry, so it is checked only after the last byte has been read.
        if (ok && !in.crcValid()) {
            reason = "the entry \"" + header.getFileName() + "\" is damaged";
            ok = false;
        }
    } catch (const Poco::Exception& e) {
        reason = "the entry \"" + header.getFileName() + "\" cannot be read: " + e.displayText();
        ok = false;
    } catch (const std::exception& e) {
        reason = "the entry \"" + header.getFileName() + "\" cannot be read: " + e.what();
        ok = false;
    }
    // Close runs on every path so the file is closed. Its error is kept only when nothing failed
    // before, so the first reason stands.
    if (!temporary.Close() && ok) {
        reason = "cannot write \"" + target + "\": " + std::strerror(errno);
        ok = false;
    }
    if (ok && !temporary.RenameOver(target)) {
        reason = "cannot write \"" + target + "\": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

void gUnZip(const CStringU& archivePath) {
    // Any failure from gUnZipTo is dropped here.
    gUnZipTo(archivePath, gGetPathDirectory(archivePath));
}

bool gUnZipTo(const CStringU& archivePath, const CStringU& folder, CStringU* error) {
    const std::string archive = HostPath(archivePath);
    std::string target = HostPath(folder);
    if (archive.empty() || target.empty())
        return Fail(error, gFormatU("Cannot unpack \"%s\": no such path", archivePath));
    // Trailing slashes are trimmed so that joined paths get single separators. The size test keeps
    // "/" itself.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    // The path comes from a run's report: a FIFO put there is refused rather than waited on.
    const int fd = win::gOpenRegularFile(archive.c_str(), O_RDONLY);
    if (fd < 0)
        return Fail(error, gFormatU("Cannot open \"%s\": %s", archivePath, std::strerror(errno)));
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary); // closes fd
    std::istream in(&buffer);
    // The reader takes any other file for an archive without entries.
    char magic[4] = {};
    // Accepts "PK\3\4", a local file header, or "PK\5\6", the end record that opens an empty
    // archive.
    in.read(magic, sizeof magic);
    if (!in || magic[0] != 'P' || magic[1] != 'K' ||
        !((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6)))
        return Fail(error, gFormatU("\"%s\" is not a zip archive", archivePath));
    // Rewinds, so ZipArchive parses from the first byte.
    in.seekg(0);

    try {
        const Poco::Zip::ZipArchive zip(in);
        for (auto it = zip.headerBegin(); it != zip.headerEnd(); ++it) {
            std::vector<std::string> parts;
            if (!SplitEntryName(it->second.getFileName(), parts))
                return Fail(
                    error,
                    gFormatU("Archive \"%s\" refused: the entry \"%s\" leaves the target folder",
                             archivePath, it->second.getFileName()));
            if (it->second.isEncrypted())
                return Fail(error, gFormatU("Archive \"%s\" refused: the entry \"%s\" is encrypted",
                                            archivePath, it->second.getFileName()));
            // A folder entry with no parts, such as "./", is allowed and later creates nothing. A
            // file with no parts would have no name to write to.
            if (it->second.isFile() && parts.empty())
                return Fail(error,
                            gFormatU("Archive \"%s\" refused: an entry has no name", archivePath));
        }

        // The error is ignored because the stat below decides whether the target folder exists.
        std::error_code ignored;
        std::filesystem::create_directories(target, ignored);
        struct stat st {};
        if (stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Fail(error, gFormatU("Cannot unpack \"%s\": cannot create the folder \"%s\"",
                                        archivePath, folder));
        std::string reason;
        for (auto it = zip.headerBegin(); it != zip.headerEnd(); ++it) {
            std::vector<std::string> parts;
            // The result is ignored, since the first pass has already accepted every name.
            SplitEntryName(it->second.getFileName(), parts);
            const bool isFile = it->second.isFile();
            // For a file the last part is its own name, so only its parents are made. For
            // "a/b/c.txt" the count is 2, which creates target/a and then target/a/b.
            if (!MakeFolders(target, parts, isFile ? parts.size() - 1 : parts.size(), reason))
                return Fail(error, gFormatU("Cannot unpack \"%s\": %s", archivePath, reason));
            if (!isFile) continue;
            std::string path = target;
            for (const auto& part : parts)
                path += "/" + part;
            // A previous entry's read can leave eof or fail set on the shared stream. Clearing
            // lets the next entry seek and read.
            in.clear();
            if (!WriteEntry(in, it->second, path, reason))
                return Fail(error, gFormatU("Cannot unpack \"%s\": %s", archivePath, reason));
        }
    } catch (const Poco::Exception& e) {
        // Exceptions thrown while ZipArchive parses the directory, or from the loops above, end up
        // here.
        return Fail(error,
                    gFormatU("Cannot read the archive \"%s\": %s", archivePath, e.displayText()));
    } catch (const std::exception& e) {
        return Fail(error, gFormatU("Cannot read the archive \"%s\": %s", archivePath, e.what()));
    }
    return true;
}

} // namespace vknlib
