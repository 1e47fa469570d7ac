// The Encrypt command's costs beyond the work itself:
// - saving an encrypted copy of a 50 MB netlist of protected blocks through the dialog's state
//   (parse, encrypt, stream the segments into a replacement file, sync, rename) against parsing,
//   encrypting and joining the same text in memory;
// - encrypting a 1 MB Verilog-A source through AutoEncryptVerilog against spawning the stand-in
//   tool directly and reading its output.
// Both are timed by the clock on the wall: they wait on the disk and on another process.
#include "ProtectedNetlist.h"
#include "RatioReporter.h"
#include "platform/mfc/MessageBox.h"
#include "protection/TSaveEncryptedFileState.h"
#include "protection/TAesCipher.h"
#include "protection/VerilogAmsEncryption.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// environ is passed to posix_spawn so the tool inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNetlistBytes = 50u << 20;
constexpr std::size_t kSourceBytes = 1u << 20;
// The repetition count is handed to RunWithRatios for both comparisons.
constexpr int kRepetitions = 7;

// A fresh folder of this run, removed by main.
const std::string& WorkFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "varkon-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the pattern's own buffer. On failure an empty string is
        // returned, and main stops when it sees one.
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    return folder;
}

const CString& Netlist() {
    static const std::string text = bench::gMakeProtectedNetlist(kNetlistBytes, 23);
    // The CString is built from data and length, so the whole generated text is kept.
    static const CString netlist(text.data(), static_cast<int>(text.size()));
    return netlist;
}

// Answers the dialog without a user: the prompt returns the fixed target path, errors are kept as
// text, and Close records the result. mnResult stays -1 until Close is called.
class TAnsweringPort : public TSaveEncryptedFilePort {
public:
    explicit TAnsweringPort(std::string target) : msTarget(std::move(target)) {}
    void ShowError(const CString& text) override { msError = text.GetString(); }
    CString PromptFileName(const CString&) override { return msTarget.c_str(); }
    void Close(int result) override { mnResult = result; }
    std::string msTarget;
    std::string msError;
    int mnResult = -1;
};

void BM_SaveEncryptedCopy(benchmark::State& state) {
    const std::string target = WorkFolder() + "/copy.sp";
    for (auto _ : state) {
        // Each iteration parses the netlist anew and sets a user password, which is confirmed with
        // the same text. OnOK then writes the encrypted copy to the target through the port.
        TSaveEncryptedFileState save(ParseProtectedText(Netlist()), "/nowhere/amp.sp");
        save.mbUseDefaultPassword = FALSE;
        save.msPassword = "User_1";
        save.msConfirmation = "User_1";
        TAnsweringPort port(target);
        save.OnOK(port);
        // Success is judged only by the dialog closing with result 1; any other result skips the
        // benchmark with the recorded error text.
        if (port.mnResult != 1) state.SkipWithError(("save failed: " + port.msError).c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Netlist().GetLength());
}
BENCHMARK(BM_SaveEncryptedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// This in-memory baseline parses, encrypts with the same password and joins, with no file. main
// allows the saved copy 1.3 times its time.
void BM_EncryptAndJoinInMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<TProtectedSegment> segments =
            EncryptProtectedSegments(ParseProtectedText(Netlist()), "User_1");
        CString written;
        if (!JoinProtectedSegments(segments, written)) state.SkipWithError("join failed");
        benchmark::DoNotOptimize(written.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Netlist().GetLength());
}
BENCHMARK(BM_EncryptAndJoinInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program folder with the tool, and the source; made once.
struct TVerilogSetUp {
    // Members are initialised in declaration order, so program is set before tool and source use
    // it.
    std::string program = WorkFolder() + "/program";
    std::string tool = program + "/voridanda/lib.win64/vams.exe";
    std::string source = WorkFolder() + "/big.va";
    bool ok = false;
    TVerilogSetUp() {
        std::error_code ec;
        // Errors go to ec instead of being thrown; ok below combines the last one with the
        // stream's state.
        fs::create_directories(program + "/voridanda/lib.win64", ec);
        fs::create_symlink(VARKON_BIN_DIR "/voridanda/lib.win64/vams.exe", tool, ec);
        std::ofstream out(source, std::ios::binary);
        out << "module big(a, b);\n";
        // Comment lines are written until at least kSourceBytes of body text, between the module
        // header and endmodule.
        for (std::size_t n = 0; n < kSourceBytes;) {
            const std::string line = "  // line " + std::to_string(n) + " of a large source\n";
            out << line;
            n += line.size();
        }
        out << "endmodule\n";
        ok = !ec && out.good();
        // The program folder is set so AutoEncryptVerilog looks for the tool under the folder
        // built here.
        gSetVerilogAmsProgramFolder(CStringU(program.c_str()));
    }
};
const TVerilogSetUp& Verilog() {
    static const TVerilogSetUp setUp;
    return setUp;
}

void BM_AutoEncryptVerilog(benchmark::State& state) {
    if (!Verilog().ok) state.SkipWithError("set-up failed");
    std::string shown;
    // The hook captures the text of each message box and answers 1, so the command never waits for
    // a user. Success is judged by that text naming the encrypted output.
    mfc::gSetMessageBoxHook([&shown](const CString& text, const CString&, UINT type) {
        shown = text.GetString();
        return 1;
    });
    for (auto _ : state) {
        AutoEncryptVerilog(Verilog().source.c_str());
        if (shown.find(".hdl big.vap") == std::string::npos) {
            state.SkipWithError(("encryption failed: " + shown).c_str());
            break;
        }
    }
    mfc::gSetMessageBoxHook(nullptr);
}
BENCHMARK(BM_AutoEncryptVerilog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tool run by hand: spawned with its output in a file, waited for, the output read.
void BM_SpawnToolDirectly(benchmark::State& state) {
    if (!Verilog().ok) state.SkipWithError("set-up failed");
    const std::string log = WorkFolder() + "/direct.log";
    for (auto _ : state) {
        // These are writable arrays and strings because posix_spawn takes argv as non-const char
        // pointers.
        char command[] = "auto_encrypt";
        std::string source = Verilog().source;
        std::string program = Verilog().tool;
        char* argv[] = {program.data(), command, source.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The tool's stdout goes to the log, truncated on each run, and stderr is duplicated onto
        // it.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // A failed spawn, a failed wait, an abnormal exit or a nonzero exit status all end the
        // benchmark.
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the tool failed");
            break;
        }
        std::ifstream in(log);
        std::string line;
        std::string all;
        while (std::getline(in, line))
            all += line + "\n";
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(BM_SpawnToolDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (WorkFolder().empty()) {
        std::printf("ERROR: no temporary folder\n");
        return 1;
    }
    // The comparisons allow the saved copy 1.3 times the in-memory join, and the command 1.2 times
    // the direct spawn.
    const int code = bench::RunWithRatios(
        argc, argv,
        {{"BM_SaveEncryptedCopy/real_time", "BM_EncryptAndJoinInMemory/real_time", 1.3},
         {"BM_AutoEncryptVerilog/real_time", "BM_SpawnToolDirectly/real_time", 1.2}},
        kRepetitions);
    std::error_code ignored;
    // The work folder and everything written into it are removed whatever the result.
    fs::remove_all(WorkFolder(), ignored);
    return code;
}
