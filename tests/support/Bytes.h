// Helpers that show and build stored bytes as hexadecimal text ("80 61 C3 A9").
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// Each byte becomes two uppercase digits with single spaces between them, so bytes 0x80 and 0x61
// give "80 61", and zero bytes give an empty string.
inline std::string Hex(const char* p, std::size_t n) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 0x7F from sign-extending.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(p[i]));
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

template <typename S>
std::string StoredHex(const S& s) {
    return Hex(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size() + 1;) {
        while (i < hex.size() && hex[i] == ' ') ++i;
        if (i >= hex.size()) break;
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

} // namespace testsupport
