// The stand-in Verilog-AMS tool. "vams.exe auto_encrypt <source>" writes <source> with "p"
// appended to its extension: a header line and the source in the armour of netlist protection,
// under the default key. It prints the VORIDAN_HOME it sees.
//
// A source line "//#standin vams <word>" steers it, for tests:
//   error   prints "error: ..." to standard error, writes nothing, exits 1;
//   note    prints a line with "Error:" in mid-line and succeeds;
//   exit=N  exits with N and writes nothing.
// A missing source or an unknown command prints "Error: ..." and exits 2.
#include "protection/TAesCipher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr const char* kSteering = "//#standin vams ";

// filter.va gives filter.vap; a name without an extension gets ".p".
std::string OutputPath(const std::string& source) {
    const std::size_t slash = source.find_last_of("/\\");
    const std::size_t dot = source.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return source + ".p";
    return source + "p";
}

// The word of the first steering line; empty when there is none.
std::string SteeringWord(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, std::strlen(kSteering), kSteering) != 0) continue;
        std::string word = line.substr(std::strlen(kSteering));
        while (!word.empty() && (word.back() == '\r' || word.back() == ' '))
            word.pop_back();
        return word;
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("VORIDAN_HOME");
    std::printf("vams stand-in\nVORIDAN_HOME=%s\n", home ? home : "");
    if (argc != 3 || std::strcmp(argv[1], "auto_encrypt") != 0) {
        std::printf("Error: unknown command; usage: vams.exe auto_encrypt <source>\n");
        return 2;
    }
    const std::string source = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::printf("Error: cannot read %s\n", source.c_str());
        return 2;
    }
    // A folder opens as a file and fails at its first read, which the stream's iterator throws.
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        std::printf("Error: cannot read %s\n", source.c_str());
        return 2;
    }

    const std::string word = SteeringWord(text);
    if (word == "error") {
        std::fprintf(stderr, "error: %s: steered to fail\n", source.c_str());
        return 1;
    }
    if (word.compare(0, 5, "exit=") == 0) return std::atoi(word.c_str() + 5);
    if (word == "note") std::printf("Note: the word Error: stands here in mid-line\n");

    const CString armour = EncryptText(CString(text.data(), static_cast<int>(text.size())), "");
    if (armour.IsEmpty()) {
        std::printf("Error: out of memory\n");
        return 2;
    }
    const std::string output = OutputPath(source);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << "// encrypted by vams auto_encrypt\n";
    out.write(armour.GetString(), armour.GetLength());
    out.close();
    if (!out) {
        std::printf("Error: cannot write %s\n", output.c_str());
        return 2;
    }
    std::printf("Encrypted %s into %s\n", source.c_str(), output.c_str());
    return 0;
}
