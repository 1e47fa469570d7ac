/*
 * Answers whether an ELF file's dynamic symbol table defines a named function by reading the file
 * with pread, without mapping or loading it. gElfDefinesFunction checks the identification bytes
 * for the magic, byte order and class, then instantiates Search with the 32- or 64-bit structures.
 * Search reads the ELF header and the section header table, takes the first SHT_DYNSYM section
 * with its linked string table, and scans its entries. Each multi-byte field read from the file
 * passes through Swapped, which reverses its bytes when the file's byte order differs from the
 * host's.
 */
#include "app/ElfSymbols.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace app {

namespace {

// A section table or symbol table larger than this is not a library we read.
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{256} << 20;

// Owns one read-only, close-on-exec descriptor and closes it on destruction; a failed open leaves
// mnFd negative, which IsOpen reports.
class TFile {
public:
    explicit TFile(const std::string& path) : mnFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TFile() {
        if (mnFd >= 0) close(mnFd);
    }
    bool IsOpen() const { return mnFd >= 0; }
    // Loops because pread may return fewer bytes than asked; an error or end of file (got <= 0)
    // fails the whole read, so a file cut short yields false rather than partial data.
    bool Read(std::uint64_t offset, void* buffer, std::uint64_t size) const {
        auto* out = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t got = pread(mnFd, out, size, static_cast<off_t>(offset));
            if (got <= 0) return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            size -= static_cast<std::uint64_t>(got);
        }
        return true;
    }
    bool ReadBytes(std::uint64_t offset, std::uint64_t size, std::vector<char>& out) const {
        // Table sizes come from the file itself, so they are capped at 256 MiB before the vector
        // is resized; a zero size succeeds without reading.
        if (size > kMaxTableBytes) return false;
        out.resize(size);
        return size == 0 || Read(offset, out.data(), size);
    }

private:
    int mnFd;
};

// Reverses the bytes of a value when swap is set; e.g. the 16-bit value 0x0102 stored big-endian
// reads as 0x0201 on a little-endian host, and Swapped turns it back into 0x0102.
template <class T>
T Swapped(T value, bool swap) {
    if (!swap) return value;
    T result;
    auto* in = reinterpret_cast<const unsigned char*>(&value);
    auto* out = reinterpret_cast<unsigned char*>(&result);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = in[sizeof(T) - 1 - i];
    return result;
}

template <class Ehdr, class Shdr, class Sym, unsigned char (*SymType)(unsigned char)>
bool Search(const TFile& file, bool swap, const char* name) {
    Ehdr header;
    if (!file.Read(0, &header, sizeof header)) return false;
    const std::uint64_t shoff = Swapped(header.e_shoff, swap);
    const std::uint16_t shnum = Swapped(header.e_shnum, swap);
    const std::uint16_t shentsize = Swapped(header.e_shentsize, swap);
    // Without a section table, or with entries of a size other than the structures used here, the
    // table cannot be read as Shdr records and the answer is false.
    if (shoff == 0 || shnum == 0 || shentsize != sizeof(Shdr)) return false;
    std::vector<char> table;
    // shnum is widened to 64 bits before multiplying, so the product cannot overflow; e.g. 30
    // sections of the 64-byte Elf64_Shdr read 1920 bytes.
    if (!file.ReadBytes(shoff, std::uint64_t{shnum} * sizeof(Shdr), table)) return false;
    // Entries are copied out with memcpy rather than cast in place, so the byte buffer need not be
    // aligned for Shdr.
    const auto section = [&](std::size_t i) {
        Shdr s;
        std::memcpy(&s, table.data() + i * sizeof(Shdr), sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < shnum; ++i) {
        const Shdr symbols = section(i);
        if (Swapped(symbols.sh_type, swap) != SHT_DYNSYM) continue;
        const std::uint32_t link = Swapped(symbols.sh_link, swap);
        // sh_link names the string table holding the symbol names; an index outside the section
        // table ends the search.
        if (link >= shnum) return false;
        const Shdr strings = section(link);
        std::vector<char> names, entries;
        if (!file.ReadBytes(Swapped(strings.sh_offset, swap), Swapped(strings.sh_size, swap), names) ||
            !file.ReadBytes(Swapped(symbols.sh_offset, swap), Swapped(symbols.sh_size, swap), entries))
            return false;
        const std::size_t wanted = std::strlen(name);
        // Stops before a partial trailing entry, so a table whose size is not a multiple of the
        // entry size yields only whole entries.
        for (std::size_t at = 0; at + sizeof(Sym) <= entries.size(); at += sizeof(Sym)) {
            Sym symbol;
            std::memcpy(&symbol, entries.data() + at, sizeof symbol);
            const std::uint32_t offset = Swapped(symbol.st_name, swap);
            const unsigned char type = SymType(symbol.st_info);
            // Skips undefined symbols, anything that is neither a function nor a GNU indirect
            // function, and names whose offset leaves no room for the wanted name plus its
            // terminator.
            if (Swapped(symbol.st_shndx, swap) == SHN_UNDEF ||
                (type != STT_FUNC && type != STT_GNU_IFUNC) || offset >= names.size() ||
                names.size() - offset <= wanted)
                continue;
            // Comparing wanted + 1 bytes includes the terminator, so "foo" does not match
            // "foobar".
            if (std::memcmp(names.data() + offset, name, wanted + 1) == 0) return true;
        }
        // Only the first dynamic symbol section is searched; finding it without a match answers
        // false.
        return false;
    }
    return false;
}

// Plain functions because the ELF type macros cannot be passed as template arguments.
unsigned char Type32(unsigned char info) { return ELF32_ST_TYPE(info); }
unsigned char Type64(unsigned char info) { return ELF64_ST_TYPE(info); }

} // namespace

bool gElfDefinesFunction(const std::string& path, const char* lpszName) {
    TFile file(path);
    unsigned char ident[EI_NIDENT];
    if (!file.IsOpen() || lpszName == nullptr || !file.Read(0, ident, sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    const bool little = ident[EI_DATA] == ELFDATA2LSB;
    // Any data encoding other than little- or big-endian is rejected; swap is true when the file's
    // order differs from the host's compile-time order.
    if (!little && ident[EI_DATA] != ELFDATA2MSB) return false;
    const bool swap = little != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (ident[EI_CLASS] == ELFCLASS64)
        return Search<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Type64>(file, swap, lpszName);
    if (ident[EI_CLASS] == ELFCLASS32)
        return Search<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Type32>(file, swap, lpszName);
    return false;
}

} // namespace app
