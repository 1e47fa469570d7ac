// Encrypting a 50 MB netlist made of protected blocks (parse, AES-256 with chaining, armour,
// writing the netlist text) against OpenSSL's AES-256-ECB over the same bytes.
#include "ProtectedNetlist.h"
#include "RatioReporter.h"
#include "protection/ProtectedText.h"
#include "protection/TAesCipher.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// 52428800 bytes; the generator appends block ends and plain lines after reaching it, so the text
// is a little longer.
constexpr std::size_t kNetlistBytes = 50u << 20;
constexpr int kRepetitions = 9;

const std::string& Netlist() {
    // Seed 17 makes the same text on every run, built once on first use.
    static const std::string text = bench::gMakeProtectedNetlist(kNetlistBytes, 17);
    return text;
}

// Finds the blocks and encrypts each that needs it into its armour.
std::vector<TProtectedSegment> EncryptNetlist(const CString& netlist) {
    // Segments of any other kind pass through unchanged.
    std::vector<TProtectedSegment> segments = ParseProtectedText(netlist);
    for (TProtectedSegment& s : segments) {
        if (s.mnKind != SegmentToEncrypt) continue;
        // A segment without its own key is encrypted with the fixed fallback key "UserPassword";
        // the key is then emptied, so the returned segments carry the encrypted text without the
        // key.
        s.msText = EncryptText(s.msText, s.msKey.IsEmpty() ? CString("UserPassword") : s.msKey);
        s.msKey.Empty();
    }
    return segments;
}

void BM_EncryptNetlist_Protection(benchmark::State& state) {
    // Converted once outside the loop, so the conversion is not timed; each iteration parses and
    // encrypts the whole text anew.
    const CString netlist(Netlist().data(), static_cast<int>(Netlist().size()));
    for (auto _ : state) {
        const std::vector<TProtectedSegment> segments = EncryptNetlist(netlist);
        benchmark::DoNotOptimize(segments.data());
    }
    // Bytes processed count the whole netlist per iteration on every side, so the reported
    // throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Netlist().size()));
}
BENCHMARK(BM_EncryptNetlist_Protection)->Unit(benchmark::kMillisecond);

// The same, then the encrypted netlist joined into the one text that is written.
void BM_EncryptAndJoinNetlist_Protection(benchmark::State& state) {
    const CString netlist(Netlist().data(), static_cast<int>(Netlist().size()));
    for (auto _ : state) {
        const std::vector<TProtectedSegment> segments = EncryptNetlist(netlist);
        CString written;
        if (!JoinProtectedSegments(segments, written)) state.SkipWithError("join failed");
        benchmark::DoNotOptimize(written.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Netlist().size()));
}
BENCHMARK(BM_EncryptAndJoinNetlist_Protection)->Unit(benchmark::kMillisecond);

void BM_EncryptNetlist_OpenSslEcb(benchmark::State& state) {
    const std::string& netlist = Netlist();
    unsigned char key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i * 7);
    // With padding off, ECB needs whole 16-byte blocks, so the length is rounded down: a text of
    // 52428830 bytes encrypts 52428816 and leaves 14 out.
    const int length = static_cast<int>(netlist.size() / 16 * 16);
    for (auto _ : state) {
        // The 16 spare bytes give room for a final block; the buffer and the cipher context are
        // made inside the loop, so their setup is timed too.
        std::vector<unsigned char> out(static_cast<std::size_t>(length) + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n,
                          reinterpret_cast<const unsigned char*>(netlist.data()), length);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * netlist.size()));
}
BENCHMARK(BM_EncryptNetlist_OpenSslEcb)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_EncryptNetlist_Protection", "BM_EncryptNetlist_OpenSslEcb", 4.0},
         {"BM_EncryptAndJoinNetlist_Protection", "BM_EncryptNetlist_OpenSslEcb", 4.0}},
        kRepetitions);
}
