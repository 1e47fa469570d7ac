/*
 * Reads and writes probe request files. A request is text of one line per field: name, context,
 * case flag, new-process flag, target keyword, type keyword and argument, followed by any number
 * of link items of five lines each. The constructor finds a file by number in the private temp
 * folder, reads it with ownership and size checks, decodes it by its byte-order mark, then splits
 * and parses it. WriteRequestFile serialises through Write with a UTF-8 mark and claims the first
 * free or stale number by exclusive creation. Parse must read the fields in the same order Write
 * emits them.
 */
#include "control/probe/Probe.h"

#include "foundation/PathFunctions.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A keyword's position in its table is the value it stands for. Keyword maps a value to text and
// FromKeyword maps text back, so reordering any table changes the file format.
constexpr const char* kTargetKeywords[] = {"targetunknown",   "targetlayout", "targetschematic",
                                           "targetwaveform",  "targetnotify", "targetmarsten",
                                           "targetvarkon"};
constexpr const char* kTypeKeywords[] = {
    "probeunknown",          "probedevice",           "probenet",
    "probeview",             "probewaveform",         "probeballoontip",
    "probeappversionrun",    "probelogevent",         "probesdl",
    "probedeviceforeground", "probenetforeground",    "probeport",
    "probeportforeground",   "proberuntcl",           "proberunsimulation",
    "probesimulationstatus", "probeopenaggregation",  "probewaveformoutputdir",
    "probelaunchtargetapp",  "probepromptlaunchtargetapp"};
constexpr const char* kLinkKeywords[] = {"filelink", "viewandhighlightdevicelink",
                                         "viewandhighlightnetlink", "ondreltracelink", "tcllink"};

constexpr char kEmptyName[] = "<empty name>";
constexpr char kEmptyContext[] = "<empty context>";
constexpr char kCase[] = "<case>";
constexpr char kNoCase[] = "<nocase>";
constexpr char kAllowNew[] = "<allownewprocess>";
constexpr char kDisallowNew[] = "<disallownewprocess>";
constexpr char kLinkItem[] = "linkitem";
constexpr off_t kMaxRequestSize = 1024 * 1024;

template <std::size_t N>
const char* Keyword(const char* const (&table)[N], std::uint32_t value) {
    // A value past the end of the table yields an empty string.
    return value < N ? table[value] : "";
}

template <std::size_t N>
std::uint32_t FromKeyword(const char* const (&table)[N], const std::u16string& token) {
    // The comparison is exact and case-sensitive, and each keyword byte is widened as-is. Unknown
    // text gives 0, the table's first entry.
    for (std::size_t i = 0; i < N; ++i)
        if (token == std::u16string(table[i], table[i] + std::char_traits<char>::length(table[i])))
            return static_cast<std::uint32_t>(i);
    return 0;
}

std::u16string U16(const char* text) {
    return CStringU(text).ToStdWString();
}

bool HasLineBreak(const CStringU& text) {
    return text.ToStdWString().find_first_of(u"\r\n") != std::u16string::npos;
}

std::string Utf8(const CStringU& text) {
    const CString bytes = text.ToUtf8();
    return std::string(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
}

// The request file's text: a byte-order mark decides the encoding, else the ANSI code page.
std::u16string Decode(const std::string& bytes) {
    auto wide = [](const std::string& b, bool bBig) {
        std::u16string out;
        // A trailing odd byte is dropped. For example, the little-endian bytes 0x41 0x00 give
        // 0x0041.
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(b[bBig ? i + 1 : i]);
            const auto hi = static_cast<unsigned char>(b[bBig ? i : i + 1]);
            out += static_cast<char16_t>(lo | (hi << 8));
        }
        return out;
    };
    // On input shorter than the mark, compare sees a shorter prefix and is nonzero, so short files
    // fall through to the ANSI branch.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return CStringU().FromUtf8(bytes.data() + 3, bytes.size() - 3).ToStdWString();
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return wide(bytes.substr(2), false);
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) return wide(bytes.substr(2), true);
    return CStringU().FromAnsi(bytes.data(), bytes.size()).ToStdWString();
}

