// The shell's editor documents at size: the Verilog-A/MS style colouring a generated 50 MB source
// line by line, against the plain-text style on the same lines (the keyword lookup must not scan
// the word list); and the per-user registration on a profile that holds it already (a second
// start), against reading the same values.
#include "RatioReporter.h"

#include "app/documents/ChildFrame.h"
#include "app/documents/DocumentTemplates.h"
#include "app/documents/EditViews.h"
#include "app/documents/FileTypeRegistration.h"
#include "app/documents/SyntaxStyles.h"
#include "foundation/RegistryAccess.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 50 MiB of source, counted with one newline per line.
constexpr std::size_t kSourceBytes = 50u << 20;

const std::vector<std::string>& SourceLines() {
    // Generated once on first use and shared by both style benchmarks.
    static const std::vector<std::string> lines = [] {
        // Ten line kinds, cycled in order; the block comment spans two lines, so parse state must
        // carry from one line to the next.
        static const char* const kinds[] = {
            "`include \"disciplines.vams\"",
            "module amp_%d(inp, inn, out); // stage %d",
            "  parameter real gain_%d = %d.5e3 from (0:inf);",
            "  electrical inp, inn, out;",
            "  analog begin",
            "    V(out) <+ gain_%d * ddt(V(inp, inn)) + white_noise(4*`P_K*$temperature, \"thermal\");",
            "    /* limiter %d: keeps the output",
            "       inside the supply */ if (V(out) > %d.0) V(out) <+ 0;",
            "  end",
            "endmodule",
        };
        std::vector<std::string> out;
        std::size_t size = 0;
        char line[256];
        for (int i = 0; size < kSourceBytes; ++i) {
            // Formats take i and then i % 97, and kinds without specifiers ignore both. For i =
            // 102, kind 2 gives "  parameter real gain_102 = 5.5e3 from (0:inf);".
            const int n = std::snprintf(line, sizeof line, kinds[i % 10], i, i % 97);
            out.emplace_back(line, static_cast<std::size_t>(n));
            size += static_cast<std::size_t>(n) + 1;
        }
        return out;
    }();
    return lines;
}

template <class TStyle>
void ParseAll(benchmark::State& state) {
    const std::vector<std::string>& lines = SourceLines();
    TStyle style;
    // Room for the blocks ParseLine writes for a single line; count says how many it filled.
    std::vector<qedit::TEXTBLOCK> blocks(300);
    for (auto _ : state) {
        // Each pass starts from a zero cookie, and each line's returned cookie feeds the next,
        // e.g. into the comment's second line.
        DWORD cookie = 0;
        long items = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int count = 0;
            cookie = style.ParseLine(lines[i].data(), static_cast<int>(lines[i].size()), cookie, static_cast<int>(i),
                                     blocks.data(), count);
            items += count;
        }
        benchmark::DoNotOptimize(items);
    }
    // Throughput uses the nominal size; the generated text runs slightly past it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSourceBytes));
}

void BM_ParseLine_VerilogStyle(benchmark::State& state) {
    ParseAll<TVerilogAStyle>(state);
}
// Fixed at three passes; the name then gains "/iterations:3", which main's ratio pairs spell out.
BENCHMARK(BM_ParseLine_VerilogStyle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseLine_PlainStyle(benchmark::State& state) {
    ParseAll<TTxtStyle>(state);
}
BENCHMARK(BM_ParseLine_PlainStyle)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- registration

struct TProfile {
    fs::path root;
    std::unique_ptr<CWinApp> app;
};

// Built once under a pid-named temporary folder. The data home, registry folder and module path
// are redirected before the application exists, then the registration runs once, as a first start
// would.
TProfile& Profile() {
    static TProfile profile = [] {
        TProfile p;
        p.root = fs::temp_directory_path() / ("varkon_bench_documents_" + std::to_string(getpid()));
        fs::create_directories(p.root / "registry");
        fs::create_directories(p.root / "data");
        fs::create_directories(p.root / "bin" / "icons");
        setenv("XDG_DATA_HOME", (p.root / "data").c_str(), 1);
        win::gSetRegistryFolder((p.root / "registry").string());
        documents::gSetModulePathForTesting((p.root / "bin" / "varkon.exe").c_str());
        documents::gRegisterDocumentStrings();
        p.app = std::make_unique<CWinApp>("DocumentsBench");
        p.app->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
        p.app->m_pDocManager = new TVarkonDocManager;
        documents::gAddDocTemplates(*p.app, RUNTIME_CLASS(TPlainTextView), RUNTIME_CLASS(CChildFrame));
        documents::gRegisterPerUserFileTypes(*p.app); // the first start
        return p;
    }();
    return profile;
}

// A repeated registration must neither write a value nor send a notice; either one fails the
// benchmark.
void BM_Registration_SecondStart(benchmark::State& state) {
    TProfile& p = Profile();
    for (auto _ : state) {
        const documents::TRegistrationReport report = documents::gRegisterPerUserFileTypes(*p.app);
        if (report.noticeSent || !report.written.empty()) {
            state.SkipWithError("a second start changed the profile");
            return;
        }
    }
}
BENCHMARK(BM_Registration_SecondStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every value the registration reads or writes, read once.
void BM_Registration_ReadSameValues(benchmark::State& state) {
    // The profile and its first registration must exist before any value is read.
    Profile();
    // Each pair is a key and a value name; an empty name reads the key's default value.
    std::vector<std::pair<std::string, std::string>> values;
    const std::string c = "Software\\Classes\\";
    for (const char* progId : {"Varkon.Document", "Model.Document", "Verilog.Document"}) {
        values.push_back({c + progId, ""});
        values.push_back({c + progId + "\\shell\\open\\command", ""});
        values.push_back({c + progId + "\\DefaultIcon", ""});
    }
    values.push_back({c + "Verilog.Document\\shell\\open\\ddeexec", ""});
    values.push_back({c + "Model.Document\\shell\\open\\ddeexec", ""});
    for (const char* ext : {".sp", ".spc", ".cir", ".ckt", ".sps", ".spv", ".v", ".va", ".vams", ".verilog", ".md",
                            ".mod", ".l", ".lib"})
        values.push_back({c + ext, ""});
    values.push_back({c + "CLSID\\" + documents::kDropTargetClassId + "\\LocalServer32", ""});
    values.push_back({c + "Varkon.Document\\shell\\open\\DropTarget", "CLSID"});
    values.push_back({"Software\\Quorin EDA\\Plexar\\2019.02\\varkon64\\", "Path"});
    values.push_back({"Software\\Quorin EDA\\Plexar\\2019.02\\ondrel64\\", "Path"});
    for (auto _ : state) {
        int found = 0;
        for (const auto& [key, name] : values) {
            CString value;
            // Counts only the reads that succeed; the check below requires every one.
            found += gRegGetString(HKEY_CURRENT_USER, key.c_str(), name.c_str(), &value) ? 1 : 0;
        }
        if (found != static_cast<int>(values.size())) {
            state.SkipWithError("a value the registration writes is missing");
            return;
        }
    }
}
BENCHMARK(BM_Registration_ReadSameValues)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Both pairs allow the measured side three times the reference time.
    const int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_ParseLine_VerilogStyle/iterations:3", "BM_ParseLine_PlainStyle/iterations:3", 3.0},
         {"BM_Registration_SecondStart/real_time", "BM_Registration_ReadSameValues/real_time", 3.0}});
    std::error_code ec;
    // Removal uses an error code, so a failure cannot throw at exit.
    if (!Profile().root.empty()) fs::remove_all(Profile().root, ec);
    return rc;
}
