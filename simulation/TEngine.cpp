/*
 * Implements the engines' common failure report and the engine set's routing. Each call on the set
 * picks one engine from the job's engine type and forwards the call to it. ReportFailure logs
 * first, then writes the failure under the status lock only while the job's run is still open, and
 * finalizes after that lock is released. The set holds its three engines by shared pointer and
 * releases the remote one first.
 */
#include "TEngine.h"

#include "foundation/Format.h"
#include "platform/vknlib/ActivityLog.h"
#include "platform/win/StatusLock.h"
#include "simulation/TOutputPage.h"
#include "simulation/TSimStruct.h"

void TEngine::TLogDeleter::operator()(vknlib::TActivityLog* log) const {
    delete log;
}

TEngine::TEngine(const char* channel)
    : mpLog(vknlib::TActivityLog::gConstruct(CStringU(channel), nullptr)) {}

TEngine::~TEngine() = default;

void TEngine::ReportFailure(TSimStruct* job, const CStringU& message) {
    // A null job is ignored: nothing is logged, written or finalized.
    if (!job) return;
    if (mpLog)
        mpLog->LogError(gFormatU(CStringU("Simulation (%s) failed : %s"), job->msNetlist, message));
    {
        // A run whose end has been posted keeps the stage and output it ended with.
        std::lock_guard<win::TCriticalSection> status(gStatusLock());
        // A run already closed by PostCompletion returns here, so neither the job's output nor
        // Finalize is touched again.
        if (gGetOpenJobRun(job) == 0) return;
        WriteFailure(job, message);
    }
    // Called only after the status lock is released.
    Finalize(job);
}

void TEngine::WriteFailure(TSimStruct* job, const CStringU& message) {
    if (TOutputPage* page = job->mpOutputPage) {
        page->AppendOutput(gFormatU(CStringU("Error : %s\n"), message));
        page->SetStage(CStringU("Simulation failed"));
        page->SetProgressText(CStringU());
    }
}

TEngines::TEngines(std::shared_ptr<TEngine> inProcess, std::shared_ptr<TEngine> localProcess,
                   std::shared_ptr<TEngine> remote)
    : mpEngineDll(std::move(inProcess)), mpEngineExe(std::move(localProcess)),
      mpEngineRemote(std::move(remote)) {}

TEngines::~TEngines() {
    // Released in the reverse order of their creation.
    mpEngineRemote.reset();
    mpEngineExe.reset();
    mpEngineDll.reset();
}

std::shared_ptr<TEngine> TEngines::GetEngine(const TSimStruct* job) const {
    // A null job counts as type 0 and so gets the in-process engine; an unknown type such as 5
    // falls through to it as well.
    const std::uint32_t type = job ? static_cast<std::uint32_t>(job->meEngineType) : 0;
    if (type == EngineTypeRemote) return mpEngineRemote;
    if (type == EngineTypeLocalProcess) return mpEngineExe;
    return mpEngineDll;
}

bool TEngines::Run(TSimStruct* job) {
    const auto engine = GetEngine(job);
    // False when the chosen slot is empty or that engine's own Run refuses.
    return engine && engine->Run(job);
}

void TEngines::Kill(TSimStruct* job) {
    if (const auto engine = GetEngine(job)) engine->Kill(job);
}

void TEngines::Finalize(TSimStruct* job) {
    if (const auto engine = GetEngine(job)) engine->Finalize(job);
}

void TEngines::ReportFailure(TSimStruct* job, const CStringU& message) {
    if (const auto engine = GetEngine(job)) engine->ReportFailure(job, message);
}

bool TEngines::IsAnyRunning() const {
    // The list holds shared-pointer copies, so each engine stays alive while it is asked; empty
    // slots are skipped.
    for (const auto& engine : {mpEngineDll, mpEngineExe, mpEngineRemote})
        if (engine && engine->IsRunning()) return true;
    return false;
}
