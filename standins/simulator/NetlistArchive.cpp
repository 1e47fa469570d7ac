/*
 * Packs a netlist and the files it needs into a zip archive. gPackNetlist reads the netlist and
 * gathers its header file, its includes (also those found inside protected blocks) and, if asked,
 * every visible file of its folder. It then hands the list to gWriteArchive, which names each
 * entry relative to the netlist's folder, writes the zip under a fresh temporary name and renames
 * it over the archive. When a job URI is given, failure texts also go to the job-data client, and
 * a guard signals the run's end on every later return.
 */
#include "standins/simulator/NetlistArchive.h"

#include "platform/vknlib/JobDataProtocol.h"
#include "standins/simulator/core/JobDataClient.h"
#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/core/VerilogCompile.h"

#include <algorithm>

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <unistd.h>

namespace standin {

namespace fs = std::filesystem;

namespace {

// The entry name of `file` under `root`, or empty when it lies outside.
std::string EntryName(const fs::path& root, const fs::path& file) {
    // Both sides are normalized so that forms such as "a/./b" compare as equal. For example, root
    // /w/n and file /w/n/sub/x.v give "sub/x.v", while /w/other.v gives "../other.v" and is
    // rejected.
    const fs::path relative = file.lexically_normal().lexically_relative(root.lexically_normal());
    // A leading ".." means the file climbs out of root. An empty result means no relative path
    // could be formed, for instance when one path is absolute and the other is not.
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute())
        return std::string();
    return relative.generic_string();
}

} // namespace

bool gWriteArchive(const std::string& archive, const std::string& root,
                   const std::vector<std::string>& files, std::vector<std::string>& skipped,
                   std::string& error) {
    // Created exclusively with the ordinary mode, so the umask applies as for any file.
    std::string temporary;
    int fd = -1;
    // The name joins the pid and a random number. O_EXCL never reuses an existing file, so a clash
    // (EEXIST) tries again, up to 100 times, and any other error stops at once.
    std::random_device random;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = archive + "." + std::to_string(getpid()) + "-" + std::to_string(random());
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "Cannot create the archive \"" + archive + "\": " + std::strerror(errno);
        return false;
    }
    // The exclusive open only reserves the name. The stream below reopens the file by path and
    // truncates it.
    close(fd);
    std::set<std::string> entries;
    try {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        Poco::Zip::Compress zip(out, true);
        for (const std::string& file : files) {
            const std::string name = EntryName(root, file);
            if (name.empty()) {
                skipped.push_back(file);
                continue;
            }
            // A name already written is skipped, so a file listed twice (say, both as an include
            // and from the folder scan) is packed once, first listing wins.
            if (!entries.insert(name).second) continue;
            zip.addFile(Poco::Path(file), Poco::Path(name, Poco::Path::PATH_UNIX));
        }
        zip.close();
        out.close();
        // ofstream does not throw on write errors by default, so the state is checked after
        // closing.
        if (!out) throw Poco::IOException("cannot write " + temporary);
    } catch (const Poco::Exception& e) {
        std::remove(temporary.c_str());
        error = "Cannot write the archive \"" + archive + "\": " + e.displayText();
        return false;
    } catch (const std::exception& e) {
        std::remove(temporary.c_str());
        error = "Cannot write the archive \"" + archive + "\": " + e.what();
        return false;
    }
    // The rename happens only after the zip is complete, so a failed run leaves any earlier
    // archive as it was.
    if (std::rename(temporary.c_str(), archive.c_str()) != 0) {
        error = "Cannot write the archive \"" + archive + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int gPackNetlist(const TSimulatorOptions& options, std::ostream& err) {
    // A packing run queued as a job reports its end like any run; a failure first says why.
    TJobDataClient client;
    std::string uriError;
    // This failure returns 2 before the end guard exists, so no end signal is sent for it.
    if (!options.msUri.empty() && !client.Open(options.msUri, options.mnJobId, uriError)) {
        err << uriError << '\n';
        return 2;
    }
    struct TEnd {
        TJobDataClient& client;
        // The destructor runs on every return below, including returns through fail, so the job
        // always hears kRunEnded.
        ~TEnd() { client.SignalEnd(vknlib::jobdata::kRunEnded); }
    } end{client};
    std::error_code ec;
    const std::string netlistPath = fs::absolute(options.msNetlist, ec).lexically_normal().string();
    const std::string folder = gFolderOf(netlistPath);
    const std::string archive = gArchivePathFor(options, netlistPath);
    // Each failure is reported three ways. The reason is appended as "Error: ..." to title.log in
    // the output folder, or beside the netlist when no output folder is set.
    const auto fail = [&](const std::string& text) {
        err << text << '\n';
        client.Message(text);
        const std::string logFolder =
            options.msOutputFolder.empty() ? folder : options.msOutputFolder;
        fs::create_directories(logFolder, ec);
        std::ofstream log(logFolder + "/" + gTitleOf(netlistPath) + ".log", std::ios::app);
        if (log) log << "Error: " << text << '\n';
        return 1;
    };

    TNetlist netlist;
    std::string error;
    if (!netlist.Read(netlistPath, error)) return fail(error);
    if (netlist.Steering("archive") == "hang")
        for (;;)
            pause();

    std::vector<std::string> files{netlist.msPath};
    if (!options.msHeaderFile.empty()) {
        const std::string header =
            fs::absolute(options.msHeaderFile, ec).lexically_normal().string();
        if (!fs::is_regular_file(header, ec))
            return fail("The header file \"" + header + "\" does not exist");
        files.push_back(header);
    }
    // What a protected block includes travels too; the block is opened here only to find it.
    std::vector<std::string> includes = netlist.mIncludes;
    // The blocks are opened only to read their include lines; nothing opened here is written out.
    if (netlist.mnProtectedBlocks > 0) {
        std::vector<std::string> lines;
        std::vector<TOpenedBlock> blocks;
        if (!gReadInputLines(netlist.msPath, "the netlist", lines, error) ||
            !gOpenProtectedBlocks(netlist.msPath, lines, blocks, error))
            return fail(error);
        for (const TOpenedBlock& block : blocks)
            if (!gIncludesOf(netlist.msPath, lines, block.mnFirst, block.mnEnd, includes, error))
                return fail(error);
    }
    for (std::size_t i = 0; i < includes.size(); ++i) {
        const std::string& include = includes[i];
        // An include equal to one earlier in the list is skipped, keeping the first occurrence and
        // the original order.
        if (std::find(includes.begin(), includes.begin() + static_cast<std::ptrdiff_t>(i),
                      include) != includes.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (!fs::is_regular_file(include, ec))
            return fail("The included file \"" + include + "\" does not exist");
        files.push_back(include);
    }
    if (options.mbArchiveAllFiles) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            const std::string path = entry.path().string();
            const std::string name = entry.path().filename().string();
            // Skips hidden files, the archive itself and anything named like its temporaries, e.g.
            // "n.zip.1234-5678".
            if (!entry.is_regular_file(ec) || name.empty() || name[0] == '.' || path == archive ||
                path.compare(0, archive.size() + 1, archive + ".") == 0)
                continue;
            files.push_back(path);
        }
    }
    std::vector<std::string> skipped;
    // An error here is left unreported; gWriteArchive then fails to create its temporary and gives
    // the reason.
    fs::create_directories(gFolderOf(archive), ec);
    if (!gWriteArchive(archive, folder, files, skipped, error)) return fail(error);
    // Files outside the folder are only noted; the run still exits 0.
    for (const std::string& file : skipped)
        err << "Note: \"" << file << "\" lies outside the netlist's folder and was left out\n";
    return 0;
}

} // namespace standin
