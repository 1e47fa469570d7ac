// "-archive": packs the netlist with what it needs (its header file, the files it includes and,
// with "-archive_include_all_files", every file of its folder) into an archive named like the
// netlist with the extension "zip", beside it. Entries are named relative to the netlist's
// folder; a file outside that folder is left out with a note. The archive is written under a
// temporary name and renamed when complete. A netlist with the steering line
// "*#standin archive=hang" stands for a packing that never ends.
#pragma once

#include "standins/simulator/core/SimulatorOptions.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace standin {

// Exit code 0 on success; 1 with the reason on `err` and in the output log
// ("-output_folder"/title.log, else beside the netlist) on failure.
int gPackNetlist(const TSimulatorOptions& options, std::ostream& err);

// Packs `files` (host paths) into `archive`, naming each entry relative to `root`. Files outside
// `root` are skipped and named in `skipped`. False with a reason when writing fails.
bool gWriteArchive(const std::string& archive, const std::string& root,
                   const std::vector<std::string>& files, std::vector<std::string>& skipped,
                   std::string& error);

} // namespace standin
