// The PC's events that the streaming thread waits on.
#include "pc/PcEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

TEST(EventTest, ASetIsKeptUntilAWaitTakesIt)
{
    PDEvent *events[3] = {PDEvent_Create("first"), PDEvent_Create("second"),
                          PDEvent_Create("third")};
    // With a zero timeout and nothing set, the wait returns -1 at once, so a zero timeout polls
    // without blocking.
    EXPECT_EQ(PDEvent_WaitAny(events, 3, 0), -1);
    // Set before anyone waits: kept; several set: the lowest index first, each taken once.
    PDEvent_Set(events[2]);
    PDEvent_Set(events[1]);
    PDEvent_Set(events[1]);
    // Setting events[1] twice still leaves it to be taken only once: the waits give 1, then 2,
    // then -1.
    EXPECT_EQ(PDEvent_WaitAny(events, 3, 0), 1);
    EXPECT_EQ(PDEvent_WaitAny(events, 3, 0), 2);
    EXPECT_EQ(PDEvent_WaitAny(events, 3, 0), -1);
    PDEvent_Set(events[0]);
    PDEvent_Reset(events[0]);
    // The reset clears the pending set, so the zero-timeout single wait reports 0.
    EXPECT_EQ(PDEvent_Wait(events[0], 0), 0);
    // A null entry is never taken.
    PDEvent *withNull[2] = {nullptr, events[2]};
    PDEvent_Set(events[2]);
    // The result is the index within withNull, not within events.
    EXPECT_EQ(PDEvent_WaitAny(withNull, 2, 0), 1);
    for (PDEvent *e : events)
        PDEvent_Destroy(e);
}

TEST(EventTest, AWaitWakesWhenAnotherThreadSetsOrTimesOut)
{
    PDEvent *events[2] = {PDEvent_Create("waited"), PDEvent_Create("set by another thread")};
    const auto began = std::chrono::steady_clock::now();
    // With nothing set, a 30 ms timeout returns -1 no sooner than 30 ms after the call began.
    EXPECT_EQ(PDEvent_WaitAny(events, 2, 30), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(30));
    std::thread setter(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            PDEvent_Set(events[1]);
        });
    // A timeout of -1 blocks until the other thread sets events[1], about 20 ms later.
    EXPECT_EQ(PDEvent_WaitAny(events, 2, -1), 1);
    setter.join();
    for (PDEvent *e : events)
        PDEvent_Destroy(e);
}

TEST(EventTest, AnEventKeepsACopyOfItsName)
{
    char name[] = "sound stream - exit";
    PDEvent *named = PDEvent_Create(name);
    name[0] = 'X'; // the caller's text may change or go
    EXPECT_STREQ(PDEvent_GetName(named), "sound stream - exit");
    PDEvent *unnamed = PDEvent_Create(nullptr);
    EXPECT_STREQ(PDEvent_GetName(unnamed), "");
    // A null event gives an empty name, like an event created without one.
    EXPECT_STREQ(PDEvent_GetName(nullptr), "");
    const std::string longName(100, 'n');
    PDEvent *cut = PDEvent_Create(longName.c_str());
    // A 100-character name is kept only as its first 63 characters.
    EXPECT_EQ(std::string(PDEvent_GetName(cut)), longName.substr(0, 63));
    for (PDEvent *e : {named, unnamed, cut})
        PDEvent_Destroy(e);
}
