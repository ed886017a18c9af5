// The drawing prologue: which locks a drawing holds, and that a drawing
// under way elsewhere makes the next one skip without taking anything.
#include <gtest/gtest.h>

#include <future>

#include "app/draw_scope.h"

namespace {

// Whether another thread could take cs right now.
bool FreeElsewhere(TNxCriticalSection& cs) {
    // The check runs on another thread, so the answer does not depend on what the calling thread
    // holds. A successful Check is treated as taking the lock, so it is released at once and the
    // probe leaves the state as it found it.
    return std::async(std::launch::async, [&cs] {
               if (!cs.Check()) return false;
               cs.Release();
               return true;
           })
        .get();
}

// Every test builds its own Locks, so all three sections start free.
struct Locks {
    TNxCriticalSection paint, game, draw;
    TNxRGBBits target;
};

// For both values of takeGame, paint and draw are held inside the block. The game lock is held
// only when takeGame is true, and all three are free once the scope ends.
TEST(DrawScope, HoldsGameLockUnlessBusyAndLetsEverythingGo) {
    for (bool takeGame : {true, false}) {
        SCOPED_TRACE(takeGame);
        Locks l;
        {
            TDrawScope scope(l.paint, l.game, l.draw, takeGame, [&] { return &l.target; });
            ASSERT_TRUE(scope);
            EXPECT_EQ(&scope.Target(), &l.target);
            EXPECT_FALSE(FreeElsewhere(l.paint));
            EXPECT_EQ(FreeElsewhere(l.game), !takeGame);
            EXPECT_FALSE(FreeElsewhere(l.draw));
        }
        EXPECT_TRUE(FreeElsewhere(l.paint));
        EXPECT_TRUE(FreeElsewhere(l.game));
        EXPECT_TRUE(FreeElsewhere(l.draw));
    }
}

TEST(DrawScope, WithoutTargetNothingIsDrawnAndNothingStaysHeld) {
    Locks l;
    {
        // If the supplier returns no target, the scope is false and it gives back whatever it had
        // taken.
        TDrawScope scope(l.paint, l.game, l.draw, true, [] { return static_cast<TNxRGBBits*>(nullptr); });
        EXPECT_FALSE(scope);
    }
    EXPECT_TRUE(FreeElsewhere(l.paint));
    EXPECT_TRUE(FreeElsewhere(l.game));
    EXPECT_TRUE(FreeElsewhere(l.draw));
}

// The promises order the two threads. "held" makes sure paint is taken before the scope is built,
// and "done" keeps it held until the checks are over.
TEST(DrawScope, SkipsWhileAnotherDrawingHoldsThePaintGuard) {
    Locks l;
    std::promise<void> held, done;
    auto other = std::async(std::launch::async, [&] {
        l.paint.Acquire();
        held.set_value();
        done.get_future().wait();
        l.paint.Release();
    });
    held.get_future().wait();
    bool looked = false;
    {
        TDrawScope scope(l.paint, l.game, l.draw, true, [&] {
            looked = true;
            return &l.target;
        });
        // With paint busy, the scope gives up before it calls the supplier, and it takes neither
        // game nor draw.
        EXPECT_FALSE(scope);
        EXPECT_FALSE(looked);
        EXPECT_TRUE(FreeElsewhere(l.game));
        EXPECT_TRUE(FreeElsewhere(l.draw));
    }
    done.set_value();
    // Joining the other thread makes sure it has released paint before paint is probed.
    other.get();
    EXPECT_TRUE(FreeElsewhere(l.paint));
}

}  // namespace
