// Writing and reading a params file of 1e5 parameter values, text and XML, against Boost's own
// archives of the same values in standard containers written and read the same way (file
// streams, no conversion, no checks). Prints the time per value and the file size; the text
// archive must read within 2 s. Writes are timed by the clock on the wall: a params file is
// synced to the disk before it replaces the old one, and that wait is part of its cost.
#include "RatioReporter.h"
#include "foundation/UndefinedNumber.h"
#include "params/ParamsFile.h"

#include <benchmark/benchmark.h>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/variant.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Together with the next two constants: 100 subcircuits of 50 devices of 20 values make kValues =
// 100000.
constexpr int kSubckts = 100;
constexpr int kDevices = 50;
constexpr int kValuesPerDevice = 20;
constexpr double kValues = double(kSubckts) * kDevices * kValuesPerDevice;
constexpr int kRepetitions = 9;

// Cycles through five kinds by i % 5: for i = 7 the case is 2 and (7 & 8) is 0, so the value is
// false; i = 8 gives the undefined double and i = 9 the string "v9".
TParamValue ValueFor(int i) {
    switch (i % 5) {
    case 0:
        return 1e-6 * i;
    case 1:
        return i;
    case 2:
        return (i & 8) != 0;
    case 3:
        return gUndefinedDouble;
    default:
        return CStringU(("v" + std::to_string(i)).c_str());
    }
}

// The model is built once and shared by every benchmark and by the limit check.
const TCircuitParams& Model() {
    static const TCircuitParams model = [] {
        TCircuitParams p;
        TModelClassDef mos;
        // One model class whose 20 parameter definitions p0..p19 take their default values from
        // ValueFor(0..19).
        mos.mHeader = TModelClassHeader("bsim4", "nmos", 54, 4.8, "MOSFET");
        for (int i = 0; i < kValuesPerDevice; ++i) {
            TParamDef def;
            def.msName = CStringU(("p" + std::to_string(i)).c_str());
            def.mValue = ValueFor(i);
            mos.mDeviceParamDefs.push_back(def);
        }
        p.AddModelClass(mos);
        int n = 0;
        for (int s = 0; s < kSubckts; ++s) {
            p.AddSubcircuit(CStringU(("x" + std::to_string(s)).c_str()), s);
            TModelData model;
            // Every device repeats the header of its subcircuit's model, so subcircuit s holds one
            // model and 50 devices.
            model.mModelHeader.mnSubckt = s;
            model.mModelHeader.msName = "nch";
            model.mModelHeader.msClass = "bsim4";
            p.AddModelData(model);
            for (int d = 0; d < kDevices; ++d) {
                TDeviceData device;
                device.mDeviceHeader.mnSubckt = s;
                device.mDeviceHeader.msName = CStringU(("m" + std::to_string(d)).c_str());
                device.mModelHeader = model.mModelHeader;
                for (int v = 0; v < kValuesPerDevice; ++v)
                    device.mDeviceParamValues[CStringU(("p" + std::to_string(v)).c_str())] =
                        ValueFor(n++);
                p.AddDeviceData(device);
            }
        }
        return p;
    }();
    return model;
}

// The same values in standard containers, as a plain Boost archive holds them.
using TStdValue = boost::variant<bool, int, double, std::string>;
using TStdModel = std::map<int, std::map<std::string, std::map<std::string, TStdValue>>>;

// Mirrors Model's device values keyed by subcircuit, device name and parameter name, walking n in
// the same order so both sides carry the same 100000 values.
const TStdModel& StdModel() {
    static const TStdModel model = [] {
        TStdModel m;
        int n = 0;
        for (int s = 0; s < kSubckts; ++s)
            for (int d = 0; d < kDevices; ++d)
                for (int v = 0; v < kValuesPerDevice; ++v) {
                    const TParamValue value = ValueFor(n++);
                    TStdValue& out = m[s]["m" + std::to_string(d)]["p" + std::to_string(v)];
                    // Converts by variant index: 3 is the string, 2 the double, 1 the int, and
                    // anything else the bool.
                    if (value.which() == 3)
                        out = std::string(boost::get<CStringU>(value).GetText());
                    else if (value.which() == 2)
                        out = std::isnan(boost::get<double>(value)) ? 123456789.0
                                                                    : boost::get<double>(value);
                    else if (value.which() == 1)
                        out = boost::get<int>(value);
                    else
                        out = boost::get<bool>(value);
                }
        return m;
    }();
    return model;
}

// Names carry the process id and the benchmark's own suffix, so no two benchmarks or concurrent
// runs share a file.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("varkon-bench-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

void SetCounters(benchmark::State& state, const std::string& path) {
    // kValues times the iteration count is divided by the elapsed time and then inverted, giving
    // seconds per value: 10 iterations in 2 s give 500000 values per second, shown as 2e-6.
    state.counters["per_value"] = benchmark::Counter(
        kValues, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    // The size counter is set only when the file exists; after a failed write it is left out
    // instead of showing a wrong size.
    if (!error) state.counters["file_bytes"] = static_cast<double>(bytes);
}

// Runs one step; a step that throws ends the benchmark with its message, so that a failed write
// or read is reported as an error rather than timed or left to end the program.
template <class Step>
bool Try(benchmark::State& state, Step step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    } catch (...) {
        state.SkipWithError("unknown exception");
    }
    return false;
}

