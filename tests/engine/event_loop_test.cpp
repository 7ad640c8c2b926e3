#include "engine/event_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(EventLoop, MessagesInOrderThenQuit) {
    CXH_EventLoop loop;
    std::vector<uint32_t> got;
    std::thread poster([&] {
        loop.PostMessage(XH_WM_CLOSE);
        loop.PostCall([&] { got.push_back(99); });
        loop.PostMessage(XH_WM_DESTROY);
        loop.PostQuitMessage();
    });
    XHSTRU_MSG msg;
    while (loop.GetMessage(msg)) {
        if (msg.message == XH_WM_CALL) {
            msg.call();
        } else {
            got.push_back(msg.message);
        }
    }
    poster.join();
    EXPECT_EQ(got, (std::vector<uint32_t>{XH_WM_CLOSE, 99, XH_WM_DESTROY}));
    loop.PostMessage(XH_WM_CLOSE);  // after the quit: dropped
    EXPECT_FALSE(loop.GetMessage(msg));
}

TEST(EventLoop, TimersFireUntilKilledAndRestartWhenSetAgain) {
    CXH_EventLoop loop;
    // Taken before the timer is set: its first period counts from there.
    auto start = CXH_EventLoop::Clock::now();
    loop.SetTimer(1, 10);
    loop.SetTimer(2, 1000000);  // never due during the test
    XHSTRU_MSG msg;
    int fired = 0;
    while (fired < 3 && loop.GetMessage(msg)) {
        ASSERT_EQ(msg.message, XH_WM_TIMER);
        ASSERT_EQ(msg.wParam, 1u);
        ++fired;
    }
    EXPECT_GE(CXH_EventLoop::Clock::now() - start, std::chrono::milliseconds(30));
    loop.KillTimer(1);
    loop.SetTimer(2, 20);  // restarted with a short period
    ASSERT_TRUE(loop.GetMessage(msg));
    EXPECT_EQ(msg.wParam, 2u);
    loop.KillTimer(2);
    loop.PostQuitMessage();
    EXPECT_FALSE(loop.GetMessage(msg));
}
