// The command server's parsed query: the command word of the URL's query and its key=value
// parameters, everything lower-cased, nothing decoded or trimmed.
//
// Thread rule: plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum TeServerCommand : std::uint32_t {
    kServerUnknown = 0,
    kServerStatus = 1,
    kServerPrepare = 2,
    kServerResult = 3,
    kServerStart = 4,
    kServerStop = 5,
    kServerPause = 6,
    kServerShow = 7,
    kServerPid = 8,
    kServerHelp = 9,
};

struct TServerRequest {
    std::uint32_t mnCommand = kServerUnknown;
    // In the order they appear, duplicates and empty pieces kept.
    std::vector<std::pair<std::string, std::string>> mParameters;
};

// Fills the request from the query text (null: command 0, no parameters); the text is cut at its
// first blank.
void ParseServerRequest(const char* query, TServerRequest& request);
// The value of the first parameter whose key is exactly "id"; empty when there is none.
std::string FindIdParameter(const TServerRequest& request);
// Decimal digits with one optional leading sign, "-" negating modulo 2^64; false for anything
// else, the empty text and a sign alone included, and for a number above 2^64 - 1.
bool gParseServerId(std::string_view text, std::uint64_t& id);
// The request log's tag of the command: " {Status}" ... " {!unknown!}".
const char* gServerCommandTag(std::uint32_t command);
