// An engine for scheduler tests: a run starts unless the netlist names "nostart"; it remembers
// what it was asked and counts as running until the job is finalized or forgotten.
#pragma once

#include "simulation/TEngine.h"
#include "simulation/TSimStruct.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct TFakeQueueEngine : TEngine {
    TFakeQueueEngine() : TEngine("EngineExe") {}
    bool Run(TSimStruct* job) override {
        runs.push_back(job);
        if (onRun) onRun(job);
        if (std::string(job->msNetlist.GetString()).find("nostart") != std::string::npos) return false;
        running.insert(job);
        return true;
    }
    bool IsRunning() override { return !running.empty(); }
    void Kill(TSimStruct* job) override { kills.push_back(job); }
    void Finalize(TSimStruct* job) override {
        finalized.push_back(job);
        running.erase(job);
    }
    void ReportFailure(TSimStruct*, const CStringU&) override {}
    std::vector<TSimStruct*> runs, kills, finalized;
    std::set<TSimStruct*> running;
    std::function<void(TSimStruct*)> onRun;
};

} // namespace testsupport
