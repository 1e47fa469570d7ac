// What ngspice writes to files, with what protected blocks define hidden again, as in what it
// prints (host/protection/OutputMask.h): a deck's control block can send any command's output to a
// file ("listing > deck.txt", "show all > devices.txt") and write raw and data files of any vector
// it can name. ngspice opens every such file with the C library's fopen, which this process
// provides first (its own definition is found before the C library's); while a mask is set, a file
// opened for writing collects what ngspice writes and receives it, masked, when ngspice closes it.
// A raw file ("Title:", "Variables:", "Values:" or "Binary:") loses the columns of the blocks'
// vectors; any other file is masked line by line. Files opened for reading pass untouched.
//
// Thread rule: ngspice's thread, the host's main thread.
#pragma once

#include "standins/simulator/host/protection/OutputMask.h"

#include <string>
#include <string_view>

namespace standin::host {

// Masks what ngspice writes to files from now on with a copy of `mask` per file; nullptr stops.
void gMaskWrittenFiles(const TOutputMask* mask);
// The mask set, or nullptr.
const TOutputMask* gWrittenFilesMask();

// A written file's content as it reaches the disk.
std::string gMaskedFileContent(const TOutputMask& mask, std::string_view content);

} // namespace standin::host
