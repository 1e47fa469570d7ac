/*
 * Reads a deck and, recursively, every file its include lines name, in the order ngspice reads
 * them. Each file becomes a TDeckFile with its protected blocks opened. mOrder records every
 * (file, line) pair in reading order, with an include line followed by the lines of the file it
 * brings in. Files are identified by device and inode, so a file included twice, or in a cycle, is
 * read once.
 */
#include "standins/simulator/host/DeckFiles.h"

#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/Text.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace standin::host {

namespace {

using text::Lower;

std::string FirstWord(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    // When no blank follows, find_first_of gives npos, the subtraction wraps, and substr takes the
    // rest of the line.
    return Lower(line.substr(begin, line.find_first_of(" \t", begin) - begin));
}

// Where ngspice finds the file an include line names, or "" when it finds none.
std::string Resolve(const std::string& name, const std::string& folder) {
    struct stat status {};
    const auto exists = [&](const std::string& path) { return stat(path.c_str(), &status) == 0; };
    // A home-relative name resolves only when HOME is set.
    if (name.compare(0, 2, "~/") == 0) {
        const char* home = std::getenv("HOME");
        const std::string path = std::string(home ? home : "") + name.substr(1);
        return home && exists(path) ? path : std::string();
    }
    if (exists(name)) return name;
    // Walk skips empty names, so name[0] exists. An absolute path that does not exist has nowhere
    // else to be looked for.
    if (name[0] == '/') return std::string();
    // Relative names are tried as given, from the working directory, then beside the including
    // file.
    for (const std::string& path : {"./" + name, folder + "/" + name})
        if (exists(path)) return path;
    return std::string();
}

class TReader {
public:
    TReader(TDeckFiles& files, std::string& error) : mFiles(files), msError(error) {}

    bool Add(const std::string& path, std::vector<std::string> lines, bool blockContent) {
        TDeckFile file;
        file.msPath = path;
        file.mLines = std::move(lines);
        if (!gOpenProtectedBlocks(path, file.mLines, file.mBlocks, msError)) return false;
        file.mbBlockContent = blockContent;
        mFiles.mFiles.push_back(std::move(file));
        // The file is walked at once, so its lines enter mOrder right after the include line that
        // named it.
        return Walk(static_cast<std::uint32_t>(mFiles.mFiles.size() - 1));
    }

private:
    bool InBlock(std::uint32_t file, std::size_t line) const {
        const TDeckFile& f = mFiles.mFiles[file];
        // A file included from inside a decrypted block counts as block content throughout, and
        // passes that on to every file it includes.
        if (f.mbBlockContent) return true;
        for (const TOpenedBlock& block : f.mBlocks)
            if (block.mbDecrypted && line >= block.mnFirst && line < block.mnEnd) return true;
        return false;
    }

    bool Walk(std::uint32_t index) {
        const std::string folder = gFolderOf(mFiles.mFiles[index].msPath);
        bool control = false;
        bool ended = false;
        // Re-indexes mFiles on each pass instead of holding a reference, because the nested Add
        // pushes to mFiles and may reallocate it.
        for (std::size_t i = 0; i < mFiles.mFiles[index].mLines.size(); ++i) {
            mFiles.mOrder.push_back({index, static_cast<std::uint32_t>(i)});
            const std::string& line = mFiles.mFiles[index].mLines[i];
            const std::string word = FirstWord(line);
            if (word == ".control") control = true;
            if (word == ".endc") control = false;
            // After .end in the top deck, lines are still recorded but includes are not followed;
            // .end in an included file changes nothing.
            if (word == ".end" && index == 0) ended = true;
            std::string name;
            std::string section;
            if (control || ended || !gParseIncludeLine(line, name, section) || name.empty())
                continue;
            const std::string path = Resolve(name, folder);
            struct stat status {};
            // A file ngspice does not find is ngspice's to report, as it does.
            if (path.empty() || stat(path.c_str(), &status) != 0) continue;
            // Keyed by device and inode, so the same file reached under two names, or one that
            // includes itself, is read once.
            if (!mSeen.emplace(std::make_pair(status.st_dev, status.st_ino), true).second) continue;
            std::vector<std::string> lines;
            if (!gReadInputLines(path, "the included file", lines, msError)) return false;
            if (!Add(path, std::move(lines), InBlock(index, i))) return false;
        }
        return true;
    }

public:
    std::map<std::pair<dev_t, ino_t>, bool> mSeen;

private:
    TDeckFiles& mFiles;
    std::string& msError;
};

} // namespace

bool TDeckFiles::Read(const std::string& path, std::vector<std::string> deck, std::string& error) {
    mFiles.clear();
    mOrder.clear();
    TReader reader(*this, error);
    struct stat status {};
    // The top deck is registered first, so a file that includes it back is skipped; a path that
    // stat cannot find is simply not registered.
    if (stat(path.c_str(), &status) == 0) reader.mSeen[{status.st_dev, status.st_ino}] = true;
    return reader.Add(path, std::move(deck), false);
}

} // namespace standin::host
