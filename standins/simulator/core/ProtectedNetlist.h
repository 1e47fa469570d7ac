// The protected blocks of a netlist as the simulator reads them: a line ".PROTECT" (or ".PROT")
// before the text its author hides and ".UNPROTECT" (or ".UNPROT") after it, in any case, a
// start line possibly carrying a local password. The workbench's Encrypt command replaces a
// block's text by hexadecimal lines: the text and a NUL, AES-256 under the key of the default
// password, behind a check block, each cipher block XORed with the one before it after
// encryption. The reader puts the plain lines back in memory only, and keeps them so that what
// ngspice prints of them (its error messages and listings quote netlist lines) can be hidden again.
//
// Decrypt runs once on the thread that reads the netlist; Mask only reads, so any thread may call
// it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace standin {

class TProtectedNetlist {
public:
    // What Mask puts in place of protected text.
    static constexpr std::string_view kMask = "<protected>";

    // Replaces every protected block of `lines`, the lines of the file `path`, by ".prot", the
    // block's plain lines and ".unprot": ngspice knows the keywords only in that form, and a
    // local password must not reach it. An encrypted block is decrypted under the default
    // password; a block of plain text keeps its lines. False with a reason naming the file and
    // the line, `lines` unchanged, when the blocks are not well formed or a block cannot be
    // decrypted (another password, a changed or cut armour).
    bool Decrypt(const std::string& path, std::vector<std::string>& lines, std::string& error);

    // Whether a block was decrypted: only then has Mask anything to hide.
    bool HasProtectedText() const { return !mFragments.empty(); }

    // The output line with protected text replaced by kMask: any decrypted statement quoted in it
    // (in any case and spacing, continuation lines joined), and the rest of the line from the
    // name of a decrypted element where ngspice quotes one: as the line's first word, or anywhere
    // as subcircuit expansion renames it ("r.x1.r2" for "R2"). The line itself when it holds
    // none. Costs a scan of the line and a few hash look-ups per word.
    std::string Mask(std::string_view line) const;

private:
    void Remember(const std::vector<std::string>& plainLines);
    void AddFragment(std::vector<std::string> words);
    // Whether a statement or an element name may begin with the word of this hash.
    bool MayStart(std::uint64_t hash) const;
    bool IsElement(std::string_view word, bool first) const;
    // Where the longest decrypted statement that starts at `begin` ends in the line; 0 for none.
    std::size_t StatementEnd(std::string_view line, std::size_t begin, std::uint64_t pairKey,
                             std::uint64_t firstHash) const;

    // Decrypted statements as lower-case words, found by the hash of their first word (one-word
    // statements) or of their first two words.
    std::vector<std::vector<std::string>> mFragments;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> mByFirstWord;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> mByFirstTwoWords;
    // Element names of the decrypted statements, lower case, by their hash.
    std::unordered_map<std::uint64_t, std::vector<std::string>> mElements;
    // A bit for the hash of every first word and element name.
    std::vector<std::uint64_t> mFilter;
    int mnFilterShift = 54;
    // Whether a decrypted statement begins with a number (never one ngspice reads).
    bool mbNumberStarts = false;
};

} // namespace standin
