/*
 * Opens the protected blocks of a netlist's lines and then hides their text in what a run prints.
 * Decrypt classifies each line by the .PROTECT grammar and rebuilds the lines with every block as
 * ".prot", its plain lines and ".unprot". An armoured block is read as hexadecimal, its chaining
 * undone, decrypted with AES-256 from a libcrypto loaded at run time, and checked. The plain lines
 * of encrypted blocks then go to Remember, which indexes their statements and element names and
 * builds a bit filter. Mask uses that index on each output line, so Decrypt must succeed before
 * Mask hides anything.
 */
#include "standins/simulator/core/ProtectedNetlist.h"

#include "protection/KeyPattern.h"

#include <openssl/evp.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace standin {

namespace {

// The AES block size; the first decrypted block is the check block, not text.
constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// One mebibyte per decrypt call, a multiple of the block size, so each piece is whole blocks and
// its size fits in an int.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// The first armour line holds 64 or 72 digits; no netlist statement is one word this long.
constexpr std::size_t kShortestArmourWord = 32;

// The message does not quote the offending line, since it may hold a password.
const char kBadOption[] = "invalid option or local password on the .PROTECT line; the syntax is "
                          ".PROT[ECT] [[PASSWORD=]xxxx], a password of letters, digits and \"_\"";

// OpenSSL's cipher, taken from its library only when a netlist has a protected block: a run
// without one does not pay for loading it.
struct TCipherLibrary {
    // Filled by dlsym; gGet returns null unless all six are set.
    decltype(&EVP_CIPHER_CTX_new) mpNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) mpFree = nullptr;
    decltype(&EVP_aes_256_ecb) mpAes256Ecb = nullptr;
    decltype(&EVP_DecryptInit_ex) mpInit = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) mpSetPadding = nullptr;
    decltype(&EVP_DecryptUpdate) mpUpdate = nullptr;

    // Null when the library or one of its functions is not there.
    static const TCipherLibrary* gGet() {
        // A function-local static, so the load runs once even under concurrent calls and a failed
        // load is not retried; the handle is not closed, so the pointers stay valid.
        static const TCipherLibrary library = [] {
            TCipherLibrary l;
            void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
            if (!handle) return l;
            l.mpNew = reinterpret_cast<decltype(l.mpNew)>(dlsym(handle, "EVP_CIPHER_CTX_new"));
            l.mpFree = reinterpret_cast<decltype(l.mpFree)>(dlsym(handle, "EVP_CIPHER_CTX_free"));
            l.mpAes256Ecb =
                reinterpret_cast<decltype(l.mpAes256Ecb)>(dlsym(handle, "EVP_aes_256_ecb"));
            l.mpInit = reinterpret_cast<decltype(l.mpInit)>(dlsym(handle, "EVP_DecryptInit_ex"));
            l.mpSetPadding = reinterpret_cast<decltype(l.mpSetPadding)>(
                dlsym(handle, "EVP_CIPHER_CTX_set_padding"));
            l.mpUpdate = reinterpret_cast<decltype(l.mpUpdate)>(dlsym(handle, "EVP_DecryptUpdate"));
            return l;
        }();
        const bool whole = library.mpNew && library.mpFree && library.mpAes256Ecb &&
                           library.mpInit && library.mpSetPadding && library.mpUpdate;
        return whole ? &library : nullptr;
    }
};

