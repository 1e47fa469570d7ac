#include "standins/simulator/core/Simulator.h"
#include "standins/simulator/core/ResultFiles.h"

#include "platform/vknlib/JobDataProtocol.h"
#include "standins/simulator/core/JobDataClient.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/NetlistArchive.h"
#include "standins/simulator/core/Ngspice.h"
#include "standins/simulator/core/VerilogCompile.h"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace standin {

namespace {

bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An output line's accessors as ngspice's batch mode reads them: "v(a, b)" becomes
// "v(a)-v(b)" (letter 'v'), "i(x)" becomes "x#branch" (letter 'i'); anything else stays. Read
// by hand: patterns compiled at every run cost a short simulation a tenth of its time.
std::string RewriteAccessors(const std::string& text, char letter) {
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + 16);
    const auto skipSpaces = [&](std::size_t& i) {
        while (i < n && IsSpace(text[i]))
            ++i;
    };
    const auto readNode = [&](std::size_t& i, std::string& node) {
        const std::size_t start = i;
        while (i < n && !IsSpace(text[i]) && text[i] != ',' && text[i] != '(' && text[i] != ')')
            ++i;
        node.assign(text, start, i - start);
        return i > start;
    };
    for (std::size_t i = 0; i < n;) {
        if (text[i] == letter && i + 1 < n && text[i + 1] == '(' &&
            (i == 0 || !IsWordCharacter(text[i - 1]))) {
            std::size_t j = i + 2;
            std::string first, second;
            skipSpaces(j);
            bool matched = readNode(j, first);
            skipSpaces(j);
            if (matched && letter == 'v') {
                matched = j < n && text[j] == ',';
                ++j;
                skipSpaces(j);
                matched = matched && readNode(j, second);
                skipSpaces(j);
            }
            if (matched && j < n && text[j] == ')') {
                out += letter == 'v' ? "v(" + first + ")-v(" + second + ")" : first + "#branch";
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

namespace jobdata = vknlib::jobdata;
using TClock = std::chrono::steady_clock;

constexpr auto kPumpPause = std::chrono::milliseconds(20);
constexpr auto kStatusInterval = std::chrono::milliseconds(200);
constexpr auto kReportInterval = std::chrono::milliseconds(100);
constexpr std::size_t kMaxLogReport = 256 * 1024;

// Holds the process's ngspice for one run and gives it back however the run ends.
class TEngineLease {
public:
    TEngineLease() = default;
    TEngineLease(const TEngineLease&) = delete;
    TEngineLease& operator=(const TEngineLease&) = delete;
    ~TEngineLease() { Release(); }
    // Null with a reason when the engine cannot be had.
    TNgspice* Acquire(std::string& error) {
        if (!mpEngine && TNgspice::gShared().Acquire(error)) mpEngine = &TNgspice::gShared();
        return mpEngine;
    }
    void Release() {
        if (mpEngine) mpEngine->Release();
        mpEngine = nullptr;
    }

private:
    TNgspice* mpEngine = nullptr;
};

// "quit" and "exit" end the control block here: passed on, they would unload ngspice.
bool IsQuit(const std::string& command) {
    std::string word = command.substr(0, command.find_first_of(" \t"));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "quit" || word == "exit";
}

// Replaces bytes that are not UTF-8 with "?": reports are JSON, which is UTF-8.
std::string Utf8Safe(const std::string& text) {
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
        : mOptions(options), mHost(host), mErr(err) {}

    int Run();
    void SetText(const std::string& key, const std::string& value) override {
        mPending.set(key, Utf8Safe(value));
    }

private:
    int Simulate();
    int CheckElectromigration();
    void LogLine(const std::string& line);
    void CloseLog();
    // Notes the first failed write of the output log.
    void CheckLog();
    void FlushReports(bool force);
    int AskStatus();
    bool HonourStatus(TNgspice* engine);
    bool Wait(int milliseconds);
    enum class TeBackground { kEnded, kStopped, kNotStarted };
    // Runs one control command on ngspice's background thread, reporting and honouring status
    // answers until it ends.
    TeBackground RunInBackground(TNgspice& engine, const std::string& command);
    void Pump(TNgspice& engine);
    // False when the run was stopped meanwhile.
    bool PrintOutputRequests(TNgspice& engine);
    int Fail(const std::string& text);
    // ngspice's error lines, the first few, as one text.
    std::string ErrorText() const {
        std::string text;
        for (std::size_t i = 0; i < mErrors.size() && i < 10; ++i)
            text += (i ? "\n" : "") + mErrors[i];
        return text;
    }
    int Stopped();
    int Finish(int exitCode);
    // Stages are few and each is worth seeing: they go out at once.
    void SetStage(const std::string& stage) {
        msStage = stage;
        SetText("Stage", stage);
        FlushReports(true);
    }

    const TSimulatorOptions& mOptions;
    const TRunHost& mHost;
    std::ostream& mErr;
    TJobDataClient mClient;
    // Before the engine, which lets go of them when it is given back.
    std::unique_ptr<TResultColumns> mpColumns;
    TEngineLease mEngine;
    TNetlist mNetlist;
    std::string msNetlist;
    std::string msLogPath;
    std::ofstream mLog;
    std::string msWriteError; // the first write of the output log that failed
    Poco::JSON::Object mPending;
    std::string msPendingLog;
    std::string msStage;
    TClock::time_point mLastReport{};
    TClock::time_point mLastStatus{};
    std::vector<std::string> mErrors;
    bool mbExited = false;
    bool mbNodesReported = false;
    bool mbStatusWarned = false;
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
    msLogPath = OutputLogFor(mOptions, msNetlist);
    if (!mOptions.msDatabase.empty()) std::filesystem::create_directories(mOptions.msDatabase, ec);
    mLog.open(msLogPath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!mLog) {
        const std::string reason = "Cannot write the output log \"" + msLogPath + "\": " + std::strerror(errno);
        mErr << reason << '\n';
        return Finish(Fail(reason));
    }
    return Simulate();
}

int TSimulation::Simulate() {
    LogLine("Varkon stand-in simulator over ngspice-" + TNgspice::gGetVersion());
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
    FlushReports(true);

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
    if (!mNetlist.Read(msNetlist, error)) return Finish(Fail(error));
    // The header files' settings and extra lines come first, as if written under the title, in
    // the order the headers were given.
    std::vector<std::string> headerLines;
    std::vector<std::string> headers = mOptions.mEarlierHeaderFiles;
    if (!mOptions.msHeaderFile.empty()) headers.push_back(mOptions.msHeaderFile);
    for (const std::string& given : headers) {
        std::error_code ec;
        const std::string header = std::filesystem::absolute(given, ec).string();
        if (!std::filesystem::is_regular_file(header, ec))
            return Finish(Fail("The header file \"" + header + "\" does not exist"));
        if (header.find_first_of("\"'") == std::string::npos) {
            headerLines.push_back(".include \"" + header + "\"");
        } else {
            // The engine ends an include's file name at either quote, so such a header's lines
            // go in as they are.
            std::ifstream in(header, std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                headerLines.push_back(line);
            }
            if (in.bad()) return Finish(Fail("The header file \"" + header + "\" cannot be read"));
        }
    }
    mNetlist.mLines.insert(mNetlist.mLines.begin() + 1, headerLines.begin(), headerLines.end());

    if (mOptions.mbEmChecker) return Finish(CheckElectromigration());

    const std::string crash = mNetlist.Steering("crash");
    if (crash == "1" || crash == "segv") {
        LogLine("The netlist asks the simulator to crash");
        CloseLog();
        if (crash == "segv") {
            // A fault of the simulator's own code: no handler (not even a sanitizer's), no
            // report, no end signal, and no core file left in the netlist's folder. In the
            // library form it ends the program.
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
    FlushReports(true);

    if (!HonourStatus(nullptr)) return Finish(Stopped());
    if (!Wait(ParseInt(mNetlist.Steering("delay", "0"), 0))) return Finish(Stopped());

    TNgspice* engine = mEngine.Acquire(error);
    if (!engine) return Finish(Fail("Cannot start the simulation engine: " + error));
    SetStage("Loading circuit");
    const bool loaded = engine->LoadCircuit(mNetlist.mLines);
    Pump(*engine);
    if (!mErrors.empty()) return Finish(Fail(ErrorText()));
    if (!loaded || mbExited) return Finish(Fail("The simulation engine cannot read the netlist"));

    mpColumns = gMakeResultColumns(mNetlist, mOptions);
    engine->SetDataSink(mpColumns.get());
    SetStage(StageOf(mNetlist.msFirstAnalysis));
    FlushReports(true);
    // The control commands run where halting reaches them; the netlist's own analyses run when
    // no command ran one. A control block that ngspice met while reading the circuit (one in an
    // included file) ran there, and what it analysed is not analysed again.
    std::vector<std::string> commands;
    for (const std::string& command : mNetlist.mControl) {
        if (IsQuit(command)) break;
        commands.push_back(command);
    }
    // Every analysis announces its vectors; a plot other than the constants is one's result.
    const auto analysed = [&] {
        const std::string plot = engine->GetCurrentPlot();
        return mbNodesReported || (!plot.empty() && plot != "const");
    };
    TeBackground result = TeBackground::kEnded;
    for (std::size_t i = 0; i < commands.size() && result == TeBackground::kEnded; ++i)
        result = RunInBackground(*engine, commands[i]);
    if (result == TeBackground::kEnded && !analysed()) {
        // The netlist's own analyses keep what ngspice's batch mode keeps of them, not every
        // vector of the circuit for the whole run.
        std::vector<std::string> vectors;
        if (mNetlist.GetOutputVectors(vectors)) {
            std::string save = "save";
            for (const std::string& vector : vectors)
                save += " " + vector;
            result = RunInBackground(*engine, save);
        }
        if (result == TeBackground::kEnded) result = RunInBackground(*engine, "run");
    }
    if (result == TeBackground::kStopped) return Finish(Stopped());
    if (result == TeBackground::kNotStarted)
        return Finish(Fail(mErrors.empty() ? std::string("The simulation engine did not start")
                                           : ErrorText()));
    if (!mErrors.empty()) return Finish(Fail(ErrorText()));
    if (mbExited) return Finish(Fail("The simulation engine ended the run"));
    if (!analysed()) return Finish(Fail("The netlist ran no analysis"));
    // The analyses are over: what is printed below runs on this thread.
    engine->SetDataSink(nullptr);

    if (mNetlist.msFirstAnalysis == "op") {
        engine->PrintAllVectors();
        Pump(*engine);
    }
    if (!PrintOutputRequests(*engine)) return Finish(Stopped());
    const std::string failure = mNetlist.Steering("fail");
    if (!failure.empty()) return Finish(Fail(failure));

    LogLine("Simulation completed: " + Now());
    CloseLog();
    if (!msWriteError.empty()) return Finish(Fail(msWriteError));
    if (!gWriteResultFiles(mNetlist, mOptions, msLogPath, *engine, mpColumns.get(), error))
        return Finish(Fail(error));
    if (mHost.mAfterSimulation && !mHost.mAfterSimulation(msNetlist, msLogPath, *this, error))
        return Finish(Fail(error));
    mPending.set("PercentComplete", 100.0);
    if (ParseInt(
            mNetlist.Steering("viewer", IsWaveformAnalysis(mNetlist.msFirstAnalysis) ? "1" : "0"),
            0) != 0)
        mPending.set("StartWaveformViewer", true);
    SetStage("Simulation completed");

    if (mNetlist.Steering("hang") == "1") {
        // Stands for a simulator that stopped responding: no report, no signal, no end. The
        // library form cannot be killed, so it still ends when told to stop.
        mEngine.Release();
        for (;;) {
            std::this_thread::sleep_for(kStatusInterval);
            if (mHost.mbInProcess && mClient.Status() == jobdata::kStop) return Finish(Stopped());
        }
    }
    return Finish(ParseInt(mNetlist.Steering("exit", "0"), 0));
}

int TSimulation::CheckElectromigration() {
    SetStage("Electro-migration check");
    if (mNetlist.msEmCheck.empty()) return Fail("The netlist has no .EMcheck line");
    // The input "<title>_EM.sp" lies beside the data "<title>.db" of the run it checks.
    std::string title = gTitleOf(msNetlist);
    if (title.size() > 3 && title.compare(title.size() - 3, 3, "_EM") == 0) title.resize(title.size() - 3);
    const std::string data = gFolderOf(msNetlist) + "/" + title + ".db";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(data, ec))
        return Fail("The electro-migration data \"" + data + "\" does not exist; run the circuit with \".options EMsetup\" first");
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

void TSimulation::LogLine(const std::string& line) {
    if (mLog.is_open()) mLog << line << '\n';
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
        mPending.set("JobId", static_cast<Poco::UInt64>(mOptions.mnJobId));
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
    if (status < 0) {
        if (!mbStatusWarned) {
            mbStatusWarned = true;
            LogLine("Warning: the job-data server did not answer: " + mClient.GetLastError());
        }
        return jobdata::kRun;
    }
    return status;
}

bool TSimulation::HonourStatus(TNgspice* engine) {
    int status = AskStatus();
    if (status == jobdata::kPause) {
        const bool halted = engine && engine->IsRunning();
        if (halted) engine->Halt();
        const std::string stage = msStage;
        SetStage("Paused");
        LogLine("Simulation paused");
        FlushReports(true);
        do {
            std::this_thread::sleep_for(kStatusInterval);
            if (engine) Pump(*engine);
            status = AskStatus();
        } while (status == jobdata::kPause);
        if (status == jobdata::kStop) return false;
        LogLine("Simulation resumed");
        SetStage(stage);
        FlushReports(true);
        if (halted) engine->Resume();
    }
    return status != jobdata::kStop;
}

TSimulation::TeBackground TSimulation::RunInBackground(TNgspice& engine,
                                                       const std::string& command) {
    if (!engine.RunInBackground(command)) {
        Pump(engine);
        return TeBackground::kNotStarted;
    }
    for (;;) {
        const bool ended = engine.WaitUntilEnded(kPumpPause);
        Pump(engine);
        if (ended) return TeBackground::kEnded;
        if (TClock::now() - mLastStatus >= kStatusInterval && !HonourStatus(&engine))
            return TeBackground::kStopped;
    }
}

bool TSimulation::PrintOutputRequests(TNgspice& engine) {
    // As ngspice's batch mode: Fourier analyses first, then tables and plots in the netlist's
    // order, each from the latest plot of its analysis.
    std::vector<std::string> requests;
    for (const std::string& line : mNetlist.mOutputRequests)
        if (line.compare(0, 5, ".four") == 0) requests.push_back(line);
    for (const std::string& line : mNetlist.mOutputRequests)
        if (line.compare(0, 5, ".four") != 0) requests.push_back(line);
    const std::string current = engine.GetCurrentPlot();
    const std::vector<std::string> plots = engine.GetPlots();
    for (const std::string& request : requests) {
        std::istringstream words(request);
        std::string keyword, analysis;
        words >> keyword >> analysis;
        std::string rest;
        std::getline(words, rest);
        // As ngspice reads these lines in its batch mode: in a table or a plot a voltage between
        // two nodes becomes a difference, a current its branch vector; a Fourier analysis takes
        // them as written.
        if (keyword != ".four") rest = RewriteAccessors(RewriteAccessors(rest, 'v'), 'i');
        std::string command;
        if (keyword == ".four") {
            command = "fourier " + analysis + rest;
            analysis = "tran";
        } else {
            command = (keyword == ".print" ? "print col" : "asciiplot") + rest;
        }
        const auto plot = std::find_if(plots.begin(), plots.end(), [&](const std::string& name) {
            return !analysis.empty() && name.compare(0, analysis.size(), analysis) == 0;
        });
        if (plot == plots.end()) {
            LogLine("Warning: no " + analysis + " analysis for \"" + request + "\"");
            continue;
        }
        // Short commands: on this thread, as ngspice's batch mode prints them, without a
        // background thread each.
        engine.Execute("setplot " + *plot);
        engine.Execute(command);
        Pump(engine);
        if (!HonourStatus(&engine)) return false;
    }
    if (!requests.empty() && !current.empty()) engine.Execute("setplot " + current);
    return true;
}

bool TSimulation::Wait(int milliseconds) {
    const auto end = TClock::now() + std::chrono::milliseconds(milliseconds);
    while (TClock::now() < end) {
        std::this_thread::sleep_for(
            std::min<TClock::duration>(kStatusInterval, end - TClock::now()));
        if (!HonourStatus(nullptr)) return false;
    }
    return true;
}

void TSimulation::Pump(TNgspice& engine) {
    TNgspice::TEvents events = engine.TakeEvents();
    for (const std::string& line : events.mOutput) {
        // ngspice's note of where a long transient has got to is progress, which its status
        // texts report already ("tran: 45.2%"), not a log line.
        if (const std::size_t at = line.find_first_not_of(' ');
            at != std::string::npos && line.compare(at, 15, "Reference value") == 0)
            continue;
        LogLine(line);
        double temperature = 0;
        if (ParseTemperature(line, temperature) && temperature != mdTemperature) {
            mdTemperature = temperature;
            mPending.set("Temperature", temperature);
        }
    }
    for (const std::string& status : events.mStatus) {
        double percent = 0;
        if (ParsePercent(status, percent)) {
            mPending.set("PercentComplete", percent);
            SetText("Progress", status);
        }
    }
    if (events.mnNodeCount >= 0 && !mbNodesReported) {
        mbNodesReported = true;
        mPending.set("NodeCount", events.mnNodeCount);
    }
    mErrors.insert(mErrors.end(), events.mErrors.begin(), events.mErrors.end());
    mbExited = mbExited || events.mbExited;
    FlushReports(false);
}

int TSimulation::Fail(const std::string& text) {
    LogLine("Error: " + text);
    LogLine("Simulation failed: " + Now());
    // The status view shows the failure, not the stage the run failed in.
    SetText("Progress", "");
    SetStage("Simulation failed");
    if (!mClient.Message(Utf8Safe(text)) && mLog.is_open())
        mLog << "Warning: the failure did not reach the job-data server: " << mClient.GetLastError()
             << '\n';
    const int code = ParseInt(mNetlist.Steering("exit", "0"), 0);
    return code != 0 ? code : kExitFailed;
}

int TSimulation::Stopped() {
    LogLine("Simulation stopped on request: " + Now());
    SetStage("Simulation stopped");
    FlushReports(true);
    return kExitStopped;
}

int TSimulation::Finish(int exitCode) {
    FlushReports(true);
    CloseLog();
    mEngine.Release();
    mClient.SignalEnd(jobdata::kRunEnded);
    return exitCode;
}

} // namespace

void gPrintVersion(std::ostream& out) {
    out << "Varkon command-line simulator (stand-in over ngspice)\n"
        << "Version 2019.2.0\n"
        << "Product Release 2019.2.0 ngspice-" << TNgspice::gGetVersion() << '\n';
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
    if (options.mbInitialize || options.mbRemote) {
        err << (options.mbInitialize ? "--initialize" : "-remote") << " is not available here\n";
        return kExitUsage;
    }
    if (options.mbArchive) return gPackNetlist(options, err);
    return gRunSimulation(options, host, err);
}

void gCleanupSimulator() {
    TNgspice::gShared().Release();
}

} // namespace standin
