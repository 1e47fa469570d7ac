#include "standins/simulator/core/Simulator.h"

#include "platform/vknlib/JobDataProtocol.h"
#include "standins/simulator/core/ChildProcess.h"
#include "standins/simulator/core/HostProtocol.h"
#include "standins/simulator/core/JobDataClient.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/NgspiceProcess.h"
#include "standins/simulator/core/ReportObject.h"
#include "standins/simulator/core/ResultFiles.h"
#include "standins/simulator/core/Siblings.h"
#include "standins/simulator/core/VerilogCompile.h"

#include <ngspice/sharedspice.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace standin {

namespace {

namespace jobdata = vknlib::jobdata;
using TClock = std::chrono::steady_clock;

constexpr auto kPumpPause = std::chrono::milliseconds(20);
constexpr auto kStatusInterval = std::chrono::milliseconds(200);
constexpr auto kReportInterval = std::chrono::milliseconds(100);
// The input goes to ngspice's process in pieces of about this size.
constexpr std::size_t kSendPiece = 256 * 1024;
constexpr std::size_t kMaxLogReport = 256 * 1024;
// ngspice's error lines that make up a failure's reason, and the most of it that goes into the
// failure message (the log has all of it).
constexpr std::size_t kMaxReasonLines = 10;
constexpr std::size_t kMaxReasonBytes = 8 * 1024;

// Replaces bytes that are not UTF-8 with "?": reports are JSON, which is UTF-8.
std::string Utf8Safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        bool valid = length > 0 && i + length <= n && !(length == 2 && c < 0xC2);
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length == 1 && c < 0x20 && c != '\t' && c != '\n') valid = false;
        if (valid)
            out.append(text, i, length);
        else
            out += '?';
        i += valid ? length : 1;
    }
    return out;
}

// At most `limit` bytes of UTF-8 text, cut at a character's start, with a note of the cut.
std::string Cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + " [... " + std::to_string(text.size() - end) +
           " more bytes in the output log]";
}

std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return std::string();
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string StageOf(const std::string& analysis) {
    if (analysis == "tran") return "Transient analysis";
    if (analysis == "op") return "Operating point analysis";
    if (analysis == "ac") return "AC analysis";
    if (analysis == "dc") return "DC analysis";
    if (analysis == "noise") return "Noise analysis";
    if (analysis.empty()) return "Simulation";
    return analysis + " analysis";
}

bool IsWaveformAnalysis(const std::string& analysis) {
    return analysis == "tran" || analysis == "ac" || analysis == "dc" || analysis == "noise";
}

// "tran1" -> "tran"
std::string AnalysisOf(const std::string& plot) {
    std::string analysis = plot;
    while (!analysis.empty() && analysis.back() >= '0' && analysis.back() <= '9')
        analysis.pop_back();
    return analysis;
}

// "tran: 45.2%" -> 45.2
bool ParsePercent(const std::string& status, double& percent) {
    const std::size_t colon = status.find(':');
    const std::size_t mark = status.find('%');
    if (colon == std::string::npos || mark == std::string::npos || mark < colon) return false;
    try {
        percent = std::stod(status.substr(colon + 1, mark - colon - 1));
        return true;
    } catch (...) {
        return false;
    }
}

// "Doing analysis at TEMP = 27.000000 and TNOM = 27.000000" -> 27
bool ParseTemperature(const std::string& line, double& temperature) {
    static const std::string head = "Doing analysis at TEMP = ";
    if (line.compare(0, head.size(), head) != 0) return false;
    try {
        temperature = std::stod(line.substr(head.size()));
        return true;
    } catch (...) {
        return false;
    }
}

int ParseInt(const std::string& text, int fallback) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