bool IsLineSpace(char c) {
    // A blank or one of the control characters tab through carriage return (9 to 13).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char ToLower(char c) {
    // ASCII only: other bytes pass unchanged, so the locale plays no part.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNumberStart(char c) {
    // A digit or sign, which Mask uses to skip the numbers of a run's output.
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsLineSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsLineSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whether `text` begins with the upper-case `word`, without regard to case.
bool StartsWith(std::string_view text, std::string_view word) {
    // Both sides go through ToLower, so the case of `word` does not matter either.
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ToLower(text[i]) != ToLower(word[i])) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// LineBadOption marks a .PROTECT line whose password is empty or holds a character outside
// letters, digits and "_".
enum TeLineKind { LineOrdinary, LineStart, LineEnd, LineBadOption };

// The block grammar the Encrypt command writes and reads: ".PROT" or ".PROTECT" alone or with a
// blank and a local password (as "KEY=", "PASSWORD=" or bare, blanks anywhere), or a word that
// begins with ".UNPROT".
TeLineKind Classify(std::string_view line) {
    std::string_view word = Trim(line);
    if (!StartsWith(word, ".PROT")) return StartsWith(word, ".UNPROT") ? LineEnd : LineOrdinary;
    // ".PROTECT" is tested first; otherwise removing five characters would leave "ECT" and make a
    // longer word. Example: ".protect key = ab_1" leaves " key = ab_1", its blanks go to give
    // "key=ab_1", "KEY=" goes, and "ab_1" passes, so LineStart; ".PROT KEY=" leaves nothing and is
    // LineBadOption.
    word.remove_prefix(StartsWith(word, ".PROTECT") ? 8 : 5);
    if (word.empty()) return LineStart;
    if (word[0] != ' ') return LineOrdinary; // a longer word, or a tab after the keyword
    std::string value;
    for (char c : word)
        if (c != ' ') value += c;
    std::string_view v = value;
    if (StartsWith(v, "KEY="))
        v.remove_prefix(4);
    else if (StartsWith(v, "PASSWORD="))
        v.remove_prefix(9);
    if (v.empty()) return LineBadOption;
    for (char c : v)
        if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return LineBadOption;
    return LineStart;
}

// A block is encrypted when its first line that holds anything is one word, long and mostly
// hexadecimal: armour that was damaged is reported as such instead of reaching ngspice.
bool LooksArmoured(const std::vector<std::string>& lines, std::size_t first, std::size_t end) {
    // Only the first line that is not blank decides. A 64-digit line counts (64 digits, 2 × 64 ≥
    // 64), while "R1 a b 1k" holds blanks and does not. At least half digits is enough, so a
    // damaged armour line still reaches ReadArmour and its error. A block of blank lines is kept
    // as plain text.
    for (std::size_t i = first; i < end; ++i) {
        const std::string_view word = Trim(lines[i]);
        if (word.empty()) continue;
        if (word.size() < kShortestArmourWord || word.find_first_of(" \t") != word.npos)
            return false;
        const std::size_t digits = static_cast<std::size_t>(
            std::count_if(word.begin(), word.end(), [](char c) { return HexValue(c) >= 0; }));
        return 2 * digits >= word.size();
    }
    return false;
}

std::string Printable(char c) {
    // Printable ASCII is quoted; any other byte is shown by its code, so a control or non-ASCII
    // byte stays readable in the message.
    if (c > ' ' && c < 0x7F) return std::string("\"") + c + "\"";
    char code[16];
    std::snprintf(code, sizeof code, "byte 0x%02X", static_cast<unsigned char>(c));
    return code;
}

// The bytes the hexadecimal lines of a block spell, white space between digits ignored.
bool ReadArmour(const std::vector<std::string>& lines, std::size_t first, std::size_t end,
                std::vector<std::uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    // Digits are counted across lines, so a byte's two digits may straddle a line break; `high`
    // holds the first digit until its partner comes.
    std::size_t digits = 0;
    int high = 0;
    for (std::size_t i = first; i < end; ++i) {
        for (char c : lines[i]) {
            if (IsLineSpace(c)) continue;
            const int value = HexValue(c);
            if (value < 0) {
                // `i + 1` is the line's number in the file, since `lines` holds the whole file.
                reason = "line " + std::to_string(i + 1) + " holds " + Printable(c) +
                         ", which is not a hexadecimal digit";
                return false;
            }
            if (digits++ % 2 == 0)
                high = value;
            else
                bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
        }
    }
    if (digits % 2 != 0) {
        reason = "it holds an odd number of hexadecimal digits (" + std::to_string(digits) + ")";
        return false;
    }
    // At least the check block and one block of text. Example: 64 digits make 32 bytes, two
    // blocks, and pass; 48 digits make 24 bytes and fail.
    if (bytes.size() < 2 * kBlockBytes || bytes.size() % kBlockBytes != 0) {
        reason = "it holds " + std::to_string(digits) +
                 " hexadecimal digits, where an encrypted block holds a multiple of 32 and at "
                 "least 64 (was it cut short?)";
        return false;
    }
    return true;
}

// The first byte is the least significant.
std::uint32_t LittleEndian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The text of an armoured block under the default password's key, checked against its check
// block and its terminating NUL.
bool DecryptArmour(const std::vector<std::uint8_t>& cipher, std::string& text,
                   std::string& reason) {
    // The empty password leaves the base pattern as the key.
    std::uint8_t key[kKeyBytes];
    // Each key byte is the one before plus kKeyPatternStep, wrapping modulo 256.
    std::uint8_t b = protection::kKeyPatternFirst;
    for (std::uint8_t& k : key) {
        k = b;
        b = static_cast<std::uint8_t>(b + protection::kKeyPatternStep);
    }
    // Each cipher block was XORed with the one before it after encryption.
    std::vector<std::uint8_t> plain(cipher.size());
    // The XOR uses the cipher block before, not its decrypted form. Example: byte 20 becomes
    // cipher[20] ^ cipher[4]; the first block is unchanged.
    for (std::size_t i = 0; i < cipher.size(); ++i)
        plain[i] = i < kBlockBytes ? cipher[i] : cipher[i] ^ cipher[i - kBlockBytes];
    // The library is loaded here, at the first encrypted block, not when the netlist is read.
    const TCipherLibrary* library = TCipherLibrary::gGet();
    if (!library) {
        reason = "the cipher is not available (libcrypto.so.3 cannot be loaded)";
        return false;
    }
    // The unique_ptr frees the context on every return below.
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(library->mpNew(),
                                                                             library->mpFree);
    // ECB with no IV, and padding off because the armour is whole blocks and the checks below test
    // the zero padding themselves.
    bool decrypted =
        context &&
        library->mpInit(context.get(), library->mpAes256Ecb(), nullptr, key, nullptr) == 1 &&
        library->mpSetPadding(context.get(), 0) == 1;
    // In pieces: the cipher counts bytes in an int.
    for (std::size_t at = 0; decrypted && at < plain.size(); at += kPieceBytes) {
        // Decrypted in place; with padding off every whole piece comes out at once, so `n` must
        // equal `size`.
        const int size = static_cast<int>(std::min(kPieceBytes, plain.size() - at));
        int n = 0;
        decrypted =
            library->mpUpdate(context.get(), plain.data() + at, &n, plain.data() + at, size) == 1 &&
            n == size;
    }
    if (!decrypted) {
        reason = "the cipher is not available";
        return false;
    }

    // The check block holds the check value in bytes 0 to 3, its negation modulo 2^32 in bytes 8
    // to 11, and zeros in 4 to 7 and 12 to 15. Example: check 5 needs 0xFFFFFFFB in bytes 8 to 11;
    // a wrong key yields bytes that rarely meet all of this.
    const std::uint32_t check = LittleEndian(plain.data());
    const bool zeros =
        std::all_of(plain.begin() + 4, plain.begin() + 8, [](auto x) { return x == 0; }) &&
        std::all_of(plain.begin() + 12, plain.begin() + 16, [](auto x) { return x == 0; });
    if (!zeros || LittleEndian(plain.data() + 8) != 0u - check) {
        reason = "its check block does not decrypt under the default password (was it encrypted "
                 "under another password?)";
        return false;
    }
    // XOR of the 32-bit little-endian words after the check block, NUL and padding included (zeros
    // add nothing). Example: bytes 16 and 17 of 0x61 and 0x62 give 0x61 ^ 0x6200 = 0x6261.
    std::uint32_t sum = 0;
    for (std::size_t i = kBlockBytes; i < plain.size(); ++i)
        sum ^= static_cast<std::uint32_t>(plain[i]) << (8 * (i % 4));
    if (sum != check) {
        reason = "its checksum does not match its text (were the hexadecimal lines changed?)";
        return false;
    }
    const auto data = plain.begin() + kBlockBytes;
    // The first NUL ends the text, so the text cannot hold a NUL.
    const auto nul = std::find(data, plain.end(), std::uint8_t{0});
    if (nul == plain.end()) {
        reason = "its text has no terminating NUL";
        return false;
    }
    // Zeros pad the text and its NUL to whole blocks, never a block more.
    if (plain.end() - nul > static_cast<std::ptrdiff_t>(kBlockBytes) ||
        !std::all_of(nul, plain.end(), [](auto x) { return x == 0; })) {
        reason = "bytes follow the NUL that ends its text";
        return false;
    }
    text.assign(data, nul);
    return true;
}

// Lines end at "\n", a carriage return before it dropped, as the netlist's own lines are read.
void AppendLines(std::string_view text, std::vector<std::string>& lines) {
    // Empty text adds no line, and a final "\n" adds no empty line. Example: "a\r\n\nb" gives "a",
    // "" and "b".
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (feed == text.npos) break;
        text.remove_prefix(feed + 1);
    }
}

