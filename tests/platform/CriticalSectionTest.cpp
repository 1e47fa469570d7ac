// The re-entrant critical section and the process-wide status lock.
#include "platform/win/CriticalSection.h"
#include "platform/win/Messages.h"
#include "platform/win/StatusLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Whether another thread could take the section right now.
bool FreeForOthers(LPCRITICAL_SECTION section) {
    return std::async(std::launch::async,
                      [section] {
                          if (!TryEnterCriticalSection(section)) return false;
                          LeaveCriticalSection(section);
                          return true;
                      })
        .get();
}

TEST(CriticalSectionTest, TheOwnerEntersAgainAndOthersWaitUntilItLeftAsOften) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner may enter again";
    EnterCriticalSection(&section);
    EXPECT_FALSE(FreeForOthers(&section));
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(FreeForOthers(&section)) << "entered three times, left twice";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(FreeForOthers(&section));
    DeleteCriticalSection(&section);
}

TEST(CriticalSectionTest, ThreadsTakeTurns) {
    win::TCriticalSection section;
    long counter = 0; // guarded by the section alone
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                win::TCriticalSectionLock lock(section);
                std::lock_guard again(section); // re-entry through the standard guard
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(CriticalSectionTest, TheGuardReleasesWhenAnExceptionPasses) {
    win::TCriticalSection section;
    try {
        win::TCriticalSectionLock lock(section);
        throw std::runtime_error("setter failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOthers(section.Get()));
}

TEST(StatusLockTest, OneLockForTheWholeProcess) {
    win::TCriticalSection* fromOther = nullptr;
    std::thread([&] { fromOther = &gStatusLock(); }).join();
    EXPECT_EQ(fromOther, &gStatusLock());
}

// The status view's pattern: the GUI thread holds the status lock while it pumps; a handler inside
// the pump takes it again, while a setter on another thread waits until the pump is done.
class TStatusView : public win::TWindowTarget {
public:
    std::atomic<int> handledUnderLock{0};
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message != WM_USER + 2) return 0;
        if (!gStatusLock().TryLock()) return 0; // would mean a deadlock for a blocking setter
        ++handledUnderLock;
        gStatusLock().Unlock();
        return 1;
    }
};

TEST(StatusLockTest, HandlersInsideAPumpTakeItAgainWhileOtherThreadsWait) {
    win::gCloseMessageQueue();
    TStatusView view;
    const HWND hView = win::gRegisterWindow(&view);
    std::atomic<bool> posted{false};
    std::atomic<bool> setterInside{false};

    gStatusLock().Lock();
    std::thread setter([&] {
        PostMessage(hView, WM_USER + 2, 0x402, 0);
        posted = true;
        win::TCriticalSectionLock lock(gStatusLock());
        setterInside = true;
    });
    while (!posted)
        std::this_thread::yield();
    EXPECT_TRUE(win::gDispatchPending());
    EXPECT_EQ(view.handledUnderLock, 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(setterInside) << "the setter must wait while the GUI thread holds the lock";
    gStatusLock().Unlock();
    setter.join();
    EXPECT_TRUE(setterInside);
    win::gCloseMessageQueue();
}

} // namespace
