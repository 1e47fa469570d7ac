// Shell shortcuts: files with the extension "lnk" that name a target. The reader takes the
// target from the shortcut's link information (the network path first when it has one, else the
// local path), or else from its environment-variable block. Every offset and size in the file is
// checked against the file before it is followed, so a damaged file gives an empty target, never
// a read past its end.
#pragma once

#include "foundation/CStringU.h"

#include <cstddef>
#include <string_view>

// Whether the path's extension is "lnk", without regard to case.
bool gIsShortcutPath(const CStringU& path);

// The target path stored in the shortcut file; empty when the path is empty, the file cannot be
// read, is larger than a shortcut can be, or is damaged.
CStringU gResolveShortcut(const CStringU& shortcutPath);
// gResolveShortcut (path), or the path itself when that is empty.
CStringU gResolveShortcutOrSelf(const CStringU& path);

// The target path of a shortcut file's bytes; empty when there is none or the bytes are damaged.
CStringU gReadShortcutTarget(std::string_view bytes);