// Words as ngspice may print a statement: blanks, brackets, commas, quotes and "=" separate them.
bool IsSeparator(char c) {
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '}':
    case ',':
    case '=':
    case '\'':
    case '"':
        return true;
    default:
        return IsLineSpace(c);
    }
}

// A half-open span [mnBegin, mnEnd) of a line.
struct TWord {
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
};

// Leaves `at` just after the word, so repeated calls walk the line; false when only separators
// remain.
bool NextWord(std::string_view line, std::size_t& at, TWord& word) {
    while (at < line.size() && IsSeparator(line[at]))
        ++at;
    if (at == line.size()) return false;
    word.mnBegin = at;
    while (at < line.size() && !IsSeparator(line[at]))
        ++at;
    word.mnEnd = at;
    return true;
}

// Bytes are lowered before mixing, so "R1" and "r1" hash alike; callers confirm a match with
// SameWord.
std::uint64_t HashWord(std::string_view word) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : word) {
        h ^= static_cast<unsigned char>(ToLower(c));
        h *= 0x100000001B3ull;
    }
    return h;
}

// The top 64 - `shift` bits of the product are the bit index: shift 54 gives ten bits, 0 to 1023.
std::uint64_t FilterBit(std::uint64_t hash, int shift) {
    return (hash * 0x9E3779B97F4A7C15ull) >> shift;
}

