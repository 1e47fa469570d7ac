// The command server's query parser, the "id" lookup and its number conversion, as tables.
#include "control/server/ServerRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// The table pins these parser rules: the command word matches without regard to case; parameter
// names come out lower-cased ("ID" becomes "id"); parsing ends at the first space; each '&' opens
// a parameter; the value is everything after the first '='; nothing is percent-decoded; and a
// query with no known command still keeps its parameters.
TEST(ServerRequestTest, QueriesParseIntoACommandAndItsParameters) {
    struct TCase {
        const char* query;
        std::uint32_t command;
        TPairs parameters;
    };
    // A trailing '&' adds nothing ("status&", "result&id=2&"), yet "start&&id=4" keeps the empty
    // segment between two ampersands as an empty pair; repeated names stay in order, and a name
    // with no '=' gets an empty value.
    const TCase cases[] = {
        {"status", kServerStatus, {}},
        {"STATUS&ID=3 HTTP/1.1", kServerStatus, {{"id", "3"}}},
        {"status&", kServerStatus, {}},
        {"status&id=", kServerStatus, {{"id", ""}}},
        {"start&&id=4", kServerStart, {{"", ""}, {"id", "4"}}},
        {"stop&id=1&id=2", kServerStop, {{"id", "1"}, {"id", "2"}}},
        {"pause&flag&x=1=2", kServerPause, {{"flag", ""}, {"x", "1=2"}}},
        {"prepare&id=5 trailing&id=6", kServerPrepare, {{"id", "5"}}},
        {"show&a=%41", kServerShow, {{"a", "%41"}}},
        {"help&", kServerHelp, {}},
        {"pid", kServerPid, {}},
        {"result&id=2&", kServerResult, {{"id", "2"}}},
        {"statuss", kServerUnknown, {}},
        {" status", kServerUnknown, {}},
        {"", kServerUnknown, {}},
        {"&id=3", kServerUnknown, {{"id", "3"}}},
    };
    for (const TCase& c : cases) {
        // Each request starts with command 77 and a stale parameter, so every case also shows that
        // the parser replaces both fields rather than adding to them.
        TServerRequest request;
        request.mnCommand = 77;
        request.mParameters = {{"stale", "1"}};
        ParseServerRequest(c.query, request);
        EXPECT_EQ(request.mnCommand, c.command) << c.query;
        EXPECT_EQ(request.mParameters, c.parameters) << c.query;
    }
    // A null query still resets the request to the unknown command with no parameters.
    TServerRequest none;
    none.mnCommand = 3;
    ParseServerRequest(nullptr, none);
    EXPECT_EQ(none.mnCommand, kServerUnknown);
    EXPECT_TRUE(none.mParameters.empty());
}

// The lookup matches the name "id" only, and "ID=9" is found because the parser lower-cases names;
// "ids" is skipped, the first match wins, and a missing name or value yields an empty string.
TEST(ServerRequestTest, TheIdIsTheFirstParameterNamedExactlyId) {
    struct TCase {
        const char* query;
        std::string id;
    };
    const TCase cases[] = {
        {"status&id=7&id=8", "7"}, {"status&ids=3&id=4", "4"}, {"status&x=1", ""},
        {"status&id", ""},         {"status&ID=9", "9"},         {"status", ""},
    };
    for (const TCase& c : cases) {
        TServerRequest request;
        ParseServerRequest(c.query, request);
        EXPECT_EQ(FindIdParameter(request), c.id) << c.query;
    }
}

// Plain decimal digits with one optional sign are accepted, and "-1" wraps to UINT64_MAX; anything
// above 18446744073709551615, blanks, hex, a doubled sign or a lone sign fails.
TEST(ServerRequestTest, IdsAreDecimalWithAnOptionalSign) {
    struct TCase {
        const char* text;
        bool ok;
        std::uint64_t id;
    };
    const TCase cases[] = {
        {"0", true, 0},
        {"0042", true, 42},
        {"+5", true, 5},
        {"-1", true, UINT64_MAX},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
    };
    for (const TCase& c : cases) {
        std::uint64_t id = 12345;
        EXPECT_EQ(gParseServerId(c.text, id), c.ok) << c.text;
        EXPECT_EQ(id, c.ok ? c.id : 12345u) << c.text << ": untouched on failure";
    }
}

// Command numbers index the tags, every tag begins with a space, and both 0 and the out-of-range
// 10 get the unknown tag.
TEST(ServerRequestTest, EachCommandHasItsLogTag) {
    const std::pair<std::uint32_t, std::string> tags[] = {
        {0, " {!unknown!}"}, {1, " {Status}"}, {2, " {Prepare}"}, {3, " {Result}"},
        {4, " {Start}"},     {5, " {Stop}"},   {6, " {Pause}"},   {7, " {ShowFile}"},
        {8, " {PID}"},       {9, " {Help}"},   {10, " {!unknown!}"},
    };
    for (const auto& [command, tag] : tags)
        EXPECT_EQ(gServerCommandTag(command), tag) << command;
}

} // namespace
