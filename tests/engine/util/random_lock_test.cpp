#include "engine/util/critical_section.h"
#include "engine/util/random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

TEST(Random, FirstValuesFromTheInitialState) {
    TRandom r;
    // word[0] + word[7] = F(33) + F(26) = 3524578 + 121393, in 16 bits, signed.
    EXPECT_EQ(r.Rnd(), -24045);
    // Indices step down with wrap: word[31] + word[6] = F(2) + F(27).
    EXPECT_EQ(r.Rnd(), -189);
    // word[30] + word[5] = F(3) + F(28).
    EXPECT_EQ(r.Rnd(), -9867);

    TRandom copy = r;   // the copy continues the same sequence
    for (int i = 0; i < 100; ++i) ASSERT_EQ(copy.Rnd(), r.Rnd());
}

TEST(Random, RangesAndDegenerateArguments) {
    TRandom r;
    EXPECT_EQ(r.Random(0), -1);
    EXPECT_EQ(r.Random(-3), -1);
    EXPECT_EQ(r.NormalDistribution(0), 0);
    EXPECT_EQ(r.NormalDistribution(65537), 0);
    int seen[10] = {};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(r.Random(1), 0);
        const int v = r.Random(10);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 10);
        ++seen[v];
        const int big = r.Random(100000);   // wider than one 16-bit draw
        ASSERT_GE(big, 0);
        ASSERT_LT(big, 100000);
        const int nd = r.NormalDistribution(5);
        ASSERT_GE(nd, -5);
        ASSERT_LE(nd, 5);
    }
    for (int v : seen) EXPECT_GT(v, 100);
}

TEST(NxCriticalSection, ReentrantOwnershipAndCheck) {
    TNxCriticalSection cs;
    auto otherCheck = [&cs] {
        bool got = false;
        std::thread t([&] {
            got = cs.Check();
            if (got) cs.Release();
        });
        t.join();
        return got;
    };

    EXPECT_TRUE(cs.Check());
    EXPECT_TRUE(cs.Check());            // recursive
    cs.Acquire();                       // deeper still
    EXPECT_FALSE(otherCheck());
    std::thread([&] { cs.Release(); }).join();   // not the owner: nothing happens
    cs.Release();
    cs.Release();
    EXPECT_FALSE(otherCheck());         // one level still held
    cs.Release();
    EXPECT_TRUE(otherCheck());
    cs.Release();                       // releasing a free lock does nothing
    EXPECT_TRUE(otherCheck());
}

TEST(NxCriticalSection, BlockedAcquireTakesOverOnRelease) {
    TNxCriticalSection cs;
    cs.Acquire();
    std::promise<void> letGo;
    std::atomic<bool> owned{false};
    std::thread waiter([&] {
        cs.Acquire();
        owned = true;
        letGo.get_future().wait();
        cs.Release();
    });
    while (cs.WaitingCount() != 1) std::this_thread::yield();
    EXPECT_FALSE(owned);
    cs.Release();
    while (!owned) std::this_thread::yield();
    EXPECT_FALSE(cs.Check());           // the waiter owns it now
    letGo.set_value();
    waiter.join();
    EXPECT_TRUE(cs.Check());
    cs.Release();
}
