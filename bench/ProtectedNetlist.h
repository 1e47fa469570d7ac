// A netlist of protected blocks for the protection benchmarks: blocks of MOSFET lines of random
// length, every third with its own key, each followed by a plain line. The same seed gives the
// same text.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace bench {

inline std::string gMakeProtectedNetlist(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(bytes + 4096);
    s += "* protected library\n";
    int block = 0;
    while (s.size() < bytes) {
        s += block % 3 == 0 ? ".PROTECT KEY=lib_" + std::to_string(block) + "\n"
                            : std::string(".PROT\n");
        const std::size_t lines = 50 + rng() % 400;
        for (std::size_t i = 0; i < lines && s.size() < bytes; ++i) {
            // One piece at a time: g++ 12 misreads the chained temporaries at -O3.
            s += 'M';
            s += std::to_string(i);
            s += " d";
            s += std::to_string(rng() % 100);
            s += " g s b nch W=";
            s += std::to_string(rng() % 90 + 10);
            s += "u L=0.";
            s += std::to_string(rng() % 9 + 1);
            s += "u\n";
        }
        s += ".UNPROTECT\n";
        s += 'R';
        s += std::to_string(block);
        s += " out 0 10k\n";
        ++block;
    }
    return s;
}

} // namespace bench