// Order matters, and a collision only costs a word comparison in StatementEnd.
std::uint64_t PairKey(std::uint64_t first, std::uint64_t second) {
    return first * 0x9E3779B97F4A7C15ull ^ (second + 0x632BE59BD9B4E019ull + (first << 6));
}

// `word` as written against a lower-case word.
bool SameWord(std::string_view word, std::string_view lower) {
    // `lower` must already be lower case; only `word` is lowered.
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ToLower(word[i]) != lower[i]) return false;
    return true;
}

std::string_view WordOf(std::string_view line, const TWord& w) {
    return line.substr(w.mnBegin, w.mnEnd - w.mnBegin);
}

// `spans` must be sorted and not overlap, as Mask adds them left to right; each span becomes kMask
// and the rest is copied.
std::string Replaced(std::string_view line, const std::vector<TWord>& spans) {
    std::string masked;
    std::size_t copied = 0;
    for (const TWord& span : spans) {
        masked.append(line.substr(copied, span.mnBegin - copied));
        masked.append(TProtectedNetlist::kMask);
        copied = span.mnEnd;
    }
    masked.append(line.substr(copied));
    return masked;
}

} // namespace

bool TProtectedNetlist::Decrypt(const std::string& path, std::vector<std::string>& lines,
                                std::string& error) {
    // All state is cleared first, so a failed call leaves nothing to mask.
    mFragments.clear();
    mByFirstWord.clear();
    mByFirstTwoWords.clear();
    mElements.clear();
    mFilter.clear();
    mbNumberStarts = false;
    const auto at = [&](std::size_t index) {
        return "Line " + std::to_string(index + 1) + " of \"" + path + "\": ";
    };
    std::vector<std::string> result;
    result.reserve(lines.size());
    std::vector<std::string> decrypted;
    bool inBlock = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines inside a block are classified too, so a bad password or a second .PROTECT there is
        // reported.
        const TeLineKind kind = Classify(lines[i]);
        if (kind == LineBadOption) {
            error = at(i) + kBadOption; // the line itself is not shown: it holds a password
            return false;
        }
        if (!inBlock) {
            if (kind == LineEnd) {
                error = at(i) + ".UNPROTECT without .PROTECT";
                return false;
            }
            if (kind == LineStart) {
                inBlock = true;
                start = i;
            } else {
                // The .PROTECT line is not copied, so its local password goes no further.
                result.push_back(lines[i]);
            }
            continue;
        }
        if (kind == LineStart) {
            error = at(i) + "Nested .PROTECT";
            return false;
        }
        // A block is handled only at its end line, with its lines start + 1 to i - 1.
        if (kind == LineOrdinary) continue;

        // Written in lower case whatever the file's spelling.
        result.emplace_back(".prot");
        if (LooksArmoured(lines, start + 1, i)) {
            std::vector<std::uint8_t> cipher;
            std::string text;
            std::string reason;
            if (!ReadArmour(lines, start + 1, i, cipher, reason) ||
                !DecryptArmour(cipher, text, reason)) {
                error = at(start) + "the protected block cannot be decrypted: " + reason;
                return false;
            }
            // Only encrypted blocks' lines reach `decrypted`; a plain block's text is left to show
            // in output.
            const std::size_t first = result.size();
            AppendLines(text, result);
            decrypted.insert(decrypted.end(), result.begin() + static_cast<std::ptrdiff_t>(first),
                             result.end());
        } else {
            result.insert(result.end(), lines.begin() + static_cast<std::ptrdiff_t>(start + 1),
                          lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
        result.emplace_back(".unprot");
        inBlock = false;
    }
    // An unfinished block is reported at its .PROTECT line.
    if (inBlock) {
        error = at(start) + ".PROTECT without .UNPROTECT";
        return false;
    }
    // `lines` changes only here, after every block has opened.
    Remember(decrypted);
    lines.swap(result);
    return true;
}

// Fragments are lists of lower-case words: a comment line alone, or a statement with its
// continuation lines.
void TProtectedNetlist::Remember(const std::vector<std::string>& plainLines) {
    const auto appendWords = [](std::string_view text, std::vector<std::string>& words) {
        std::size_t at = 0;
        TWord w;
        while (NextWord(text, at, w)) {
            std::string word(WordOf(text, w));
            std::transform(word.begin(), word.end(), word.begin(), ToLower);
            words.push_back(std::move(word));
        }
    };
    // ngspice joins a continuation line to the statement before it, across comment lines, and
    // quotes the whole.
    std::vector<std::string> statement;
    bool inControl = false;
    for (const std::string& line : plainLines) {
        std::string_view text = Trim(line);
        if (text.empty()) continue;
        // A comment line becomes its own fragment and leaves the open statement open.
        if (text[0] == '*') {
            std::vector<std::string> comment;
            appendWords(text, comment);
            AddFragment(std::move(comment));
            continue;
        }
        const bool continuation = text[0] == '+';
        if (continuation) {
            appendWords(text.substr(1), statement);
            continue;
        }
        // A new statement closes the one before; the clear leaves the moved-from vector empty.
        if (!statement.empty()) AddFragment(std::move(statement));
        statement.clear();
        appendWords(text, statement);
        // A line of separators alone gives no words.
        if (statement.empty()) continue;
        const std::string& first = statement.front();
        // The first word is lower case, so ".CONTROL" and ".ENDC" count too.
        if (first == ".control") inControl = true;
        if (first == ".endc") inControl = false;
        // Commands of a control block are no elements.
        if (!inControl && IsLetter(first[0])) {
            // Example: "R1 a b 1k" records "r1" under its hash, once however often it appears.
            std::vector<std::string>& names = mElements[HashWord(first)];
            if (std::find(names.begin(), names.end(), first) == names.end()) names.push_back(first);
        }
    }
    if (!statement.empty()) AddFragment(std::move(statement));
    // With no fragment the filter stays empty; Mask returns before reading it.
    if (mFragments.empty()) return;

    // Sixteen bits an entry: most words of a run's output (numbers) miss at the first look.
    std::size_t bits = 1024;
    mnFilterShift = 54;
    while (bits < 16 * (mByFirstWord.size() + mByFirstTwoWords.size() + mElements.size())) {
        bits *= 2;
        --mnFilterShift;
    }
    mFilter.assign(bits / 64, 0);
    const auto mark = [this](std::uint64_t hash) {
        const std::uint64_t bit = FilterBit(hash, mnFilterShift);
        mFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    // Both kinds of fragment are marked by their first word, the hash Mask tests before looking
    // them up.
    for (const std::vector<std::string>& words : mFragments)
        mark(HashWord(words[0]));
    for (const auto& names : mElements)
        mark(names.first);
}

// False means surely absent; true may be a false hit. Needs the filter Remember built.
bool TProtectedNetlist::MayStart(std::uint64_t hash) const {
    const std::uint64_t bit = FilterBit(hash, mnFilterShift);
    return (mFilter[bit / 64] >> (bit % 64)) & 1;
}

void TProtectedNetlist::AddFragment(std::vector<std::string> words) {
    // A statement without a letter ("*", "+") would hide the punctuation of every plot.
    const bool hasLetter = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return std::any_of(w.begin(), w.end(), IsLetter);
    });
    // This also drops an empty list, so `words[0]` below exists.
    if (!hasLetter) return;
    // Once any fragment begins with a digit or sign, Mask stops skipping number words.
    mbNumberStarts = mbNumberStarts || IsNumberStart(words[0][0]);
    const auto index = static_cast<std::uint32_t>(mFragments.size());
    if (words.size() == 1)
        mByFirstWord[HashWord(words[0])].push_back(index);
    else
        mByFirstTwoWords[PairKey(HashWord(words[0]), HashWord(words[1]))].push_back(index);
    mFragments.push_back(std::move(words));
}

