// The real program as its sibling programs meet it: the announcement a peer asks for again.
#include "tests/support/RealWorkbench.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::TRealWorkbench;
using testsupport::WaitUntil;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A peer's "pid" request repeats the start-up announcement to the schematic editor.
TEST(RealWorkbenchPeersTest, APidRequestRepeatsTheAnnouncementToTheSchematicEditor) {
    TRealWorkbench workbench;
    ASSERT_TRUE(workbench.Start()) << workbench.Output();
    const std::string announced = workbench.AnnouncementLine();
    ASSERT_EQ(Count(workbench.ListenerLog(), announced), 1u) << workbench.ListenerLog();

    EXPECT_EQ(workbench.Get("?pid").status, 202);
    EXPECT_TRUE(WaitUntil([&] { return Count(workbench.ListenerLog(), announced) == 2; }))
        << workbench.ListenerLog();
    EXPECT_EQ(workbench.Get("?pid").status, 202);
    EXPECT_TRUE(WaitUntil([&] { return Count(workbench.ListenerLog(), announced) == 3; }))
        << workbench.ListenerLog();
}

} // namespace