void BM_WriteText_Params(benchmark::State& state) {
    const std::string path = TempPath("w.params");
    for (auto _ : state)
        if (!Try(state, [&] { Model().WriteThis(path.c_str(), ""); })) break;
    // Reads the file written by the last iteration, so file_bytes is the size of one params file.
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteText_Params)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadText_Params(benchmark::State& state) {
    const std::string path = TempPath("r.params");
    // The file is written once, outside the timing; if that fails, Try has already marked the
    // benchmark as failed and the loop never runs.
    if (Try(state, [&] { Model().WriteThis(path.c_str(), ""); })) {
        for (auto _ : state) {
            // Each iteration reads into a freshly built object, so every read starts from an empty
            // TCircuitParams.
            TCircuitParams back;
            if (!Try(state, [&] { back.ReadThis(path.c_str(), ""); })) break;
            benchmark::DoNotOptimize(back.mCircuitDeviceDatasets.size());
        }
    }
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadText_Params)->Unit(benchmark::kMillisecond);

void BM_WriteXml_Params(benchmark::State& state) {
    const std::string path = TempPath("w.xml");
    for (auto _ : state)
        if (!Try(state, [&] { Model().WriteThis(path.c_str(), "XML"); })) break;
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteXml_Params)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadXml_Params(benchmark::State& state) {
    const std::string path = TempPath("r.xml");
    if (Try(state, [&] { Model().WriteThis(path.c_str(), "XML"); })) {
        for (auto _ : state) {
            TCircuitParams back;
            if (!Try(state, [&] { back.ReadThis(path.c_str(), "XML"); })) break;
            benchmark::DoNotOptimize(back.mCircuitDeviceDatasets.size());
        }
    }
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadXml_Params)->Unit(benchmark::kMillisecond);

template <class OArchive>
void WriteStd(const std::string& path) {
    std::ofstream out(path);
    {
        OArchive archive(out);
        archive << boost::serialization::make_nvp("model", StdModel());
    }
    out.close();
    // Checking the stream after close catches failures in the final flush as well as during the
    // writes.
    if (!out) throw std::runtime_error("the reference archive could not be written");
}

template <class IArchive>
void ReadStd(const std::string& path, TStdModel& model) {
    std::ifstream in(path);
    // An unopened file throws here instead of letting the archive read from a failed stream.
    if (!in) throw std::runtime_error("the reference archive could not be opened");
    IArchive archive(in);
    // The name given to make_nvp must match the one WriteStd used, which the XML archive checks on
    // reading.
    archive >> boost::serialization::make_nvp("model", model);
}

void BM_WriteText_Boost(benchmark::State& state) {
    const std::string path = TempPath("w.txt");
    for (auto _ : state)
        if (!Try(state, [&] { WriteStd<boost::archive::text_oarchive>(path); })) break;
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteText_Boost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadText_Boost(benchmark::State& state) {
    const std::string path = TempPath("r.txt");
    if (Try(state, [&] { WriteStd<boost::archive::text_oarchive>(path); })) {
        for (auto _ : state) {
            TStdModel back;
            if (!Try(state, [&] { ReadStd<boost::archive::text_iarchive>(path, back); })) break;
            benchmark::DoNotOptimize(back.size());
        }
    }
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadText_Boost)->Unit(benchmark::kMillisecond);

void BM_WriteXml_Boost(benchmark::State& state) {
    const std::string path = TempPath("w.xml.std");
    for (auto _ : state)
        if (!Try(state, [&] { WriteStd<boost::archive::xml_oarchive>(path); })) break;
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteXml_Boost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadXml_Boost(benchmark::State& state) {
    const std::string path = TempPath("r.xml.std");
    if (Try(state, [&] { WriteStd<boost::archive::xml_oarchive>(path); })) {
        for (auto _ : state) {
            TStdModel back;
            if (!Try(state, [&] { ReadStd<boost::archive::xml_iarchive>(path, back); })) break;
            benchmark::DoNotOptimize(back.size());
        }
    }
    SetCounters(state, path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadXml_Boost)->Unit(benchmark::kMillisecond);

// The one absolute limit: a text params file of 1e5 values reads within 2 s. False when the
// file could not be written or read.
bool CheckTextReadLimit() {
    // Measured with steady_clock outside the benchmark library, so the limit holds on its own even
    // when filtering skips the read benchmarks.
    const std::string path = TempPath("limit.params");
    double worst = 0;
    try {
        Model().WriteThis(path.c_str(), "");
        // Takes the slowest of three reads, so one fast read cannot hide a slow one.
        for (int i = 0; i < 3; ++i) {
            TCircuitParams back;
            const auto start = std::chrono::steady_clock::now();
            back.ReadThis(path.c_str(), "");
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            worst = std::max(worst, took.count());
        }
    } catch (const std::exception& e) {
        // The file is removed on both paths, including after a failed write or read.
        std::filesystem::remove(path);
        std::printf("ERROR reading a text params file of %.0f values: %s\n", kValues, e.what());
        return false;
    }
    std::filesystem::remove(path);
    std::printf("text params file of %.0f values read in %.3f s at worst of 3 (limit 2 s): %s\n",
                kValues, worst, worst < 2.0 ? "met" : "not met");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int result = bench::RunWithRatios(
        argc, argv,
        {{"BM_WriteText_Params/real_time", "BM_WriteText_Boost/real_time", 3.0},
         {"BM_ReadText_Params", "BM_ReadText_Boost", 3.0},
         {"BM_WriteXml_Params/real_time", "BM_WriteXml_Boost/real_time", 3.0},
         {"BM_ReadXml_Params", "BM_ReadXml_Boost", 3.0}},
        kRepetitions);
    const bool limitMeasured = CheckTextReadLimit();
    // A failed limit measurement forces exit code 1; otherwise the ratio run's code is returned.
    return limitMeasured ? result : 1;
}
