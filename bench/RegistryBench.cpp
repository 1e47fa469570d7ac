// Profile-like reads and writes through the Reg* calls, and loading a large hive file against
// reading and splitting its bytes. Every write saves the hive (under its lock, through a
// temporary file), as the store always does.
#include "RatioReporter.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kOps = 100000;
constexpr int kHiveValues = 100000;
// Loading the hive may take this many times as long as reading and splitting its bytes.
constexpr double kLoadTarget = 3.0;
constexpr int kRepetitions = 9;

const char16_t* const kSections[] = {
    u"Software\\Quorin EDA\\Varkon\\SimulationOptions", u"Software\\Quorin EDA\\Varkon\\Settings",
    u"Software\\Quorin EDA\\Varkon\\ArchiveSettings", u"Software\\Quorin EDA\\Varkon\\EMchecker"};
constexpr int kValuesPerSection = 12;

std::string MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "varkon-registry-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

const std::string& Folder() {
    static const std::string folder = MakeFolder();
    return folder;
}

std::u16string ValueName(int i) {
    const std::string name = "Value" + std::to_string(i);
    return std::u16string(name.begin(), name.end());
}

// A value of a type chosen by its number: number, text, 64-bit number or a small binary block.
void WriteValue(HKEY key, int i, int salt) {
    const std::u16string name = ValueName(i);
    switch (i % 4) {
    case 0: {
        const DWORD v = static_cast<DWORD>(i + salt);
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                       sizeof v);
        break;
    }
    case 1: {
        const std::string s = "/home/user/sim/run" + std::to_string(salt) + ".log";
        const std::u16string text(s.begin(), s.end());
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
        break;
    }
    case 2: {
        const ULONGLONG v = (1ull << 40) + static_cast<ULONGLONG>(salt);
        RegSetValueExW(key, name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&v),
                       sizeof v);
        break;
    }
    default: {
        BYTE block[44];
        for (int b = 0; b < 44; ++b)
            block[b] = static_cast<BYTE>(b + salt);
        RegSetValueExW(key, name.c_str(), 0, REG_BINARY, block, sizeof block);
        break;
    }
    }
}

void FillProfile() {
    win::gSetRegistryFolder(Folder());
    for (const char16_t* section : kSections) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, section, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        for (int i = 0; i < kValuesPerSection; ++i)
            WriteValue(key, i, 0);
        RegCloseKey(key);
    }
}