bool TProtectedNetlist::IsElement(std::string_view word, bool first) const {
    // Subcircuit expansion renames element "R2" of instance "x1" to "r.x1.r2".
    const bool expanded = word.size() > 2 && word[1] == '.' && IsLetter(word[0]);
    if (!expanded && !first) return false;
    const std::string_view name = expanded ? word.substr(word.rfind('.') + 1) : word;
    const std::uint64_t hash = HashWord(name);
    if (!MayStart(hash)) return false;
    const auto elements = mElements.find(hash);
    if (elements == mElements.end()) return false;
    for (const std::string& element : elements->second)
        if (SameWord(name, element) && ToLower(word[0]) == element[0]) return true;
    return false;
}

// Returns the end of the longest fragment of two or more words starting at `begin`, else the first
// word's end if a one-word fragment matches, else 0.
std::size_t TProtectedNetlist::StatementEnd(std::string_view line, std::size_t begin,
                                            std::uint64_t pairKey, std::uint64_t firstHash) const {
    std::size_t end = 0;
    const auto pairs = mByFirstTwoWords.find(pairKey);
    if (pairs != mByFirstTwoWords.end()) {
        for (const std::uint32_t index : pairs->second) {
            std::size_t at = begin;
            TWord w;
            bool same = true;
            for (const std::string& expected : mFragments[index])
                if (!(same = NextWord(line, at, w) && SameWord(WordOf(line, w), expected))) break;
            if (same) end = std::max(end, w.mnEnd);
        }
    }
    if (end != 0) return end;
    const auto singles = mByFirstWord.find(firstHash);
    if (singles == mByFirstWord.end()) return 0;
    std::size_t at = begin;
    TWord w;
    // `begin` is a word's start, so this finds it.
    NextWord(line, at, w);
    for (const std::uint32_t index : singles->second)
        if (SameWord(WordOf(line, w), mFragments[index][0])) return w.mnEnd;
    return 0;
}

