// Registered window messages: one number per name in the process, without regard to case.
#include "platform/win/CodePage.h"
#include "platform/win/LastError.h"
#include "platform/win/Messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kSystemNames[] = {
    "QUORINEDAVARKON_GETSERVERPORT-{6ba73976-31e2-44c2-a2ba-6921da50b94f}",
    "QUORINEDAVARKON_SERVERPORT-{ca51f942-fc02-4f77-9c58-f07580056f7d}",
    "QuorinPlexar_WinMsg_v1_001",
    "QuorinUserInterfaceLanguageChanged_v1.0",
    "TaskbarButtonCreated",
    "QuorinProbeMsg",
};

// Widens each byte to one char16_t, which gives the same text only for ASCII input; every name in
// kSystemNames is ASCII, so the narrow and wide registrations must meet on one number.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(MessagesNamesTest, SameNameSameNumberWithoutRegardToCase) {
    std::set<UINT> ids;
    for (const char* name : kSystemNames) {
        SCOPED_TRACE(name);
        const UINT id = RegisterWindowMessageA(name);
        // Registered numbers must fall in 0xC000..0xFFFF, above the fixed message numbers such as
        // WM_USER.
        EXPECT_GE(id, 0xC000u);
        EXPECT_LE(id, 0xFFFFu);
        EXPECT_EQ(RegisterWindowMessageA(name), id);
        EXPECT_EQ(RegisterWindowMessageW(Wide(name).c_str()), id);
        // The all-upper and all-lower copies are other spellings of the same name, so they must
        // get back the number of the first registration.
        std::string upper = name, lower = name;
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(RegisterWindowMessageA(upper.c_str()), id);
        EXPECT_EQ(RegisterWindowMessageA(lower.c_str()), id);
        ids.insert(id);
    }
    // Every name here differs from the others even when case is ignored, so six names must give
    // six numbers; two names merged into one number would leave the set short.
    EXPECT_EQ(ids.size(), std::size(kSystemNames)) << "different names, different numbers";
}

TEST(MessagesNamesTest, NonAsciiNamesFoldCaseAndKeepTheirFirstSpelling) {
    // Ä and ä, and the Cyrillic capital and small zhe, differ only in case, so case folding must
    // reach past ASCII for the second spelling to match.
    const UINT id = RegisterWindowMessageW(u"Ärger-Nachricht-\u0416");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(RegisterWindowMessageW(u"äRGER-nachricht-\u0436"), id);
    // The narrow form comes through the ANSI code page (UTF-8 here).
    EXPECT_EQ(RegisterWindowMessageA("\xC3\x84rger-Nachricht-\xD0\x96"), id);
    // The reported name keeps the spelling of the first registration, not of the later ones in
    // another case.
    EXPECT_EQ(win::gRegisteredMessageName(id), u"Ärger-Nachricht-\u0416");
    // A number that was never registered, whether below 0xC000 or simply unused, reports an empty
    // name.
    EXPECT_EQ(win::gRegisteredMessageName(WM_USER), u"");
    EXPECT_EQ(win::gRegisteredMessageName(0xFFFF), u"") << "not (yet) registered";
}

TEST(MessagesNamesTest, NullEmptyAndOverlongNamesFail) {
    // A name of 255 characters is accepted and one of 256 is refused, so the limit lies exactly
    // between them.
    const std::string longest(255, 'x');
    const std::string tooLong(256, 'y');
    struct TCase {
        const char* name;
        bool ok;
    };
    const TCase cases[] = {
        {nullptr, false}, {"", false}, {longest.c_str(), true}, {tooLong.c_str(), false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name ? std::to_string(std::string(c.name).size()) : "null");
        // The error is cleared first, so a failure's check sees the code this call set and not one
        // left from an earlier call.
        SetLastError(0);
        const UINT id = RegisterWindowMessageA(c.name);
        if (c.ok) {
            EXPECT_NE(id, 0u);
        } else {
            EXPECT_EQ(id, 0u);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
    // The wide form also refuses null and empty names; only its result is checked here, not the
    // error code.
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST(MessagesNamesTest, ThreadsRegisteringTheSameNamesAgree) {
    constexpr int kThreads = 8, kNames = 50;
    std::vector<std::vector<UINT>> seen(kThreads, std::vector<UINT>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // For thread 2 the loop visits names 14..49 and then 0..13, so the first registration
            // of each name comes from a different thread.
            for (int i = 0; i < kNames; ++i) {
                const int n = (i + t * 7) % kNames; // each thread in its own order
                seen[t][n] = RegisterWindowMessageA(("Concurrent-" + std::to_string(n)).c_str());
            }
        });
    for (auto& t : threads)
        t.join();
    // Thread 0's answers must be 50 distinct, nonzero numbers, and every other thread must have
    // seen exactly the same number for each name.
    std::set<UINT> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
    EXPECT_EQ(distinct.count(0), 0u);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

} // namespace