// One read as the profile functions do it: open the section, query, close.
void BM_ProfileReads(benchmark::State& state) {
    FillProfile();
    BYTE buffer[256];
    for (auto _ : state) {
        for (int op = 0; op < kOps; ++op) {
            HKEY key = nullptr;
            RegOpenKeyExW(HKEY_CURRENT_USER, kSections[op % 4], 0, KEY_READ, &key);
            DWORD type = 0, size = sizeof buffer;
            RegQueryValueExW(key, ValueName(op % kValuesPerSection).c_str(), nullptr, &type, buffer,
                             &size);
            RegCloseKey(key);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.counters["per_op"] = benchmark::Counter(
        kOps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProfileReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One write as the profile functions do it: create the section, set a changed value, close.
void BM_ProfileWrites(benchmark::State& state) {
    FillProfile();
    int salt = 1;
    for (auto _ : state) {
        for (int op = 0; op < kOps; ++op) {
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, kSections[op % 4], 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr);
            WriteValue(key, op % kValuesPerSection, salt++);
            RegCloseKey(key);
        }
    }
    state.counters["per_op"] = benchmark::Counter(
        kOps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// One repetition: every write syncs the hive to the disk, so a run takes minutes.
BENCHMARK(BM_ProfileWrites)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

// Three reads to one write, as a settings sheet reads and then confirms.
void BM_ProfileMixed(benchmark::State& state) {
    FillProfile();
    BYTE buffer[256];
    int salt = 1;
    for (auto _ : state) {
        for (int op = 0; op < kOps; ++op) {
            HKEY key = nullptr;
            const char16_t* section = kSections[op % 4];
            if (op % 4 == 3) {
                RegCreateKeyExW(HKEY_CURRENT_USER, section, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr);
                WriteValue(key, op % kValuesPerSection, salt++);
            } else {
                RegOpenKeyExW(HKEY_CURRENT_USER, section, 0, KEY_READ, &key);
                DWORD type = 0, size = sizeof buffer;
                RegQueryValueExW(key, ValueName(op % kValuesPerSection).c_str(), nullptr, &type,
                                 buffer, &size);
            }
            RegCloseKey(key);
        }
    }
    state.counters["per_op"] = benchmark::Counter(
        kOps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProfileMixed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

bool gLargeHiveMade = false;

// A hive file of 1e5 values of mixed types in 1000 keys, written once.
const std::string& LargeHiveFolder() {
    static const std::string folder = [] {
        gLargeHiveMade = true;
        const std::string dir = MakeFolder();
        win::registry::TRegKey root;
        win::registry::TRegKey* base = root.AddChild(u"Software")->AddChild(u"Quorin EDA");
        win::registry::TRegKey* key = nullptr;
        for (int i = 0; i < kHiveValues; ++i) {
            if (i % 100 == 0) {
                const std::string name = "Layout" + std::to_string(i / 100);
                key = base->AddChild(std::u16string(name.begin(), name.end()));
            }
            const std::u16string valueName = ValueName(i);
            if (i % 3 == 0) {
                const DWORD v = static_cast<DWORD>(i);
                key->SetValue(valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            } else if (i % 3 == 1) {
                const std::u16string text = u"C:\\Users\\u\\sim\\" + valueName + u".sp";
                key->SetValue(valueName, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              (text.size() + 1) * 2);
            } else {
                const BYTE block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                key->SetValue(valueName, REG_BINARY, block, sizeof block);
            }
        }
        std::ofstream(dir + "/user.reg", std::ios::binary)
            << win::registry::gFormatHiveText(root, "\\\\User");
        return dir;
    }();
    return folder;
}

// From a store with nothing loaded to the first key opened: reads and parses the whole file.
void BM_LoadHive100k_Registry(benchmark::State& state) {
    const std::string& folder = LargeHiveFolder();
    for (auto _ : state) {
        state.PauseTiming();
        win::gSetRegistryFolder(folder); // drops the hive loaded before
        state.ResumeTiming();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quorin EDA\\Layout999", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            state.SkipWithError("the large hive did not load");
            break;
        }
        RegCloseKey(key);
    }
    state.counters["values"] = kHiveValues;
}
BENCHMARK(BM_LoadHive100k_Registry)->Unit(benchmark::kMillisecond);

// The reference: the same file's bytes read and split into lines, and each value line into its
// name and its data, in a plain loop.
void BM_LoadHive100k_ReadAndSplit(benchmark::State& state) {
    const std::string path = LargeHiveFolder() + "/user.reg";
    std::vector<std::pair<std::string_view, std::string_view>> values;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            state.SkipWithError("the hive file could not be read");
            break;
        }
        values.clear();
        const std::string_view text = bytes;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(at, end - at);
            if (!line.empty() && line.front() == '"') {
                const std::size_t equals = line.find("\"=");
                if (equals != std::string_view::npos)
                    values.emplace_back(line.substr(1, equals - 1), line.substr(equals + 2));
            }
            at = end + 1;
        }
        benchmark::DoNotOptimize(values.data());
        if (values.size() != kHiveValues) {
            state.SkipWithError("the hive file does not hold the values it was written with");
            break;
        }
    }
    state.counters["values"] = kHiveValues;
}
BENCHMARK(BM_LoadHive100k_ReadAndSplit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int rc = bench::RunWithRatios(
        argc, argv, {{"BM_LoadHive100k_Registry", "BM_LoadHive100k_ReadAndSplit", kLoadTarget}},
        kRepetitions);
    win::gSetRegistryFolder(Folder());
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    if (gLargeHiveMade) fs::remove_all(LargeHiveFolder(), ignored);
    return rc;
}
