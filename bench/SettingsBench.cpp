// The settings store and the compile list against the calls beneath them: the simulation settings
// sheet reading its 22 values through the profile functions against the same reads done with
// RegOpenKeyExW/RegQueryValueExW/RegCloseKey on the same store (nothing is cached, so the profile
// may add only its own bookkeeping), and reading a 10,000-line compile list whose inputs exist
// against reading the same file line by line with TTextFile and testing each input with stat.
#include "RatioReporter.h"

#include "app/dialogs/TCompileVerilogDlg.h"
#include "app/dialogs/TSetupSimDlg.h"
#include "foundation/TTextFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Profile reads may take at most twice as long as the same 22 raw reads; the list load may take at
// most three times as long as its reference.
constexpr double kSettingsTarget = 2.0;
constexpr double kListTarget = 3.0;
constexpr int kListLines = 10000;
// Line i names sources/m(i % 100).va, so each of the 100 files is named by 100 lines and all
// 10,000 inputs exist.
constexpr int kListFiles = 100; // the lines name these files in turn
// Passed to RunWithRatios as the repetitions of every benchmark here, since none sets its own.
constexpr int kRepetitions = 9;

// mkdtemp replaces the XXXXXX in place with a unique name; without a folder nothing can be
// measured, so a failure aborts.
std::string MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "varkon-settings-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Made on the first call only; main removes it whole at the end.
const std::string& Folder() {
    static const std::string folder = MakeFolder();
    return folder;
}

// The registry folder is set before the CWinApp is made, so the profile it opens lives in the
// bench's own store.
CWinApp& App() {
    static CWinApp* app = [] {
        win::gSetRegistryFolder(Folder() + "/registry");
        auto* made = new CWinApp("Varkon");
        made->SetRegistryKey("Quorin EDA");
        // Every value stored, so that each read finds its value.
        TSetupSimDlg sheet("Simulation Settings");
        sheet.mOptionsPage.msCommandLineArgs = "-M -c";
        sheet.mOutputPage.msOutputFolder = "/home/u/results";
        sheet.SaveSettings();
        return made;
    }();
    return *app;
}

// Each iteration makes a new sheet; DoNotOptimize keeps one of its values in use so the
// construction is not dropped.
void BM_LoadSettingsProfile(benchmark::State& state) {
    App();
    for (auto _ : state) {
        TSetupSimDlg sheet("Simulation Settings");
        benchmark::DoNotOptimize(sheet.mOptionsPage.msCommandLineArgs.GetString());
    }
}
// UseRealTime makes the library name this run "BM_LoadSettingsProfile/real_time", the name main
// pairs it under.
BENCHMARK(BM_LoadSettingsProfile)->Unit(benchmark::kMicrosecond)->UseRealTime();

const char16_t* const kTexts[] = {u"CommandLineArgs", u"IncludePath", u"AddlSpice", u"RemoteComputer",
                                  u"RemoteUsername", u"RemoteWorkingDirectory", u"OutputFolder",
                                  u"EmailAddr", u"LimitSimulationList", u"IncludePathVerilogA",
                                  u"VerilogSettings"};
const char16_t* const kNumbers[] = {u"RemoteKeepLog", u"RemoteKeepMeasurements", u"RemoteKeepQSimdb",
                                    u"RemoteKeepOthers", u"AutoCreateFolders", u"OverwriteWithoutPrompting",
                                    u"PlaySound", u"SendEmail", u"EmptySimulationList", u"WaveformOption",
                                    u"DigitalGui"};

// The same 22 values read the way the profile reads them, each with its own open, query and close
// of the section.
void BM_LoadSettingsRaw(benchmark::State& state) {
    App();
    const char16_t* section = u"Software\\Quorin EDA\\Varkon\\SimulationOptions";
    // size is reset to the buffer's size before every query, since the query writes back the size
    // it returned.
    BYTE buffer[2050];
    for (auto _ : state) {
        for (const auto* names : {kTexts, kNumbers}) {
            // 11 is the length of both kTexts and kNumbers; a name added to either needs this
            // count changed.
            for (int i = 0; i < 11; ++i) {
                HKEY key = nullptr;
                RegOpenKeyExW(HKEY_CURRENT_USER, section, 0, KEY_READ, &key);
                DWORD type = 0, size = sizeof buffer;
                RegQueryValueExW(key, names[i], nullptr, &type, buffer, &size);
                RegCloseKey(key);
                benchmark::DoNotOptimize(buffer);
            }
        }
    }
}
BENCHMARK(BM_LoadSettingsRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Written once on first use; each line is "Input,sources/mN.va" with CRLF endings, a path relative
// to Folder().
const std::string& ListFile() {
    static const std::string path = [] {
        const std::string folder = Folder() + "/sources";
        fs::create_directories(folder);
        for (int i = 0; i < kListFiles; ++i)
            std::ofstream(folder + "/m" + std::to_string(i) + ".va") << "module m; endmodule\n";
        const std::string list = Folder() + "/compile.csv";
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < kListLines; ++i)
            out << "Input,sources/m" << (i % kListFiles) << ".va\r\n";
        return list;
    }();
    return path;
}

// The list must keep all 10,000 inputs, duplicates included; a shorter list is an error, not a
// faster run.
void BM_LoadList(benchmark::State& state) {
    App();
    const CString path = ListFile().c_str();
    for (auto _ : state) {
        TCompileVerilogDlg dialog;
        if (!dialog.LoadList(path) || dialog.GetInputs().size() != static_cast<std::size_t>(kListLines))
            state.SkipWithError("the list was not read whole");
    }
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mirrors the list load: a line "Input,sources/m7.va" gives Folder()/sources/m7.va to stat,
// counted only when it is a regular file.
void BM_LoadListReference(benchmark::State& state) {
    const std::string folder = Folder() + "/";
    const CStringU path(ListFile().c_str());
    for (auto _ : state) {
        TTextFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText)) {
            state.SkipWithError("the list cannot be read");
            break;
        }
        CStringU line;
        int found = 0;
        while (file.ReadLine(line)) {
            const std::string text = line.ToStdString();
            struct stat info {};
            // Without a comma, find gives npos and npos + 1 wraps to 0, so the whole line is taken
            // as the path.
            if (stat((folder + text.substr(text.find(',') + 1)).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                ++found;
        }
        if (found != kListLines) state.SkipWithError("the reference did not find every input");
    }
}
BENCHMARK(BM_LoadListReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Each name ends in "/real_time", the suffix UseRealTime adds; a name that never runs counts as an
// error.
int main(int argc, char** argv) {
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"BM_LoadSettingsProfile/real_time", "BM_LoadSettingsRaw/real_time", kSettingsTarget},
                                         {"BM_LoadList/real_time", "BM_LoadListReference/real_time", kListTarget}},
                                        kRepetitions);
    // Removal errors are ignored so they cannot change the exit code.
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return rc;
}