// "key=value" lines.
std::map<std::string, std::string> ParseSettings(const std::string& text) {
    std::map<std::string, std::string> settings;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

std::string OutputLogFor(const TSimulatorOptions& options, const std::string& netlist) {
    if (!options.msDatabase.empty()) return options.msDatabase + "/" + gTitleOf(netlist) + ".log";
    std::string log = gWithExtension(netlist, "log");
    // A netlist named *.log must not be overwritten by its own log.
    if (log == netlist) log += ".log";
    return log;
}

class TSimulation : public TReportSink {
public:
    TSimulation(const TSimulatorOptions& options, const TRunHost& host, std::ostream& err)
        : mOptions(options), mHost(host), mErr(err), mnCleanups(gChildCleanups()) {}

    int Run();
    void SetText(const std::string& key, const std::string& value) override {
        mPending.set(key, Utf8Safe(value));
    }

private:
    int Simulate();
    int CheckElectromigration();
    void LogLine(std::string_view line);
    void CloseLog();
    // Notes the first failed write of the output log.
    void CheckLog();
    void FlushReports(bool force);
    int AskStatus();
    // False when the run is to stop; a pause waits here, with ngspice's process paused.
    bool HonourStatus();
    bool Wait(int milliseconds);
    // Asked while the netlist is read and handed over: false when the run is to stop (a stop
    // answer, or a clean-up of the library); a pause waits here.
    bool KeepReading() {
        if (TClock::now() - mLastStatus < kStatusInterval) return true;
        if (gChildCleanups() != mnCleanups) return false;
        if (HonourStatus()) return true;
        mbStoppedReading = true;
        return false;
    }
    enum class TeOutcome { kDone, kStopped, kEnded };
    // Starts ngspice's process with the deck and follows it to its end.
    TeOutcome RunNgspice(std::string& error);
    void OnFrame(char type, std::string_view payload);
    int Fail(const std::string& text);
    // ngspice's error lines, the first few, as one text.
    std::string ErrorText() const {
        std::string text;
        for (std::size_t i = 0; i < mErrors.size() && i < kMaxReasonLines; ++i)
            text += (i ? "\n" : "") + mErrors[i];
        return text;
    }
    int Stopped();
    int Finish(int exitCode);
    // The pause is shown as a stage of its own; the run's stage, kept, comes back after it.
    void ShowPaused() {
        const std::string stage = msStage;
        SetStage("Paused");
        LogLine("Simulation paused");
        FlushReports(true);
        msStage = stage;
    }
    void ShowResumed() {
        LogLine("Simulation resumed");
        SetStage(msStage);
    }
    // Stages are few and each is worth seeing: they go out at once.
    void SetStage(const std::string& stage) {
        msStage = stage;
        SetText("Stage", stage);
        FlushReports(true);
    }

    // A copy: a relative database folder is made absolute for ngspice's process, which runs in the
    // netlist's folder.
    TSimulatorOptions mOptions;
    const TRunHost& mHost;
    std::ostream& mErr;
    const std::uint64_t mnCleanups; // when the run began
    TJobDataClient mClient;
    std::unique_ptr<TNgspiceProcess> mpNgspice;
    TNetlist mNetlist;
    // What the result files take from the log, gathered as it is written.
    TLogValues mLogValues{mNetlist.mMeasureNames};
    std::string msNetlist;
    std::string msLogPath;
    std::ofstream mLog;
    // The last run's log, freed once ngspice's process is under way.
    std::unique_ptr<TSetAsideFile> mPreviousLog;
    std::string msWriteError; // the first write of the output log that failed
    TReportObject mPending;
    std::string msPendingLog;
    std::string msStage;
    TClock::time_point mLastReport{};
    TClock::time_point mLastStatus{};
    std::vector<std::string> mErrors;
    std::optional<std::map<std::string, std::string>> mDone; // ngspice's process's last frame
    std::string msFailure;                    // why ngspice's batch mode would have failed
    std::string msLastAnalysis;
    bool mbAnalysisReported = false;
    bool mbBiasPoint = false; // an operating point was computed
    bool mbStatusWarned = false;
    bool mbStoppedReading = false; // by a stop answer
    double mdTemperature = -1e300;
};

int TSimulation::Run() {
    std::string error;
    if (!mOptions.msUri.empty() && !mClient.Open(mOptions.msUri, mOptions.mnJobId, error)) {
        mErr << error << '\n';
        return kExitUsage;
    }
    std::error_code ec;
    msNetlist = std::filesystem::absolute(mOptions.msNetlist, ec).lexically_normal().string();
    if (ec) msNetlist = mOptions.msNetlist;
    if (!mOptions.msDatabase.empty()) {
        const std::string database =
            std::filesystem::absolute(mOptions.msDatabase, ec).lexically_normal().string();
        if (!ec) mOptions.msDatabase = database;
    }
    msLogPath = OutputLogFor(mOptions, msNetlist);
    if (!mOptions.msDatabase.empty()) std::filesystem::create_directories(mOptions.msDatabase, ec);
    mPreviousLog = std::make_unique<TSetAsideFile>(msLogPath);
    mLog.open(msLogPath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (mLog) mPreviousLog->KeepMode(msLogPath);
    if (!mLog) {
        msWriteError =
            "Cannot write the output log \"" + msLogPath + "\": " + std::strerror(errno);
        return Finish(Fail(msWriteError));
    }
    return Simulate();
}

int TSimulation::Simulate() {
    LogLine(std::string("Varkon stand-in simulator over ngspice-") + NGSPICE_PACKAGE_VERSION);
    LogLine("Netlist: " + msNetlist);
    LogLine("Started: " + Now());
    for (const std::string& ignored : mOptions.mIgnored)
        LogLine("Note: \"" + ignored + "\" is not used by this simulator");

    if (!mHost.mbInProcess) SetText("ProcessId", std::to_string(getpid()));
    SetText("User", UserName());
    SetText("InputFile", msNetlist);
    SetText("OutputFolder", mOptions.msDatabase);
    SetText("OutputLog", msLogPath);
    SetText("OutputFile", msLogPath);
    SetStage("Reading netlist");

    std::string error;
    if (!mOptions.mVerilogFiles.empty()) {
        SetStage("Compiling Verilog-AMS");
        std::vector<std::string> lines;
        const bool compiled = gCompileVerilog(mOptions, lines, error);
        for (const std::string& line : lines)
            LogLine(line);
        if (!compiled) return Finish(Fail(error));
        mPending.set("PercentComplete", 100.0);
        SetStage("Verilog-AMS compiler completed");
        LogLine("Verilog-AMS compiler completed");
        return Finish(kExitSuccess);
    }
    std::vector<std::string> headers = mOptions.mEarlierHeaderFiles;
    if (!mOptions.msHeaderFile.empty()) headers.push_back(mOptions.msHeaderFile);
    if (!mNetlist.Read(msNetlist, error, headers, [this] { return KeepReading(); }))
        return Finish(mbStoppedReading ? Stopped() : Fail(error));

    if (mOptions.mbEmChecker) return Finish(CheckElectromigration());

    const std::string crash = mNetlist.Steering("crash");
    if (crash == "1" || (crash == "segv" && !mHost.mbInProcess)) {
        LogLine("The netlist asks the simulator to crash");
        CloseLog();
        if (crash == "segv") {
            // A fault of the simulator's own code: no handler (not even a sanitizer's), no
            // report, no end signal, and no core file left in the netlist's folder.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (mHost.mbInProcess) throw std::runtime_error("the netlist asked the simulator to crash");
        std::abort();
    }

    const TElementCounts& counts = mNetlist.mCounts;
    mPending.set("TotalDeviceCount", counts.mnTotal);
    mPending.set("ActiveDeviceCount", counts.mnActive);
    mPending.set("PassiveDeviceCount", counts.mnPassive);
    mPending.set("IndependentSourceCount", counts.mnIndependentSources);
    mPending.set("ControlledSourceCount", counts.mnControlledSources);
    SetStage("Parsing netlist");

    if (!HonourStatus()) return Finish(Stopped());
    if (!Wait(ParseInt(mNetlist.Steering("delay", "0"), 0))) return Finish(Stopped());

    const TeOutcome outcome = RunNgspice(error);
    if (outcome == TeOutcome::kStopped) return Finish(Stopped());
    if (outcome == TeOutcome::kEnded) return Finish(Fail(error));
    if (!msFailure.empty()) {
        // ngspice's own reason as it is, and the host's with the lines it chose; a bare summary
        // of the host's with the error lines ngspice printed.
        const std::string reasons = ErrorText();
        const bool own =
            msFailure.compare(0, 5, "Error") == 0 || msFailure.find('\n') != std::string::npos;
        return Finish(Fail(own || reasons.empty() ? msFailure : msFailure + ":\n" + reasons));
    }
    const std::string failureSteering = mNetlist.Steering("fail");
    if (!failureSteering.empty()) return Finish(Fail(failureSteering));

    // A write of the log that failed during the run, then the result files: a run whose files fail
    // does not say it completed.
    if (!msWriteError.empty()) return Finish(Fail(msWriteError));
    const auto columnsError = mDone->find(std::string(host::kColumnsError));
    if (columnsError != mDone->end()) return Finish(Fail(columnsError->second));
    if (!gWriteResultFiles(mNetlist, mOptions, mLogValues, mbBiasPoint, error))
        return Finish(Fail(error));
    LogLine("Simulation completed: " + Now());
    CloseLog();
    if (!msWriteError.empty()) return Finish(Fail(msWriteError));
    if (mHost.mAfterSimulation && !mHost.mAfterSimulation(msNetlist, msLogPath, *this, error))
        return Finish(Fail(error));
    mPending.set("PercentComplete", 100.0);
    // The view shows the end, not the last progress of the analysis.
    SetText("Progress", "");
    if (ParseInt(
            mNetlist.Steering("viewer", IsWaveformAnalysis(mNetlist.msFirstAnalysis) ? "1" : "0"),
            0) != 0)
        mPending.set("StartWaveformViewer", true);
    SetStage("Simulation completed");

    if (mNetlist.Steering("hang") == "1") {
        // Stands for a simulator that stopped responding: no report, no signal, no end. The
        // library form cannot be killed, so it still ends when told to stop; either ends when its
        // job-data server is gone.
        for (;;) {
            std::this_thread::sleep_for(kStatusInterval);
            const int status = AskStatus();
            if (mClient.IsServerGone() || (mHost.mbInProcess && status == jobdata::kStop))
                return Finish(Stopped());
        }
    }
    return Finish(ParseInt(mNetlist.Steering("exit", "0"), 0));
}

TSimulation::TeOutcome TSimulation::RunNgspice(std::string& error) {
    SetStage("Loading circuit");
    mpNgspice = std::make_unique<TNgspiceProcess>(mnCleanups);
    // A netlist with protected blocks, or one that includes them, is a protected run throughout.
    const bool protectedRun = mNetlist.mnProtectedBlocks > 0 || mNetlist.mbIncludesProtectedBlocks;
    if (!mpNgspice->Start(gFolderOf(msNetlist), protectedRun, error)) {
        error = "Cannot start the simulation engine: " + error;
        return TeOutcome::kEnded;
    }
    // The input goes out as it is made: a deck handed over as lines is never held whole.
    std::string input;
    bool sending = true;
    std::string sendError;
    const auto frame = [&](char type, std::string_view payload) {
        if (!host::gAppendFrame(input, type, payload)) return false;
        if (input.size() >= kSendPiece) {
            sending = sending && mpNgspice->Send(input, sendError);
            input.clear();
        }
        return true;
    };
    const std::string columns = gResultColumnsPath(mNetlist, mOptions);
    if (!columns.empty())
        (void)frame(host::kSetting, std::string(host::kColumnsFile) + "=" + columns);
    if (mHost.mbInProcess && mNetlist.Steering("crash") == "segv")
        (void)frame(host::kSetting, std::string(host::kCrash) + "=1");
    if (!mNetlist.mbChanged)
        (void)frame(host::kSetting, std::string(host::kNetlistFile) + "=" + msNetlist);
    // Only ngspice's process opens the blocks, and hides what they define in all it prints.
    if (protectedRun)
        (void)frame(host::kSetting, std::string(host::kProtectedNetlist) + "=" + msNetlist);
    for (const std::string& line : mNetlist.mOutputLines) {
        if (!frame(host::kOutputLine, line)) {
            error = "The output line \"" + line.substr(0, 40) + "...\" is " +
                    std::to_string(line.size()) +
                    " bytes long: ngspice is handed lines of at most " +
                    std::to_string(host::kMaxPayload >> 20) + " MiB";
            return TeOutcome::kEnded;
        }
    }
    if (mNetlist.mbChanged) {
        std::string deckError;
        const bool handed = mNetlist.ForEachDeckLine(
            host::kMaxPayload,
            [&](std::string_view line) {
                // Between pieces the run may be told to stop.
                return frame(host::kDeckLine, line) && sending && (!input.empty() || KeepReading());
            },
            deckError);
        if (!handed && mbStoppedReading) {
            mpNgspice->Wait(true);
            return TeOutcome::kStopped;
        }
        if (!handed && !deckError.empty()) {
            error = deckError;
            return TeOutcome::kEnded;
        }
    }
    (void)frame(host::kEndOfInput, "");
    if (sending && !input.empty()) sending = mpNgspice->Send(input, sendError);
    // A host that ended before it read everything tells why on its own output, read below; one
    // that stopped taking its input is given up.
    if (!sending && !mpNgspice->HasEnded()) {
        mpNgspice->Wait(true);
        error = "Cannot hand the netlist to the simulation engine: " + sendError;
        return TeOutcome::kEnded;
    }
    input.clear();
    // ngspice's process starts up now, and the simulator only waits for it.
    mPreviousLog.reset();
    input.shrink_to_fit();

    bool paused = false;
    const auto onFrame = [this](char type, std::string_view payload) { OnFrame(type, payload); };
    const auto onLine = [this](std::string_view line) { LogLine(line); };
    for (;;) {
        const bool open = mpNgspice->Read(kPumpPause, onFrame, onLine);
        FlushReports(false);
        if (!open) break;
        if (TClock::now() - mLastStatus < kStatusInterval) continue;
        const int status = AskStatus();
        if (status == jobdata::kStop) {
            mpNgspice->Wait(true);
            return TeOutcome::kStopped;
        }
        if (status == jobdata::kPause && !paused) {
            mpNgspice->Pause();
            paused = true;
            ShowPaused();
        } else if (status != jobdata::kPause && paused) {
            paused = false;
            ShowResumed();
            mpNgspice->Resume();
        }
    }
    const int status = mpNgspice->Wait(false);
    if (mDone && WIFEXITED(status) && WEXITSTATUS(status) == 0) return TeOutcome::kDone;
    if (!mpNgspice->GetBrokenFrame().empty()) {
        error = "The simulation engine was ended: " + mpNgspice->GetBrokenFrame();
        return TeOutcome::kEnded;
    }
    // ngspice went without a word: a crash, an abort, or something that killed it.
    error = "The simulation engine ended abnormally (" + TNgspiceProcess::gDescribe(status) + ")";
    const std::string reasons = ErrorText();
    if (!reasons.empty()) error += "\n" + reasons;
    return TeOutcome::kEnded;
}

void TSimulation::OnFrame(char type, std::string_view line) {
    if (type == host::kStdout || type == host::kStderr) {
        // ngspice's note of where a long transient has got to is progress, which its status
        // texts report already, not a log line.
        if (const std::size_t at = line.find_first_not_of(' ');
            at != std::string_view::npos && line.substr(at, 15) == "Reference value")
            return;
        LogLine(line);
        double temperature = 0;
        if (line.substr(0, 5) == "Doing" && ParseTemperature(std::string(line), temperature) &&
            temperature != mdTemperature) {
            mdTemperature = temperature;
            mPending.set("Temperature", temperature);
        }
        if (type == host::kStderr && (line.substr(0, 5) == "Error" || line.substr(0, 5) == "error"))
            mErrors.emplace_back(line);
        return;
    }
    const std::string payload(line);
    switch (type) {
    case host::kStatus: {
        double percent = 0;
        if (ParsePercent(payload, percent)) {
            mPending.set("PercentComplete", percent);
            SetText("Progress", payload);
        }
        break;
    }
    case host::kAnalysis:
        msLastAnalysis = AnalysisOf(payload);
        if (msLastAnalysis == "op") mbBiasPoint = true;
        if (!mbAnalysisReported || msStage != StageOf(msLastAnalysis)) {
            mbAnalysisReported = true;
            SetStage(StageOf(msLastAnalysis));
        }
        break;
    case host::kCounts:
        for (const auto& [key, value] : ParseSettings(payload))
            mPending.set(key, ParseInt(value, 0));
        break;
    case host::kFailure:
        msFailure = payload;
        break;
    case host::kDone:
        mDone = ParseSettings(payload);
        break;
    default:
        break;
    }
}

int TSimulation::CheckElectromigration() {
    SetStage("Electro-migration check");
    if (mNetlist.msEmCheck.empty()) return Fail("The netlist has no .EMcheck line");
    // The input "<title>_EM.sp" lies beside the data "<title>.db" of the run it checks.
    std::string title = gTitleOf(msNetlist);
    if (title.size() > 3 && title.compare(title.size() - 3, 3, "_EM") == 0)
        title.resize(title.size() - 3);
    const std::string data = gFolderOf(msNetlist) + "/" + title + ".db";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(data, ec))
        return Fail("The electro-migration data \"" + data +
                    "\" does not exist; run the circuit with \".options EMsetup\" first");
    LogLine("Electro-migration check: " + mNetlist.msEmCheck);
    LogLine("Data: " + data);
    LogLine("Violations: 0");
    mPending.set("PercentComplete", 100.0);
    SetStage("Electro-migration check completed");
    LogLine("Electro-migration check completed: " + Now());
    CloseLog();
    FlushReports(true);
    return kExitSuccess;
}

void TSimulation::LogLine(std::string_view line) {
    if (mLog.is_open()) {
        mLog.write(line.data(), static_cast<std::streamsize>(line.size()));
        mLog.put('\n');
        mLogValues.Add(line);
        // The system's reason is taken while it is the write's: the run's next call to the
        // server or to ngspice's process sets another.
        if (!mLog) CheckLog();
    }
    // Without a job-data server nobody reads the reports: a run from a shell costs what the
    // command-line simulator would.
    if (!mClient.IsOpen()) return;
    msPendingLog += Utf8Safe(line);
    msPendingLog += '\n';
}

void TSimulation::CloseLog() {
    if (!mLog.is_open()) return;
    mLog.close();
    CheckLog();
}

void TSimulation::CheckLog() {
    if (!mLog && msWriteError.empty())
        msWriteError = "Cannot write the output log \"" + msLogPath + "\": " + std::strerror(errno);
}

void TSimulation::FlushReports(bool force) {
    if (!force && TClock::now() - mLastReport < kReportInterval) return;
    if (mLog.is_open()) {
        mLog.flush();
        CheckLog();
    }
    if (!mClient.IsOpen()) {
        mPending.clear();
        msPendingLog.clear();
        mLastReport = TClock::now();
        return;
    }
    std::vector<std::string> reports;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(kMaxLogReport, msPendingLog.size() - offset);
        // Pieces end at a line end where there is one, never inside a character.
        if (offset + length < msPendingLog.size()) {
            const std::size_t newline = msPendingLog.rfind('\n', offset + length - 1);
            if (newline != std::string::npos && newline >= offset) length = newline + 1 - offset;
            while (length > 1 &&
                   (static_cast<unsigned char>(msPendingLog[offset + length]) & 0xC0) == 0x80)
                --length;
        }
        if (length > 0) mPending.set("LogMessage", msPendingLog.substr(offset, length));
        offset += length;
        if (mPending.size() == 0) break;
        mPending.set("JobId", static_cast<std::uint64_t>(mOptions.mnJobId));
        std::ostringstream json;
        mPending.stringify(json);
        mPending.clear();
        reports.push_back(json.str());
    } while (offset < msPendingLog.size());
    msPendingLog.clear();
    mLastReport = TClock::now();
    if (!reports.empty() && !mClient.Report(reports) && !mbStatusWarned) {
        mbStatusWarned = true;
        if (mLog.is_open())
            mLog << "Warning: a report did not reach the job-data server: "
                 << mClient.GetLastError() << '\n';
    }
}

int TSimulation::AskStatus() {
    mLastStatus = TClock::now();
    const int status = mClient.Status();
    // Nobody is left to report to or to stop the run: it stops by itself.
    if (mClient.IsServerGone()) return jobdata::kStop;
    if (status < 0) {
        if (!mbStatusWarned) {
            mbStatusWarned = true;
            LogLine("Warning: the job-data server did not answer: " + mClient.GetLastError());
        }
        return jobdata::kRun;
    }
    return status;
}

bool TSimulation::HonourStatus() {
    int status = AskStatus();
    if (status == jobdata::kPause) {
        ShowPaused();
        do {
            std::this_thread::sleep_for(kStatusInterval);
            status = AskStatus();
        } while (status == jobdata::kPause);
        if (status == jobdata::kStop) return false;
        ShowResumed();
    }
    return status != jobdata::kStop;
}

bool TSimulation::Wait(int milliseconds) {
    const auto end = TClock::now() + std::chrono::milliseconds(milliseconds);
    while (TClock::now() < end) {
        std::this_thread::sleep_for(
            std::min<TClock::duration>(kStatusInterval, end - TClock::now()));
        if (!HonourStatus()) return false;
    }
    return true;
}

int TSimulation::Fail(const std::string& text) {
    // A failure found once the log was closed (what reads it after the run) goes into it all the
    // same; one whose log cannot be written is told on the standard error.
    const bool reopened = !mLog.is_open() && msWriteError.empty() && !msLogPath.empty();
    if (reopened) mLog.open(msLogPath, std::ios::out | std::ios::app | std::ios::binary);
    if (!mLog.is_open()) mErr << "Error: " << text << '\n';
    LogLine("Error: " + text);
    LogLine("Simulation failed: " + Now());
    // The status view shows the failure, not the stage the run failed in.
    SetText("Progress", "");
    SetStage("Simulation failed");
    // The reason always fits what the server takes: the whole of it is in the log.
    if (!mClient.Message(Cut(Utf8Safe(text), kMaxReasonBytes)) && mLog.is_open())
        mLog << "Warning: the failure did not reach the job-data server: " << mClient.GetLastError()
             << '\n';
    if (reopened && mLog.is_open()) mLog.close();
    const int code = ParseInt(mNetlist.Steering("exit", "0"), 0);
    return code != 0 ? code : kExitFailed;
}

int TSimulation::Stopped() {
    if (mClient.IsServerGone())
        LogLine("Simulation stopped: " + mClient.GetServerGoneReason() + ": " + Now());
    else
        LogLine("Simulation stopped on request: " + Now());
    SetText("Progress", "");
    SetStage("Simulation stopped");
    FlushReports(true);
    return kExitStopped;
}

int TSimulation::Finish(int exitCode) {
    // ngspice's process never outlives its run.
    if (mpNgspice) mpNgspice->Wait(true);
    mpNgspice.reset();
    gRemoveResultColumns(mNetlist, mOptions);
    FlushReports(true);
    CloseLog();
    mClient.SignalEnd(jobdata::kRunEnded);
    return exitCode;
}

} // namespace

