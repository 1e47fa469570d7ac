// Where ngspice finds the files a deck includes. Every reader of a deck goes through it: the
// simulator's own reading (whether a run holds protected blocks, its output lines, its measures,
// what the packing takes along) and ngspice's process, which opens the blocks of the files ngspice
// is about to read. A reader that looked elsewhere would take a decision on another file than the
// one ngspice reads.
//
// ngspice looks for an include's file name in this order: an absolute name as it stands; "~/..."
// in the home folder and nowhere else; any other name in the folder its process runs in, then
// beside the file that holds the line. ".lib FILE SECTION" is looked for the same way, but beside
// the deck, or, in the lines of a library file, beside that library's real file (links followed),
// never beside an included file. A file ngspice finds only through its own "sourcepath" is not
// found here.
//
// The folder ngspice's process runs in and the home folder it gets are given, never taken from
// the calling process: the simulator's reading runs inside the workbench's process on the
// in-process engine.
//
// Thread rule: none; a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Where the reading of one file stands: beside which its includes are looked for.
struct TIncludePlace {
    std::string msFolder;        // ".include"
    std::string msLibraryFolder; // ".lib FILE SECTION"
};

class TIncludedFiles {
public:
    // `runFolder`: the folder ngspice's process runs in; `home`: the HOME it gets (none: "~/"
    // finds nothing).
    TIncludedFiles(std::string runFolder, std::optional<std::string> home);
    // For a run of the netlist `path` (absolute): ngspice's process runs in its folder and gets
    // this process's HOME, as the simulator starts it.
    static TIncludedFiles ForNetlist(const std::string& path);

    // The place of the deck's own lines, the netlist `path`.
    TIncludePlace Deck(const std::string& path) const;
    // The file that an include of `name` (a ".lib FILE SECTION" when `library`) on a line at `at`
    // opens, as ngspice names it, and the place of that file's own lines; false when ngspice finds
    // no such file.
    bool Find(std::string_view name, bool library, const TIncludePlace& at, std::string& path,
              TIncludePlace& inside) const;

private:
    std::string msRunFolder;
    std::optional<std::string> msHome;
};

} // namespace standin
