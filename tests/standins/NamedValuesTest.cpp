// The values a run's log names, as its result files take them: the bias point's table rows (a
// name and a number, nothing else) and "name = value" lines.
#include "standins/simulator/core/ResultFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TValues = std::vector<std::pair<std::string, std::string>>;

TEST(NamedValuesTest, ATableRowIsANameAndANumberAlone) {
    const std::vector<std::string> head = {"\tNode                                  Voltage",
                                           "\t----                                  -------",
                                           "\t----\t-------"};
    const std::pair<const char*, bool> rows[] = {
        {"\tmid                              6.528409e-01", true},
        {"  v1#branch   -1.23e-03  ", true},
        {"\tmid\t+5\r", true},
        {"\tmid 7", true},
        {"\tmid 1.0e+00 volts", false},
        {"\tmid abc", false},
        {"\tmid -", false},
        {"\tmid +.5", false},
        {"\tmid .5", false},
        {"\tmid 1,5", false},
        {"\tmid", false},
        {"mid=1", false},
    };
    for (const auto& [row, taken] : rows) {
        std::vector<std::string> log = head;
        log.push_back(row);
        // A row that is not one ends the table: what follows is not taken.
        log.push_back("\tlater 2.0");
        const TValues values = standin::gNamedValues(log, true);
        if (taken) {
            ASSERT_EQ(values.size(), 2u) << row;
            EXPECT_EQ(values[0].first, row[0] == ' ' ? "v1#branch" : "mid") << row;
            EXPECT_EQ(values[1], TValues::value_type("later", "2.0")) << row;
        } else {
            EXPECT_TRUE(values.empty() || values[0].first == "mid") << row;
            for (const auto& [name, value] : values)
                EXPECT_NE(name, "later") << row;
        }
    }
}

TEST(NamedValuesTest, TablesAndAssignmentsTheLastValueWinning) {
    const std::vector<std::string> log = {"\tNode   Voltage", "\t----   -------", "\tout    1.5",
                                          "\tin     2", "", "out = 3.25e+00", "\tin     9",
                                          "gain = 4 dB"};
    EXPECT_EQ(standin::gNamedValues(log, true),
              (TValues{{"out", "3.25e+00"}, {"in", "2"}, {"gain", "4"}}));
    EXPECT_EQ(standin::gNamedValues(log, false), (TValues{{"out", "3.25e+00"}, {"gain", "4"}}));
}

// A bias point names hundreds of thousands: each keeps its first place and its last value however
// many came between, names alike but for case or length stay apart.
TEST(NamedValuesTest, ManyNamesKeepTheirPlacesAndTheirLastValues) {
    constexpr int kNames = 100000;
    std::vector<std::string> log = {"\tNode   Voltage", "\t----   -------"};
    for (int i = 0; i < kNames; ++i)
        log.push_back("\tn" + std::to_string(i) + " " + std::to_string(i));
    log.push_back("\tN7 1");
    log.push_back("");
    for (int i = kNames - 1; i >= 0; i -= 7)
        log.push_back("n" + std::to_string(i) + " = " + std::to_string(-i));
    const TValues values = standin::gNamedValues(log, true);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kNames) + 1);
    for (int i = 0; i < kNames; ++i) {
        const std::string value = (kNames - 1 - i) % 7 == 0 ? std::to_string(-i) : std::to_string(i);
        ASSERT_EQ(values[i], TValues::value_type("n" + std::to_string(i), value)) << i;
    }
    EXPECT_EQ(values.back(), TValues::value_type("N7", "1"));
}

} // namespace
