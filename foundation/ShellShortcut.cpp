#include "foundation/ShellShortcut.h"

#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Far beyond any real shortcut; a larger file is not read into memory.
constexpr std::size_t kMaxShortcutSize = 1 << 20;

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Link flags.
constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasRelativePath = 0x08;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kForceNoLinkInfo = 0x100;
constexpr std::uint32_t kHasExpString = 0x200;

// Link information flags.
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x02;

constexpr std::uint32_t kEnvironmentBlockSignature = 0xA0000001;
constexpr std::size_t kEnvironmentBlockSize = 0x314;

// A window on the file's bytes; every read is checked against it.
class TSpan {
public:
    TSpan() = default;
    explicit TSpan(std::string_view bytes) : mBytes(bytes) {}

    std::size_t Size() const { return mBytes.size(); }
    bool Has(std::size_t offset, std::size_t count) const {
        return offset <= mBytes.size() && count <= mBytes.size() - offset;
    }
    std::optional<std::uint16_t> U16(std::size_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        std::uint16_t v;
        std::memcpy(&v, mBytes.data() + offset, 2);
        return v;
    }
    std::optional<std::uint32_t> U32(std::size_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        std::uint32_t v;
        std::memcpy(&v, mBytes.data() + offset, 4);
        return v;
    }
    std::optional<TSpan> Sub(std::size_t offset, std::size_t count) const {
        if (!Has(offset, count)) return std::nullopt;
        return TSpan(mBytes.substr(offset, count));
    }
    // A text ended by a zero byte inside the window; nothing when the zero is missing.
    std::optional<std::string_view> AnsiAt(std::size_t offset) const {
        if (offset >= mBytes.size()) return std::nullopt;
        const std::size_t end = mBytes.find('\0', offset);
        if (end == std::string_view::npos) return std::nullopt;
        return mBytes.substr(offset, end - offset);
    }
    // A UTF-16 text ended by a zero unit inside the window.
    std::optional<std::u16string> Utf16At(std::size_t offset) const {
        std::u16string out;
        for (std::size_t at = offset;; at += 2) {
            const auto unit = U16(at);
            if (!unit) return std::nullopt;
            if (*unit == 0) return out;
            out += static_cast<char16_t>(*unit);
        }
    }
    const char* Data() const { return mBytes.data(); }

private:
    std::string_view mBytes;
};

CStringU FromAnsiView(std::string_view text) {
    return CStringU().FromAnsi(text.data(), text.size());
}

CStringU FromUtf16View(const std::u16string& text) {
    return CStringU().FromUtf16(text.data(), text.size());
}

CStringU JoinNetworkPath(const CStringU& share, const CStringU& suffix) {
    if (suffix.IsEmpty()) return share;
    if (share.EndsWith(CStringU("\\"))) return share + suffix;
    return share + CStringU("\\") + suffix;
}

// The share name of a common network relative link at `offset` in the link information.
std::optional<CStringU> NetworkName(const TSpan& info, std::size_t offset) {
    const auto size = info.U32(offset);
    if (!size || *size < 0x14) return std::nullopt;
    const auto block = info.Sub(offset, *size);
    if (!block) return std::nullopt;
    const auto netNameOffset = block->U32(8);
    if (!netNameOffset) return std::nullopt;
    if (*netNameOffset > 0x14) {
        // The block carries the Unicode forms of its names.
        const auto unicodeOffset = block->U32(0x14);
        if (!unicodeOffset) return std::nullopt;
        const auto name = block->Utf16At(*unicodeOffset);
        if (!name) return std::nullopt;
        return FromUtf16View(*name);
    }
    const auto name = block->AnsiAt(*netNameOffset);
    if (!name) return std::nullopt;
    return FromAnsiView(*name);
}

// The target of the link information: the network path when there is one, else the local one.
// Nothing when the information is damaged; an empty path when it names no path.
std::optional<CStringU> LinkInfoTarget(const TSpan& info) {
    const auto headerSize = info.U32(4);
    const auto flags = info.U32(8);
    const auto localBaseOffset = info.U32(16);
    const auto networkOffset = info.U32(20);
    const auto suffixOffset = info.U32(24);
    if (!headerSize || !flags || !localBaseOffset || !networkOffset || !suffixOffset)
        return std::nullopt;
    if (*headerSize < 0x1C || !info.Has(0, *headerSize)) return std::nullopt;
    const bool unicode = *headerSize >= 0x24;

    CStringU suffix;
    if (*flags & (kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLinkAndPathSuffix)) {
        std::optional<CStringU> read;
        if (unicode) {
            const auto offset = info.U32(0x20);
            if (!offset) return std::nullopt;
            if (const auto text = info.Utf16At(*offset)) read = FromUtf16View(*text);
        } else if (const auto text = info.AnsiAt(*suffixOffset)) {
            read = FromAnsiView(*text);
        }
        if (!read) return std::nullopt;
        suffix = *read;
    }
    if (*flags & kCommonNetworkRelativeLinkAndPathSuffix) {
        const auto share = NetworkName(info, *networkOffset);
        if (!share) return std::nullopt;
        return JoinNetworkPath(*share, suffix);
    }
    if (*flags & kVolumeIdAndLocalBasePath) {
        std::optional<CStringU> base;
        if (unicode) {
            const auto offset = info.U32(0x1C);
            if (!offset) return std::nullopt;
            if (const auto text = info.Utf16At(*offset)) base = FromUtf16View(*text);
        } else if (const auto text = info.AnsiAt(*localBaseOffset)) {
            base = FromAnsiView(*text);
        }
        if (!base) return std::nullopt;
        return *base + suffix;
    }
    return CStringU();
}

