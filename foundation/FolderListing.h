// Folder listings and walks: the entries of a folder, the files below a folder (through its
// subfolders and through shortcuts to folders, optionally filtered by extension) and every entry
// of a given name below a folder. Names are listed through the UTF-16 functions, so no name is
// lost to the ANSI code page. A walk never enters a folder that it is already inside, so links
// and shortcuts that lead back into the walk end it instead of repeating it.
#pragma once

#include "foundation/CStringU.h"

#include <set>
#include <vector>

// The names (not paths) of all entries of the folder, "." and ".." left out, in listing order;
// empty when the folder does not exist.
std::vector<CStringU> gListFolder(const CStringU& folder);
// The names of the entries that match a search pattern ("*" and "?"), in listing order.
std::vector<CStringU> gFindFileNames(const CStringU& pattern);

// Full paths below a folder or behind a shortcut: first what the subfolders and shortcuts hold,
// each in the order of their paths, then the folder's own files (and subfolders, when
// `includeFolders`) in the order of their paths. An empty filter takes every extension; else an
// extension (without its dot) must be in it exactly.
std::vector<CStringU> gCollectFiles(const CStringU& path, const std::set<CStringU>& extensions,
                                    bool includeFolders);
// gCollectFiles with a filter of one extension; an empty extension or "*" takes every file.
std::vector<CStringU> gListFiles(const CStringU& folder, const CStringU& extension,
                                 bool includeFolders);

// Full paths of every entry named `name` (without regard to case) below the folder, depth first
// in listing order, through subfolders and shortcuts.
std::vector<CStringU> gFindFilesByName(const CStringU& folder, const CStringU& name);
