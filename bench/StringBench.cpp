// The key order against std::less on std::string, and UTF-8 <-> UTF-16 conversion against a
// plain loop over std::string / std::u16string.
#include "RatioReporter.h"
#include "foundation/CStringU.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kKeys = 1000000;
constexpr std::size_t kTextBytes = 100u << 20;
constexpr int kRepetitions = 9;

std::vector<std::string> MakeKeys() {
    // The fixed seed gives every run the same keys, so both sort benchmarks and their repetitions
    // sort identical input.
    std::mt19937 rng(42);
    const char* parts[] = {"net", "V(out", "R", "C", "x1.m", "\xC3\xA9", "node_", "I(vdd"};
    std::vector<std::string> keys;
    keys.reserve(kKeys);
    for (std::size_t i = 0; i < kKeys; ++i) {
        // A key is one of the eight parts followed by a number below 100000, and in about one draw
        // in three a second part; for example "R" and 512 give "R512".
        std::string k = parts[rng() % 8];
        k += std::to_string(rng() % 100000);
        if (rng() % 3 == 0) k += parts[rng() % 8];
        keys.push_back(std::move(k));
    }
    return keys;
}

const std::vector<std::string>& Keys() {
    // Built on the first call and then shared, so both sort benchmarks use the same keys and
    // building them falls outside every timed region.
    static const std::vector<std::string> keys = MakeKeys();
    return keys;
}

void BM_SortKeys_CStringU(benchmark::State& state) {
    std::vector<CStringU> source;
    source.reserve(kKeys);
    for (const auto& k : Keys()) source.push_back(CStringU(k.c_str(), StringEncodingUtf8IfNeeded));
    for (auto _ : state) {
        // Each pass sorts a fresh copy, because sorting in place would hand the next pass an
        // already sorted vector. The copy itself is kept out of the timing.
        state.PauseTiming();
        std::vector<CStringU> v = source;
        state.ResumeTiming();
        // With no comparator given, std::sort uses CStringU's own ordering, the key order under
        // test.
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_SortKeys_CStringU)->Unit(benchmark::kMillisecond);

void BM_SortKeys_StdString(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> v = Keys();
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), std::less<std::string>());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_SortKeys_StdString)->Unit(benchmark::kMillisecond);

// Mixed text: mostly ASCII with two- and three-byte characters, as netlists with comments.
const std::string& MixedText() {
    static const std::string text = [] {
        std::string s;
        // The loop stops only once the size reaches kTextBytes, so the last piece can run past it.
        // The longest piece is 26 bytes, so the 64 spare bytes avoid a reallocation.
        s.reserve(kTextBytes + 64);
        const char* pieces[] = {"R1 in out 1k ; Widerstand ", "\xC3\xA9t\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC ",
                                "V1 vdd 0 DC 3.3\n", "* \xE2\x82\xAC cost\n"};
        std::mt19937 rng(1);
        s += "x";
        while (s.size() < kTextBytes) s += pieces[rng() % 5];
        return s;
    }();
    return text;
}

void BM_Utf8RoundTrip_CStringU(benchmark::State& state) {
    // The conversion into CStringU happens once, before the timed loop.
    const CStringU source(MixedText().c_str(), StringEncodingUtf8);
    for (auto _ : state) {
        const CStringW wide = source.ToUtf16();
        CStringU back;
        back.FromUtf16(wide.GetString(), static_cast<std::size_t>(wide.GetLength()));
        benchmark::DoNotOptimize(back.GetString());
    }
    // Bytes processed is iterations × the UTF-8 size, so the reported rate counts source bytes per
    // round trip.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MixedText().size()));
}
BENCHMARK(BM_Utf8RoundTrip_CStringU)->Unit(benchmark::kMillisecond);

// The reference: a straightforward decoder and encoder over the standard strings.
void BM_Utf8RoundTrip_StdLoop(benchmark::State& state) {
    const std::string& source = MixedText();
    for (auto _ : state) {
        std::u16string wide;
        wide.reserve(source.size());
        for (std::size_t i = 0; i < source.size();) {
            const unsigned char b = static_cast<unsigned char>(source[i]);
            // The lead byte picks the length: below 0x80 is one byte, below 0xE0 two, and anything
            // else three, with the low bits of each continuation byte joined in.
            if (b < 0x80) {
                wide.push_back(b);
                i += 1;
            } else if (b < 0xE0) {
                wide.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (source[i + 1] & 0x3F)));
                i += 2;
            } else {
                wide.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((source[i + 1] & 0x3F) << 6) |
                                                     (source[i + 2] & 0x3F)));
                i += 3;
            }
        }
        std::string back;
        back.reserve(source.size());
        for (char16_t u : wide) {
            // The encoder picks the length from the code unit's value. For example, 0x7FF is below
            // 0x800 and becomes the two bytes 0xDF 0xBF.
            if (u < 0x80) {
                back.push_back(static_cast<char>(u));
            } else if (u < 0x800) {
                back.push_back(static_cast<char>(0xC0 | (u >> 6)));
                back.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            } else {
                back.push_back(static_cast<char>(0xE0 | (u >> 12)));
                back.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
                back.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            }
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Utf8RoundTrip_StdLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Each CStringU benchmark is paired with its standard reference under the same limit of 1.5,
    // and kRepetitions is handed to the ratio runner.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_SortKeys_CStringU", "BM_SortKeys_StdString", 1.5},
                                 {"BM_Utf8RoundTrip_CStringU", "BM_Utf8RoundTrip_StdLoop", 1.5}},
                                kRepetitions);
}