// The tokens of a request text: its lines without CR, empty ones dropped.
std::vector<std::u16string> Tokens(const std::u16string& text) {
    std::vector<std::u16string> tokens;
    std::u16string current;
    for (char16_t c : text) {
        // A CR LF pair yields one break because empty tokens are dropped. Blank lines also vanish,
        // which is why Write stores an empty name or context as a placeholder rather than as an
        // empty line.
        if (c == u'\r' || c == u'\n') {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A write of zero bytes counts as failure so that the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HostPath(const CStringU& path) {
    return Utf8(path);
}

} // namespace

const char* gProbeTargetKeyword(std::uint32_t target) {
    return Keyword(kTargetKeywords, target);
}
const char* gProbeTypeKeyword(std::uint32_t kind) {
    return Keyword(kTypeKeywords, kind);
}
const char* gProbeLinkKeyword(std::uint32_t kind) {
    return Keyword(kLinkKeywords, kind);
}

TProbe::~TProbe() = default;

TProbe::TProbe(std::uint64_t number) : mnRequest(number) {
    const std::string path = HostPath(GetRequestFilePath(number));
    win::TOpenFileChecks checks;
    // The file must pass the ownership check and be at most 1,048,576 bytes; O_NOFOLLOW refuses a
    // symbolic link at the path.
    checks.bOwn = true;
    checks.maxSize = kMaxRequestSize;
    const int fd = win::gOpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW, 0, checks);
    if (fd < 0) return;
    std::string bytes;
    char buffer[8192];
    // The loop ends at end of file or on a read error, in which case the bytes read so far are
    // kept.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    const std::u16string text = Decode(bytes);
    // Returning here leaves mbLoaded unset for an empty file or one that fails to open.
    if (text.empty()) return;
    Parse(CStringU(text));
    mbLoaded = true;
}

bool TProbe::AddLinkItem(char16_t key, TeProbeLinkType kind, const CStringU& text1,
                         const CStringU& text2) {
    // A key is stored by Write as one line holding key & 0xFF, so a zero, CR, LF or non-ASCII key
    // would be lost or would split the record.
    if (key == 0 || key == u'\r' || key == u'\n' || key > 127) return false;
    // A repeated key replaces the earlier item.
    mLinkItems[key] = TProbeLinkItem{kind, text1, text2};
    return true;
}

void TProbe::SetArgumentText(const CStringU& text) {
    if (text.IsEmpty()) return;
    const CStringU path = gGetTempFileName(CStringU("TProbe"));
    // The old argument is cleared before any failure exit below, so a failed write leaves no
    // argument. Empty text returns above and keeps the old one.
    msArgument = CStringU();
    if (path.IsEmpty()) return;
    const auto host = win::gHostPath(path.ToStdWString());
    if (!host) return;
    const int fd = win::gOpenRegularFile(host->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) return;
    const bool bWritten = WriteAll(fd, Utf8(text));
    close(fd);
    // The argument becomes the host path of a temp file holding the text as UTF-8, not the text
    // itself.
    if (bWritten) msArgument = CStringU(*host);
}

CStringU TProbe::GetRequestFilePath(std::uint64_t number) {
    const auto folder = win::gPrivateTempFolder();
    if (!folder) return CStringU();
    // The path is built as folder + "/~tprobe" + number + ".tmp", so number 7 gives
    // ".../~tprobe7.tmp". With no private folder the result is empty, which WriteRequestFile
    // treats as failure.
    return CStringU(*folder + "/~tprobe" + std::to_string(number) + ".tmp");
}

CStringU TProbe::Write() const {
    std::u16string text;
    auto line = [&](const std::u16string& value) {
        text += value;
        text += u'\n';
    };
    line(msName.IsEmpty() ? U16(kEmptyName) : msName.ToStdWString());
    line(msContext.IsEmpty() ? U16(kEmptyContext) : msContext.ToStdWString());
    line(U16(mbCaseSensitive ? kCase : kNoCase));
    line(U16(mbAllowNewProcess ? kAllowNew : kDisallowNew));
    line(U16(gProbeTargetKeyword(meTarget)));
    line(U16(gProbeTypeKeyword(meKind)));
    line(msArgument.ToStdWString());
    for (const auto& [key, item] : mLinkItems) {
        line(U16(kLinkItem));
        // AddLinkItem admits only keys up to 127, so the mask leaves the key unchanged.
        line(std::u16string(1, static_cast<char16_t>(key & 0xFF)));
        line(U16(gProbeLinkKeyword(item.meKind)));
        line(item.msText1.ToStdWString());
        line(item.msText2.ToStdWString());
    }
    return CStringU(text);
}

void TProbe::Parse(const CStringU& text) {
    const std::vector<std::u16string> tokens = Tokens(text.ToStdWString());
    std::size_t next = 0;
    auto take = [&]() -> std::u16string { return next < tokens.size() ? tokens[next++] : std::u16string(); };
    const std::u16string name = take();
    msName = name == U16(kEmptyName) ? CStringU() : CStringU(name);
    const std::u16string context = take();
    msContext = context == U16(kEmptyContext) ? CStringU() : CStringU(context);
    // Any line other than <case> means case-insensitive. Allow-new is cleared only on an exact
    // <disallownewprocess>; any other line keeps the member's prior value.
    mbCaseSensitive = take() == U16(kCase);
    if (take() == U16(kDisallowNew)) mbAllowNewProcess = false;
    meTarget = static_cast<TeProbeTarget>(FromKeyword(kTargetKeywords, take()));
    meKind = static_cast<TeProbeType>(FromKeyword(kTypeKeywords, take()));
    msArgument = CStringU(take());
    // Items are read while the next token is the linkitem marker. Each item takes four more
    // tokens, and missing ones become empty strings.
    while (next < tokens.size() && tokens[next] == U16(kLinkItem)) {
        ++next;
        const std::u16string key = take();
        const auto kind = static_cast<TeProbeLinkType>(FromKeyword(kLinkKeywords, take()));
        const std::u16string text1 = take();
        const std::u16string text2 = take();
        // A refused key loses only its own item.
        AddLinkItem(key.empty() ? u'\0' : key[0], kind, CStringU(text1), CStringU(text2));
    }
}

bool TProbe::HasLineBreakField() const {
    // A line break inside a field would split it into several tokens and shift every later field
    // on reading, so such a probe is not written.
    if (HasLineBreak(msName) || HasLineBreak(msContext) || HasLineBreak(msArgument)) return true;
    for (const auto& [key, item] : mLinkItems)
        if (HasLineBreak(item.msText1) || HasLineBreak(item.msText2)) return true;
    return false;
}

std::uint64_t TProbe::WriteRequestFile() const {
    // 0 signals refusal or failure; numbers start at 1, so 0 never names a file.
    if (HasLineBreakField()) return 0;
    const std::string bytes = "\xEF\xBB\xBF" + Utf8(Write());
    // Far more numbers than request files could ever pile up; a bound keeps a hostile folder
    // from holding the GUI thread for ever.
    for (std::uint64_t number = 1; number < 100000; ++number) {
        const std::string path = HostPath(GetRequestFilePath(number));
        if (path.empty()) return 0;
        struct stat st{};
        // lstat reports a symbolic link as itself, so a link fails the S_ISREG test and its number
        // is skipped.
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) continue;
            const std::int64_t written = st.st_mtim.tv_sec;
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            // A file is stale when its time is 0 or its age exceeds kRequestLifetime seconds; a
            // time in the future gives a negative age and is kept. An age of kRequestLifetime + 1
            // removes the file, while exactly kRequestLifetime keeps it.
            const bool bStale = written == 0 || (written > 0 && now - written > kRequestLifetime);
            if (!bStale || unlink(path.c_str()) != 0) continue;
        } else if (errno != ENOENT) {
            continue;
        }
        // O_EXCL makes the claim atomic: a writer that races for the same number gets EEXIST and
        // moves on to the next one. Mode 0600 keeps the file to its owner.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        const bool bWritten = WriteAll(fd, bytes);
        if (close(fd) != 0 || !bWritten) {
            // A partial file is removed so that no reader parses a cut-off request.
            unlink(path.c_str());
            return 0;
        }
        // The number returned is what a reader passes to the constructor to load this request.
        return number;
    }
    return 0;
}