// The target of an environment-variable block, with its references expanded.
std::optional<CStringU> EnvironmentTarget(const TSpan& block) {
    if (block.Size() < kEnvironmentBlockSize) return std::nullopt;
    // The Unicode form (520 bytes after the 260 ANSI bytes) first; both need not end in a zero
    // inside their fields, so they are cut at the field's end.
    std::u16string wide;
    for (std::size_t at = 8 + 260; at + 2 <= 8 + 260 + 520; at += 2) {
        const char16_t unit = static_cast<char16_t>(*block.U16(at));
        if (unit == 0) break;
        wide += unit;
    }
    if (wide.empty()) {
        const std::string_view ansi(block.Data() + 8, 260);
        const std::string_view text = ansi.substr(0, ansi.find('\0'));
        if (text.empty()) return std::nullopt;
        wide = FromAnsiView(text).ToStdWString();
    }
    const CStringW expanded =
        gExpandEnvironmentReferences(CStringW(wide.data(), static_cast<int>(wide.size())));
    return CStringU(expanded.GetString());
}

// Reads one file of at most kMaxShortcutSize bytes; nothing when it cannot.
std::optional<std::string> ReadSmallFile(const CStringU& path) {
    const CStringW wide = path.ToUtf16();
    const auto host = win::gHostPath(std::u16string(wide.GetString(), wide.GetLength()));
    if (!host) return std::nullopt;
    return win::gReadRegularFile(*host, kMaxShortcutSize);
}

} // namespace

CStringU gReadShortcutTarget(std::string_view bytes) {
    // The whole file is walked first: a shortcut that is damaged anywhere names no target.
    const TSpan file(bytes);
    const auto headerSize = file.U32(0);
    if (!headerSize || *headerSize != kHeaderSize || !file.Has(0, kHeaderSize)) return CStringU();
    if (std::memcmp(file.Data() + 4, kLinkClsid, sizeof kLinkClsid) != 0) return CStringU();
    const std::uint32_t flags = *file.U32(20);

    std::size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        const auto size = file.U16(at);
        if (!size || !file.Has(at + 2, *size)) return CStringU();
        at += 2 + std::size_t{*size};
    }

    std::optional<TSpan> linkInfo;
    if (flags & kHasLinkInfo) {
        const auto size = file.U32(at);
        if (!size || *size < 0x1C) return CStringU();
        linkInfo = file.Sub(at, *size);
        if (!linkInfo) return CStringU();
        at += *size;
    }

    const std::size_t unitSize = (flags & kIsUnicode) ? 2 : 1;
    for (const std::uint32_t present :
         {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(flags & present)) continue;
        const auto count = file.U16(at);
        if (!count || !file.Has(at + 2, std::size_t{*count} * unitSize)) return CStringU();
        at += 2 + std::size_t{*count} * unitSize;
    }

    // Extra data: blocks of a 32-bit size and a signature, up to a terminal block of size below
    // 4 or the end of the file.
    std::optional<TSpan> environment;
    while (at < file.Size()) {
        const auto size = file.U32(at);
        if (!size) return CStringU();
        if (*size < 4) break;
        const auto block = file.Sub(at, *size);
        if (!block || *size < 8) return CStringU();
        if (*block->U32(4) == kEnvironmentBlockSignature) environment = block;
        at += *size;
    }

    if (linkInfo && !(flags & kForceNoLinkInfo)) {
        const auto target = LinkInfoTarget(*linkInfo);
        if (!target) return CStringU();
        if (!target->IsEmpty()) return *target;
    }
    if (environment && (flags & kHasExpString)) {
        const auto target = EnvironmentTarget(*environment);
        if (target) return *target;
    }
    return CStringU();
}

bool gIsShortcutPath(const CStringU& path) {
    return gGetPathExtension(path).CompareNoCase(CStringU("lnk")) == 0;
}

CStringU gResolveShortcut(const CStringU& shortcutPath) {
    if (shortcutPath.IsEmpty()) return CStringU();
    const auto bytes = ReadSmallFile(shortcutPath);
    if (!bytes) return CStringU();
    return gReadShortcutTarget(*bytes);
}

CStringU gResolveShortcutOrSelf(const CStringU& path) {
    const CStringU target = gResolveShortcut(path);
    return target.IsEmpty() ? path : target;
}
