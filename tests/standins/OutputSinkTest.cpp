// The file name through which ngspice's redirected output reaches the host: lines as they were
// written, however the C library cuts its writes, and nothing once the sink has gone.
#include "standins/simulator/host/OutputSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using standin::host::gOpenOutputSink;
using standin::host::TOutputSink;

TEST(OutputSinkTest, LinesArriveWholeWhateverTheWritesAndTheLastOnClose) {
    std::vector<std::string> lines;
    TOutputSink sink([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(gOpenOutputSink("/dev/null/other", "w"), nullptr) << "a name no sink has";
    FILE* file = gOpenOutputSink(sink.Path().c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Unbuffered, each fputs is a write of its own: lines cut across writes and several in one.
    setvbuf(file, nullptr, _IONBF, 0);
    std::fputs(" Resistor: Simple", file);
    std::fputs(" linear resistor\n     device  r1\n", file);
    std::fputs("\n", file);
    std::fprintf(file, "%s %d", "no end", 7);
    EXPECT_EQ(lines, (std::vector<std::string>{" Resistor: Simple linear resistor", "     device  r1",
                                               ""}));
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(lines.back(), "no end 7");
}

TEST(OutputSinkTest, AStreamThatOutlivesItsSinkWritesNowhere) {
    std::vector<std::string> lines;
    FILE* file = nullptr;
    std::string path;
    {
        TOutputSink sink([&](std::string_view line) { lines.emplace_back(line); });
        path = sink.Path();
        file = gOpenOutputSink(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        setvbuf(file, nullptr, _IONBF, 0);
        std::fputs("kept\n", file);
    }
    std::fputs("after\nand a part", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
    EXPECT_EQ(gOpenOutputSink(path.c_str(), "w"), nullptr) << "its name went with it";
    TOutputSink other([](std::string_view) {});
    EXPECT_NE(other.Path(), path) << "each sink a name of its own";
}

} // namespace
