/*
 * Turns the command server's query text into a command number and its key=value parameters, reads
 * the "id" value as a 64-bit number, and maps command numbers back to log tags. The kCommands
 * table serves both directions: ParseServerRequest looks words up in it and gServerCommandTag
 * looks numbers up in it.
 */
#include "control/server/ServerRequest.h"

#include <cctype>

namespace {

struct TCommandWord {
    const char* word;
    std::uint32_t command;
    const char* tag;
};

constexpr TCommandWord kCommands[] = {
    {"status", kServerStatus, " {Status}"}, {"prepare", kServerPrepare, " {Prepare}"},
    {"result", kServerResult, " {Result}"}, {"start", kServerStart, " {Start}"},
    {"stop", kServerStop, " {Stop}"},       {"pause", kServerPause, " {Pause}"},
    {"show", kServerShow, " {ShowFile}"},   {"pid", kServerPid, " {PID}"},
    {"help", kServerHelp, " {Help}"},
};

} // namespace

void ParseServerRequest(const char* query, TServerRequest& request) {
    request = TServerRequest();
    if (!query) return;
    std::string text(query);
    // Only the text before the first blank counts: "status&id=3 x" becomes "status&id=3".
    if (const std::size_t blank = text.find(' '); blank != std::string::npos) text.resize(blank);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t amp = text.find('&');
    // The word is everything before the first '&', or the whole text when there is none; a word
    // not in the table leaves command 0.
    const std::string word = text.substr(0, amp);
    for (const TCommandWord& entry : kCommands)
        if (word == entry.word) request.mnCommand = entry.command;
    if (amp == std::string::npos) return;
    std::string_view rest = std::string_view(text).substr(amp + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view piece = rest.substr(0, end);
        // The split is at the first '=' only: "id=1=2" gives key "id" and value "1=2", and a piece
        // without '=' gets an empty value.
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            request.mParameters.emplace_back(std::string(piece), std::string());
        else
            request.mParameters.emplace_back(std::string(piece.substr(0, equals)),
                                             std::string(piece.substr(equals + 1)));
        if (end == std::string_view::npos) break;
        // A trailing '&' leaves rest empty, so it adds no piece.
        rest.remove_prefix(end + 1);
    }
}

std::string FindIdParameter(const TServerRequest& request) {
    for (const auto& [key, value] : request.mParameters)
        if (key == "id") return value;
    return std::string();
}

bool gParseServerId(std::string_view text, std::uint64_t& id) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit fits in 64 bits exactly when value is at most (UINT64_MAX - digit) /
        // 10, so "18446744073709551615" is accepted and "18446744073709551616" fails.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // Two's complement negation: "-1" gives 2^64 - 1 and "-0" gives 0.
    id = negative ? ~value + 1 : value;
    return true;
}

const char* gServerCommandTag(std::uint32_t command) {
    for (const TCommandWord& entry : kCommands)
        if (entry.command == command) return entry.tag;
    return " {!unknown!}";
}
