/*
 * Gathers the deck and everything it includes, so that each file is read and its blocks opened
 * once and the order ngspice meets their lines is recorded. TDeckFiles::Read clears both lists,
 * seeds the set of seen files with the deck as file 0, and hands the deck to TReader::Add. Add
 * opens a file's blocks, appends it and calls Walk. Walk appends each line to mOrder and, at an
 * include outside a control block, recurses through Add depth first, so an included file's lines
 * fall in right after its include line. The first failure stops the whole read, leaving its reason
 * in the shared error string.
 */
#include "standins/simulator/host/protection/DeckFiles.h"

#include "protection/BlockGrammar.h"
#include "standins/simulator/core/IncludedFiles.h"
#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/Text.h"

#include <map>
#include <sys/stat.h>

namespace standin::host {

namespace {

using text::Lower;

// For "  .INCLUDE a.sp" this gives ".include". When no blank follows the word, find_first_of gives
// npos, and substr clamps the length to the rest of the line.
std::string FirstWord(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    return Lower(line.substr(begin, line.find_first_of(" \t", begin) - begin));
}

// Only decrypted blocks count, over the half-open range [mnFirst, mnEnd) of zero-based line
// indexes.
bool InOpenedBlock(const TDeckFile& file, std::size_t line) {
    for (const TOpenedBlock& block : file.mBlocks)
        if (block.mbDecrypted && line >= block.mnFirst && line < block.mnEnd) return true;
    return false;
}

// What protected text includes is read as the block's own, so it must be as closed as the block:
// outside its encrypted blocks it holds nothing but comments, its blocks' and sections' own
// lines. The first line that says more, or 0.
std::size_t FirstPlainStatement(const TDeckFile& file) {
    for (std::size_t i = 0; i < file.mLines.size(); ++i) {
        if (InOpenedBlock(file, i)) continue;
        const std::string& line = file.mLines[i];
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '*') continue;
        if (protection::gClassifyBlockLine(line) != protection::TeBlockLine::kOrdinary) continue;
        const std::string word = FirstWord(line);
        if (word == ".lib" || word == ".endl" || word == ".end") continue;
        // One-based, so that 0 can mean no such line.
        return i + 1;
    }
    return 0;
}

class TReader {
public:
    TReader(TDeckFiles& files, const TIncludedFiles& finder, std::string& error)
        : mFiles(files), mFinder(finder), msError(error) {}

    bool Add(const std::string& path, std::vector<std::string> lines, const TIncludePlace& place,
             std::uint32_t unit) {
        TDeckFile file;
        file.msPath = path;
        file.mLines = std::move(lines);
        if (!gOpenProtectedBlocks(path, file.mLines, file.mBlocks, msError)) return false;
        file.mnUnit = unit;
        mFiles.mFiles.push_back(std::move(file));
        // Add appends to mFiles, so Walk reaches each file through its index rather than through a
        // held reference.
        return Walk(static_cast<std::uint32_t>(mFiles.mFiles.size() - 1), place);
    }

    // Keyed by device and inode, so one file reached by two spellings of its path is read once;
    // the value is its index in mFiles.
    std::map<std::pair<dev_t, ino_t>, std::uint32_t> mSeen;

private:
    bool Walk(std::uint32_t index, const TIncludePlace& place) {
        bool control = false;
        for (std::size_t i = 0; i < mFiles.mFiles[index].mLines.size(); ++i) {
            mFiles.mOrder.push_back({index, static_cast<std::uint32_t>(i)});
            const std::string& line = mFiles.mFiles[index].mLines[i];
            const std::string word = FirstWord(line);
            if (word == ".control") control = true;
            if (word == ".endc") control = false;
            std::string name;
            std::string section;
            // Includes inside ".control" … ".endc" are skipped here, as are lines that do not
            // parse as includes.
            if (control || !gParseIncludeLine(line, name, section) || name.empty()) continue;
            std::string path;
            TIncludePlace inside;
            // A file ngspice does not find is ngspice's to report, as it does.
            if (!mFinder.Find(name, !section.empty(), place, path, inside)) continue;
            struct stat status {};
            if (stat(path.c_str(), &status) != 0) continue;
            const bool fromBlock = InOpenedBlock(mFiles.mFiles[index], i);
            const auto seen = mSeen.find({status.st_dev, status.st_ino});
            if (seen != mSeen.end()) {
                // A file read before is not read again, but a block that includes it still
                // requires that it be closed.
                if (fromBlock && !ClosedAsABlock(seen->second, index)) return false;
                continue;
            }
            std::vector<std::string> lines;
            if (!gReadInputLines(path, "the included file", lines, msError)) return false;
            const auto file = static_cast<std::uint32_t>(mFiles.mFiles.size());
            mSeen.emplace(std::make_pair(status.st_dev, status.st_ino), file);
            // A file included from a block joins the includer's unit, while any other file starts
            // its own. For example, if file 0's block includes file 2, file 2 gets unit 0; a plain
            // include gives it unit 2.
            const std::uint32_t unit = fromBlock ? mFiles.mFiles[index].mnUnit : file;
            if (!Add(path, std::move(lines), inside, unit)) return false;
            // Checked after Add, once the file's own blocks have been opened.
            if (fromBlock && !ClosedAsABlock(file, index)) return false;
        }
        return true;
    }

    // Whether `included`, which a block of `includer` includes, is encrypted throughout; false
    // with the reason otherwise.
    bool ClosedAsABlock(std::uint32_t included, std::uint32_t includer) {
        const TDeckFile& file = mFiles.mFiles[included];
        const std::size_t line = FirstPlainStatement(file);
        if (line == 0) return true;
        msError = "A protected block of \"" + mFiles.mFiles[includer].msPath + "\" includes \"" +
                  file.msPath + "\", which holds plain text (line " + std::to_string(line) +
                  "): a protected block cannot include plain text";
        return false;
    }

    TDeckFiles& mFiles;
    const TIncludedFiles& mFinder;
    std::string& msError;
};

} // namespace

bool TDeckFiles::Read(const std::string& path, std::vector<std::string> deck, std::string& error) {
    mFiles.clear();
    mOrder.clear();
    const TIncludedFiles finder = TIncludedFiles::ForNetlist(path);
    TReader reader(*this, finder, error);
    struct stat status {};
    // Marks the deck as seen, so a file that includes the deck again does not read it a second
    // time. If stat fails, the deck is simply not marked.
    if (stat(path.c_str(), &status) == 0) reader.mSeen[{status.st_dev, status.st_ino}] = 0;
    return reader.Add(path, std::move(deck), finder.Deck(path), 0);
}

} // namespace standin::host