void gPrintVersion(std::ostream& out) {
    out << "Varkon command-line simulator (stand-in over ngspice)\n"
        << "Version 2019.2.0\n"
        << "Product Release 2019.2.0 ngspice-" << NGSPICE_PACKAGE_VERSION << '\n';
}

int gRunSimulation(const TSimulatorOptions& options, const TRunHost& host, std::ostream& err) {
    TSimulation simulation(options, host, err);
    return simulation.Run();
}

int gRunSimulator(const std::vector<std::string>& arguments, const TRunHost& host,
                  std::ostream& out, std::ostream& err) {
    TSimulatorOptions options;
    std::string error;
    if (!gParseSimulatorOptions(arguments, options, error)) {
        err << error << '\n';
        return kExitUsage;
    }
    if (options.mbVersion) {
        gPrintVersion(out);
        return kExitSuccess;
    }
    if (options.mbInitialize || options.mbRemote || options.mbArchive)
        return gRunUtilities(arguments, err);
    TRunHost run = host;
    if (options.mbParamMode && !run.mAfterSimulation)
        run.mAfterSimulation = [](const std::string& netlist, const std::string& outputLog,
                                  TReportSink&, std::string& error) {
            return gWriteParamsBeside(netlist, outputLog, error);
        };
    return gRunSimulation(options, run, err);
}

void gCleanupSimulator() {
    gEndAllChildren();
}

} // namespace standin
