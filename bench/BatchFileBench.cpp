// Reading a batch file of 10,000 existing netlists into the Create Batch dialog's queue and list,
// against reading the same file with the text file alone: lines split at their first two commas,
// trimmed, made absolute and tested for existence in a plain loop.
#include "RatioReporter.h"

#include "simulation/TMakeSimQueueDlg.h"

#include "foundation/PathFunctions.h"
#include "foundation/TTextFile.h"
#include "platform/mfc/MessageBox.h"
#include "platform/win/FileSystem.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Both benchmarks check their result against this count, so every generated line must yield
// exactly one entry.
constexpr int kLines = 10000;

// Stays empty when the temporary folder cannot be made; main then skips the run and the clean-up.
std::string gFolder;
std::string gBatch;
// Counts message boxes through the hook set in main; the queue benchmark fails unless it stays
// zero.
int gnBoxes = 0;

// Writes kLines netlists into 50 subfolders and lists them in the batch file as relative paths
// with CRLF endings. Every third line carries a third field after an empty second one, e.g. i = 3
// gives "block_3/amplifier_stage_3.sp,,run_3".
void MakeFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varkon-bench-batch-XXXXXX").string();
    // On failure gFolder stays empty, and main reports the error instead of running.
    if (!mkdtemp(pattern.data())) return;
    gFolder = pattern;
    gBatch = gFolder + "/queue.csv";
    std::ofstream batch(gBatch, std::ios::binary);
    for (int i = 0; i < kLines; ++i) {
        const std::string folder = "block_" + std::to_string(i % 50);
        std::filesystem::create_directories(gFolder + "/" + folder);
        const std::string netlist = folder + "/amplifier_stage_" + std::to_string(i) + ".sp";
        std::ofstream(gFolder + "/" + netlist) << "* netlist\n";
        batch << netlist;
        if (i % 3 == 0) batch << ",,run_" << i;
        batch << "\r\n";
    }
}

// A line's fields as the batch file has them, resolved and tested, without the dialog.
struct TPlainEntry {
    CStringU input, header, output;
};

// True only when the path maps to a host path and stat finds a regular file there; a missing file
// or unmappable path gives false.
bool IsFile(const CStringU& path) {
    const CStringW wide = path.ToUtf16();
    const auto host = win::gHostPath(std::u16string(wide.GetString(), static_cast<std::size_t>(wide.GetLength())));
    struct stat status {};
    return host && ::stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void BM_ReadPlain(benchmark::State& state) {
    const CStringU path = CStringU().FromUtf8(gBatch.c_str());
    // Relative fields are resolved against the batch file's own folder, as the dialog is expected
    // to do.
    const CStringU base = gGetPathDirectory(path);
    for (auto _ : state) {
        std::vector<TPlainEntry> entries;
        TTextFile file;
        // The file is opened inside the timed loop, so opening counts on both sides.
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText)) {
            state.SkipWithError("the batch file cannot be read");
            return;
        }
        CStringU line;
        while (file.ReadLine(line)) {
            line.Trim();
            if (line.IsEmpty()) continue;
            const std::string text = line.ToUtf8().GetString();
            const std::size_t first = text.find(',');
            // Without a first comma, second stays npos too, and substr(0, npos) takes the whole
            // line. For "a.sp,,run_3", first = 4 and second = 5, so the output field is "run_3".
            const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
            TPlainEntry entry;
            entry.input = gMakeAbsolutePath(base, CStringU().FromUtf8(text.substr(0, first).c_str()).Trim());
            if (second != std::string::npos)
                entry.output = gMakeAbsolutePath(base, CStringU().FromUtf8(text.substr(second + 1).c_str()).Trim());
            // Only lines whose input exists are kept; all generated netlists exist, so the count
            // must reach kLines.
            if (IsFile(entry.input)) entries.push_back(entry);
        }
        if (entries.size() != static_cast<std::size_t>(kLines)) {
            state.SkipWithError("not every line was read");
            return;
        }
        benchmark::DoNotOptimize(entries.data());
    }
}

void BM_ReadIntoQueue(benchmark::State& state) {
    TMakeSimQueueDlg dialog;
    if (!dialog.Create(TMakeSimQueueDlg::IDD)) {
        state.SkipWithError("the dialog cannot be made");
        return;
    }
    for (auto _ : state) {
        dialog.ReadBatchFile(gBatch.c_str());
        // A message box during reading counts as a failure, even when the queue and list are full.
        if (dialog.GetQueueLength() != kLines || dialog.GetRowCount() != kLines || gnBoxes != 0) {
            state.SkipWithError("the queue does not hold every line");
            break;
        }
        // Clearing is untimed, so each pass reads into an empty queue and list.
        state.PauseTiming();
        dialog.ClearQueue();
        state.ResumeTiming();
    }
    dialog.DestroyWindow();
}

BENCHMARK(BM_ReadIntoQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the dialog can be made without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each box is counted and answered with its default result, so no box waits for a user.
    mfc::gSetMessageBoxHook([](const CString&, const CString&, UINT type) {
        ++gnBoxes;
        return mfc::gDefaultMessageBoxResult(type);
    });
    MakeFiles();
    int rc = 1;
    // The queue read may take at most twice as long as the plain loop.
    if (!gFolder.empty())
        rc = bench::RunWithRatios(argc, argv, {{"BM_ReadIntoQueue", "BM_ReadPlain", 2.0}}, 3);
    else
        std::fprintf(stderr, "ERROR: no folder for the batch file\n");
    // The error code keeps a failed removal from throwing at exit.
    std::error_code ec;
    if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ec);
    return rc;
}
