// One job-data report as the simulator builds it: a flat JSON object of texts and numbers, written
// with its keys in byte order (the order the job manager applies them in anyway). The simulator
// needs no JSON library for it, and starts the faster.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace standin {

class TReportObject {
public:
    void set(const std::string& key, const std::string& text) { mValues[key] = Quoted(text); }
    void set(const std::string& key, const char* text) { set(key, std::string(text)); }
    void set(const std::string& key, bool value) { mValues[key] = value ? "true" : "false"; }
    void set(const std::string& key, int value) { mValues[key] = std::to_string(value); }
    void set(const std::string& key, std::uint64_t value) { mValues[key] = std::to_string(value); }
    void set(const std::string& key, double value) {
        // JSON has no infinities and no NaN.
        if (!std::isfinite(value)) value = 0;
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        mValues[key].assign(text, result.ptr);
    }
    std::size_t size() const { return mValues.size(); }
    void clear() { mValues.clear(); }

    void stringify(std::ostream& out) const {
        out << '{';
        bool first = true;
        for (const auto& [key, value] : mValues) {
            out << (first ? "" : ",") << Quoted(key) << ':' << value;
            first = false;
        }
        out << '}';
    }

    // The text as a JSON string: quotes, backslashes and control characters escaped; the text is
    // UTF-8 already.
    static std::string Quoted(const std::string& text) {
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (u < 0x20) {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[u >> 4];
                out += digits[u & 15];
            } else {
                out += c;
            }
        }
        out += '"';
        return out;
    }

private:
    std::map<std::string, std::string> mValues;
};

} // namespace standin
