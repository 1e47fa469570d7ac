// The protected blocks of a netlist as the simulator reads them: a line ".PROTECT" (or ".PROT")
// before the text its author hides and ".UNPROTECT" (or ".UNPROT") after it (the grammar of
// protection/BlockGrammar.h). The workbench's Encrypt command replaces a block's text by
// hexadecimal lines: the text and a NUL, AES-256 under the key of the default password, behind a
// check block, each cipher block XORed with the one before it after encryption.
//
// The simulator itself only follows the blocks (TProtectedBlockScanner): their text is opened in
// ngspice's own process alone (gOpenProtectedBlocks), where nothing a deck runs can read it, so
// that neither the simulator nor the workbench that loads it ever holds it.
//
// No shared state: any thread may call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// What stands in any output of a run in place of what a protected block defines.
inline constexpr std::string_view kProtectedMask = "<protected>";

// Follows the blocks of a netlist's lines, one line at a time in order, and checks their grammar.
class TProtectedBlockScanner {
public:
    enum class TeLine { kPlain, kStart, kInside, kEnd };

    // `path` names the file in error messages.
    explicit TProtectedBlockScanner(std::string path) : msPath(std::move(path)) {}

    // The kind of the line at `index` (0 for the first). False with a reason naming the file and
    // the line when the blocks are not well formed (a bad password is never shown).
    bool Next(std::string_view line, std::size_t index, TeLine& kind, std::string& error);
    // False with a reason when the lines ended inside a block.
    bool Finish(std::string& error) const;
    // The start of a reason about the line at `index`: "Line <n> of "<path>": ".
    std::string At(std::size_t index) const;

private:
    std::string msPath;
    bool mbInBlock = false;
    std::size_t mnStart = 0;
};

// Where a block's plain lines stand among the lines gOpenProtectedBlocks gives: [mnFirst, mnEnd).
struct TOpenedBlock {
    std::size_t mnFirst = 0;
    std::size_t mnEnd = 0;
    // Whether its text was encrypted; a block of plain text hides nothing a reader of the file
    // cannot read.
    bool mbDecrypted = false;
};

// Loads the cipher that opens blocks, once; false when it is not there. A process that refuses to
// load code once it has opened a block loads it before.
bool gLoadBlockCipher();

// Replaces every block of `lines`, the lines of the file `path`, by ".prot", the block's plain
// lines and ".unprot": ngspice knows the keywords only in that form, and a local password must
// not reach it. An encrypted block is decrypted under the default password; a block of plain text
// keeps its lines. False with a reason naming the file and the line, `lines` unchanged, when the
// blocks are not well formed or a block cannot be decrypted (another password, a changed or cut
// armour).
bool gOpenProtectedBlocks(const std::string& path, std::vector<std::string>& lines,
                          std::vector<TOpenedBlock>& blocks, std::string& error);

} // namespace standin
