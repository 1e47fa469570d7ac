// Reports from one simulator client through the job-data server into a put callback that parses
// each with Poco's JSON parser, against parsing the same reports with the parser alone. Target:
// the server path takes at most twice the parser's time (at least half its rate).
//
// The client sends what it has gathered together, as the simulator does (a request carries up to
// 256 reports, each still one callback); one report per request is measured beside it for
// comparison, without a target: there the loopback round trip, not the server, sets the pace.
#include "RatioReporter.h"
#include "platform/vknlib/JobMgrServer.h"
#include "standins/simulator/core/JobDataClient.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBatch = 1000;

// Reports as a simulator sends them during a transient analysis: progress with a few log lines.
const std::vector<std::string>& Reports() {
    static const std::vector<std::string> reports = [] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < kBatch; ++i) {
            const double percent = 100.0 * static_cast<double>(i) / kBatch;
            out.push_back("{\"JobId\":12,\"PercentComplete\":" + std::to_string(percent) +
                          ",\"Progress\":\"tran: " + std::to_string(percent) +
                          "%\",\"Stage\":\"Transient analysis\",\"LogMessage\":\"step " +
                          std::to_string(i) + " accepted at t = " + std::to_string(i * 1e-8) +
                          "\\nDoing analysis at TEMP = 27.000000 and TNOM = 27.000000\\n\"}");
        }
        return out;
    }();
    return reports;
}

std::size_t Parse(const std::string& text) {
    Poco::JSON::Parser parser;
    const auto object = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    return object->size();
}

void ReportsThroughServer(benchmark::State& state, bool together) {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t parsed = 0;
    std::size_t sent = 0;
    std::unique_ptr<vknlib::TJobMgrServer> server(vknlib::TJobMgrServer::gConstruct(
        nullptr,
        [&](const CStringU& report) {
            const std::size_t keys = Parse(std::string(report.GetText(), report.GetByteCount()));
            benchmark::DoNotOptimize(keys);
            std::lock_guard<std::mutex> guard(lock);
            if (++parsed == sent) changed.notify_all();
        },
        [](std::uint64_t) { return 1; }, nullptr, nullptr));
    standin::TJobDataClient client;
    std::string error;
    if (!client.Open(server->GetUri().GetText(), 12, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            sent += kBatch;
        }
        if (together)
            client.Report(Reports());
        else
            for (const std::string& report : Reports())
                client.Report(report);
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return parsed >= sent; });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}
void BM_ReportsThroughServer(benchmark::State& state) {
    ReportsThroughServer(state, true);
}
BENCHMARK(BM_ReportsThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportsThroughServerOneByOne(benchmark::State& state) {
    ReportsThroughServer(state, false);
}
BENCHMARK(BM_ReportsThroughServerOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportsParsedAlone(benchmark::State& state) {
    std::size_t parsed = 0;
    for (auto _ : state) {
        for (const std::string& report : Reports())
            benchmark::DoNotOptimize(Parse(report));
        parsed += kBatch;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
}
BENCHMARK(BM_ReportsParsedAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_ReportsThroughServer/real_time", "BM_ReportsParsedAlone/real_time", 2.0}});
}
