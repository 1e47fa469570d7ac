// The registered messages: numbers in the shared range, the port answer's addressee, the
// announcement to the schematic editor, and the message filter's three allowances in order.
#include "control/server/RegisteredMessages.h"
#include "platform/win/Messages.h"
#include "platform/win/Modules.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>
#include <vector>

namespace {

struct TReceived {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class TWindow final : public win::TWindowTarget {
public:
    std::vector<TReceived> received;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        received.push_back({message, wParam, lParam});
        return 0;
    }
};

// Delivers everything queued for this thread's windows, so the records are complete before they
// are checked.
void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

TEST(RegisteredMessagesTest, SixDistinctNumbersInTheSharedRange) {
    const std::set<UINT> numbers{control::gnGetServerPortMessage, control::gnServerPortMessage,
                                 control::gnPlexarMessage, control::gnLanguageChangedMessage,
                                 control::gnTaskbarButtonCreatedMessage, control::gnProbeMessage};
    // All six names gave different numbers, each within 0xC000 to 0xFFFF, the range
    // RegisterWindowMessage hands out.
    EXPECT_EQ(numbers.size(), 6u);
    for (UINT number : numbers) {
        EXPECT_GE(number, 0xC000u);
        EXPECT_LE(number, 0xFFFFu);
    }
    // Registering the same name again returns the same number.
    EXPECT_EQ(RegisterWindowMessageA("quorinprobemsg"), control::gnProbeMessage);
}

TEST(RegisteredMessagesTest, ThePortAnswerGoesToTheAskerOrToAll) {
    TWindow asker, other, main;
    const HWND hAsker = win::gRegisterWindow(&asker, true);
    const HWND hOther = win::gRegisterWindow(&other, true);
    const HWND hMain = win::gRegisterWindow(&main, false);
    struct TCase {
        WPARAM asking;
        unsigned port;
        std::size_t askerGets;
        std::size_t otherGets;
    };
    // A window handle in wParam sends the answer to that window only. A wParam of 0 sends it to
    // both of the windows registered with true.
    const TCase cases[] = {{reinterpret_cast<WPARAM>(hAsker), 5885, 1, 0}, {0, 0, 1, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.asking);
        asker.received.clear();
        other.received.clear();
        EXPECT_TRUE(control::gAnswerServerPort(hMain, c.asking, c.port));
        Drain();
        ASSERT_EQ(asker.received.size(), c.askerGets);
        EXPECT_EQ(other.received.size(), c.otherGets);
        // Either way, the answer carries the answering window in wParam and the port in lParam.
        // The asker's first record exists in both cases, as the ASSERT above makes sure.
        EXPECT_EQ(asker.received[0].message, control::gnServerPortMessage);
        EXPECT_EQ(asker.received[0].wParam, reinterpret_cast<WPARAM>(hMain)) << "the answering window";
        EXPECT_EQ(asker.received[0].lParam, static_cast<LPARAM>(c.port));
    }
    asker.received.clear();
    // The announcement reaches the asker with kAnnounceVarkon in wParam and this process's id in
    // lParam.
    EXPECT_TRUE(control::gAnnounceToSchematic());
    Drain();
    ASSERT_EQ(asker.received.size(), 1u);
    EXPECT_EQ(asker.received[0].message, control::gnPlexarMessage);
    EXPECT_EQ(asker.received[0].wParam, control::kAnnounceVarkon);
    EXPECT_EQ(asker.received[0].lParam, static_cast<LPARAM>(getpid()));
    for (HWND hWnd : {hAsker, hOther, hMain})
        win::gUnregisterWindow(hWnd);
}

TEST(RegisteredMessagesTest, TheFilterAllowsThreeMessagesInOrder) {
    // Any handle value serves here; the filter records what it allows for that handle.
    const HWND hMain = reinterpret_cast<HWND>(0x40000010);
    EXPECT_TRUE(control::gAllowRegisteredMessages(hMain));
    // Exactly these three messages are allowed, in this order.
    EXPECT_EQ(win::gAllowedWindowMessages(hMain),
              (std::vector<UINT>{control::gnGetServerPortMessage, control::gnTaskbarButtonCreatedMessage,
                                 control::gnLanguageChangedMessage}));
    EXPECT_EQ(LoadLibraryA("no-such.dll"), nullptr);
    EXPECT_NE(LoadLibraryA("USER32"), nullptr);
}

} // namespace
