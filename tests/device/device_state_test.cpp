// The device's state and its host wait gate: the transitions the table allows, a stream
// that Close leaves marked, and a gate that lets no wait outlast Shut.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "device/KtDeviceState.h"
#include "device/KtHostWaitGate.h"

namespace
{
// Drives the device state through its transition table and the host wait gate through shut and
// open. Each path starts on a fresh state and must have every move accepted; refused moves are
// checked both against the table alone and on an object, whose state must stay put. The gate test
// holds three threads inside, shuts the gate with a callback that wakes them, and then opens it
// again.
TEST(DeviceState, PathsThroughTheTableEndWhereTheyShould)
{
    struct SCase
    {
        const char* name;
        std::vector<EKtDeviceState> moves;
        // What Get reports at the end, which is not always the last move: a stream that was closed
        // ends with eDeviceClosed but still reads eDeviceStreaming.
        EKtDeviceState end;
        bool streaming;
    };
    const SCase cases[] = {
        {"open and close", {eDeviceOpening, eDeviceOpen, eDeviceClosing, eDeviceClosed}, eDeviceClosed, false},
        {"a stream and its stop", {eDeviceOpening, eDeviceOpen, eDeviceStreaming, eDeviceOpen}, eDeviceOpen, false},
        {"close keeps a stream marked",
         {eDeviceOpening, eDeviceOpen, eDeviceStreaming, eDeviceClosing, eDeviceClosed},
         eDeviceStreaming,
         true},
        {"open again keeps it too",
         {eDeviceOpening, eDeviceOpen, eDeviceStreaming, eDeviceClosing, eDeviceClosed, eDeviceOpening, eDeviceOpen},
         eDeviceStreaming,
         true},
        {"recovery and back", {eDeviceOpening, eDeviceOpen, eDeviceStreaming, eDeviceRecovering, eDeviceStreaming},
         eDeviceStreaming,
         true},
        {"stop during recovery", {eDeviceOpening, eDeviceOpen, eDeviceStreaming, eDeviceRecovering, eDeviceOpen},
         eDeviceOpen,
         false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CKtDeviceState state;
        for (EKtDeviceState move : c.moves)
            EXPECT_TRUE(state.MoveTo(move)) << CKtDeviceState::Name(move);
        EXPECT_EQ(c.end, state.Get());
        EXPECT_EQ(c.streaming, state.IsStreaming());
    }
}

TEST(DeviceState, RefusedMovesChangeNothing)
{
    const struct
    {
        EKtDeviceState from;
        EKtDeviceState to;
    } refused[] = {{eDeviceClosed, eDeviceStreaming}, {eDeviceClosed, eDeviceOpen}, {eDeviceOpen, eDeviceRecovering},
                   {eDeviceStreaming, eDeviceStreaming}, {eDeviceClosing, eDeviceOpen}};
    for (const auto& move : refused)
        EXPECT_FALSE(CKtDeviceState::IsAllowed(move.from, move.to))
            << CKtDeviceState::Name(move.from) << " -> " << CKtDeviceState::Name(move.to);
    CKtDeviceState state;
    EXPECT_FALSE(state.MoveTo(eDeviceStreaming));
    EXPECT_EQ(eDeviceClosed, state.Get());
    // The table allows open to streaming, so this refusal comes from the object being closed and
    // not open.
    EXPECT_FALSE(state.MoveFrom(eDeviceOpen, eDeviceStreaming));
    EXPECT_EQ(eDeviceClosed, state.Get());
}

TEST(HostWaitGate, ShutReturnsOnlyOnceEveryWaiterLeftAndAdmitsNoneUntilOpened)
{
    CKtHostWaitGate gate;
    std::atomic<bool> woken(false);
    std::atomic<int> inside(0);
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [&] {
            CKtHostWait wait(gate);
            ASSERT_TRUE(wait.Entered());
            ++inside;
            // Bounded at 100000 sleeps of 50 us, at least 5 s, so a wake that never comes ends in
            // a failed check and not in a hang.
            for (int spin = 0; spin < 100000 && !woken; ++spin)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            // Counted down before wait is destroyed, so once the gate has seen a waiter leave,
            // inside no longer includes it.
            --inside;
        }));
    // All three must be inside before the gate shuts; one arriving later would be turned away and
    // fail its own assertion.
    for (int spin = 0; spin < 100000 && inside < 3; ++spin)
        std::this_thread::yield();
    int wakes = 0;
    gate.Shut([&] {
        ++wakes;
        woken = true;
    });
    EXPECT_EQ(0, inside.load());
    // The gate may call the wake function more than once, so only a lower bound is checked.
    EXPECT_GE(wakes, 1);
    EXPECT_TRUE(gate.IsShut());
    {
        CKtHostWait late(gate);
        EXPECT_FALSE(late.Entered());
    }
    gate.Open();
    CKtHostWait again(gate);
    EXPECT_TRUE(again.Entered());
    for (std::future<void>& waiter : waiters)
        waiter.get();
}
}