std::string TProtectedNetlist::Mask(std::string_view line) const {
    if (mFragments.empty()) return std::string(line);
    std::vector<TWord> spans;
    std::size_t at = 0;
    TWord word;
    for (bool first = true; NextWord(line, at, word); first = false) {
        const std::string_view text = WordOf(line, word);
        // Most of what a run prints is numbers, which begin no statement.
        if (!mbNumberStarts && IsNumberStart(text[0])) continue;
        // An element's name where ngspice starts to quote its statement: the rest of the line.
        if (IsElement(text, first)) {
            // The line holds a word, so `end - 1` is valid; trailing blanks stay outside the mask.
            std::size_t end = line.size();
            while (IsLineSpace(line[end - 1]))
                --end;
            spans.push_back({word.mnBegin, end});
            break;
        }
        const std::uint64_t hash = HashWord(text);
        if (!MayStart(hash)) continue;
        std::size_t afterNext = at;
        TWord next;
        const std::uint64_t pairKey =
            NextWord(line, afterNext, next) ? PairKey(hash, HashWord(WordOf(line, next))) : 0;
        const std::size_t end = StatementEnd(line, word.mnBegin, pairKey, hash);
        if (end != 0) {
            spans.push_back({word.mnBegin, end});
            // Resuming after the span keeps its words from being matched again.
            at = end;
        }
    }
    return Replaced(line, spans);
}

} // namespace standin
