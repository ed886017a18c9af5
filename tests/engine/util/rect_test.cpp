/*
 * Tests the rectangle helpers and the rectangle set with half-open edges: right and bottom are
 * exclusive, so rectangles that only touch share no cell. The single-rectangle tests check both
 * the returned flag and the rectangle written, including the zero rectangle left on an empty
 * result. The set tests build sets through UnionRect and read them back by index, Count,
 * iteration, AllUnionRect and a conversion to TNxRect. A randomized test draws each set onto a 24
 * by 24 grid so that its coverage can be compared cell by cell with a plain reference.
 */
#include "engine/util/rect.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

// Shorthand in left, top, right, bottom order.
TNxRect R(int l, int t, int r, int b) { return TNxRect{l, t, r, b}; }

// Coverage of a set on a small grid, to compare regions cell by cell.
constexpr int kGrid = 24;
using Grid = std::array<std::array<int, kGrid>, kGrid>;

// Counts how many members cover each cell, with right and bottom exclusive. A disjoint set gives
// only 0s and 1s, so any overlap shows up as a 2. Members must lie inside the grid, because the
// indices go straight into the arrays.
Grid Cover(const TNxRectSet& set) {
    Grid g{};
    for (const TNxRect& r : set)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) ++g[y][x];
    return g;
}

}  // namespace

TEST(NxRect, IntersectUnionAndEmptyResults) {
    // Starts from a non-zero value so the checks show that IntersectRect writes its result instead
    // of keeping the old one.
    TNxRect r{9, 9, 9, 9};
    EXPECT_TRUE(r.IntersectRect(R(0, 0, 10, 10), R(5, 5, 15, 15)));
    EXPECT_EQ(r, R(5, 5, 10, 10));
    EXPECT_FALSE(r.IntersectRect(R(0, 0, 10, 10), R(10, 0, 20, 10)));   // touching only
    // A failed intersection leaves the zero rectangle, not the earlier result.
    EXPECT_EQ(r, R(0, 0, 0, 0));
    r = R(1, 2, 3, 4);
    EXPECT_FALSE(r.IntersectRect(R(0, 0, 10, 10), R(5, 5, 5, 9)));        // b empty
    EXPECT_EQ(r, R(0, 0, 0, 0));

    EXPECT_TRUE(r.UnionRect(R(0, 0, 2, 2), R(5, 6, 7, 8)));
    EXPECT_EQ(r, R(0, 0, 7, 8));
    EXPECT_TRUE(r.UnionRect(R(3, 3, 3, 9), R(5, 6, 7, 8)));                // empty a is ignored
    EXPECT_EQ(r, R(5, 6, 7, 8));
    // With both operands empty there is nothing to join, so the result is false and the zero
    // rectangle.
    EXPECT_FALSE(r.UnionRect(R(3, 3, 3, 9), R(1, 1, 0, 0)));
    EXPECT_EQ(r, R(0, 0, 0, 0));

    // Results may alias an operand.
    r = R(0, 0, 10, 10);
    // Here r is both operand and result: (0,0,10,10) with (2,3,20,20) takes the larger left and
    // top, 2 and 3, and the smaller right and bottom, 10.
    EXPECT_TRUE(r.IntersectRect(r, R(2, 3, 20, 20)));
    EXPECT_EQ(r, R(2, 3, 10, 10));

    EXPECT_TRUE(R(0, 0, 10, 10).InRect(9, 0));
    // x equal to right lies outside because the right edge is exclusive.
    EXPECT_FALSE(R(0, 0, 10, 10).InRect(10, 5));
    EXPECT_TRUE(R(0, 0, 10, 10).InRect(R(0, 0, 10, 10)));
    // The rectangle form asks whether the argument lies wholly inside, so a single column out to
    // the left fails.
    EXPECT_FALSE(R(0, 0, 10, 10).InRect(R(-1, 0, 10, 10)));
}

TEST(NxRect, SubtractOnlyWhenOneRectangleRemains) {
    // a shrinks only when b covers a full strip along one edge. When the remainder would take more
    // than one rectangle (a band, a hole or a corner), or when b misses, a is returned whole.
    struct Case { TNxRect a, b, want; const char* what; } cases[] = {
        {R(0, 0, 10, 10), R(-5, -5, 15, 4), R(0, 4, 10, 10), "covers the top"},
        {R(0, 0, 10, 10), R(0, 6, 10, 20), R(0, 0, 10, 6), "covers the bottom"},
        {R(0, 0, 10, 10), R(-1, -1, 3, 11), R(3, 0, 10, 10), "covers the left"},
        {R(0, 0, 10, 10), R(7, 0, 12, 10), R(0, 0, 7, 10), "covers the right"},
        {R(0, 0, 10, 10), R(-1, -1, 11, 11), R(0, 0, 0, 0), "covers everything"},
        {R(0, 0, 10, 10), R(0, 3, 10, 6), R(0, 0, 10, 10), "band through the middle"},
        {R(0, 0, 10, 10), R(3, 3, 6, 6), R(0, 0, 10, 10), "hole in the middle"},
        {R(0, 0, 10, 10), R(5, 5, 15, 15), R(0, 0, 10, 10), "corner overlap"},
        {R(0, 0, 10, 10), R(0, 20, 10, 30), R(0, 0, 10, 10), "spans but misses"},
    };
    for (const Case& c : cases) {
        TNxRect r;
        r.SubtractRect(c.a, c.b);
        EXPECT_EQ(r, c.want) << c.what;
    }
}

TEST(NxRectSet, UnionKeepsMembersDisjointAndMerges) {
    TNxRectSet set;
    // A zero-width rectangle adds nothing, so UnionRect reports false.
    EXPECT_FALSE(set.UnionRect(R(5, 5, 5, 9)));       // empty ignored
    EXPECT_TRUE(set.UnionRect(R(0, 0, 10, 10)));
    set.UnionRect(R(2, 2, 4, 4));                       // inside a member
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_EQ(set[0], R(0, 0, 10, 10));

    // The new rectangle has the same left and right and starts at the member's bottom, so the
    // member grows to bottom 15 instead of a second member being added.
    set.UnionRect(R(0, 10, 10, 15));                    // same width, directly below
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_EQ(set[0], R(0, 0, 10, 15));
    set.UnionRect(R(10, 0, 12, 15));                    // same height, directly right
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_EQ(set[0], R(0, 0, 12, 15));

    TNxRectSet split;
    split.UnionRect(R(0, 0, 10, 10));
    // The overlap is stored as horizontal bands. Rows 0 to 5 hold only the first rectangle, rows 5
    // to 10 join both into 0..15, and rows 10 to 15 hold only the second, so no cell is stored
    // twice.
    split.UnionRect(R(5, 5, 15, 15));                   // shifted right and down
    ASSERT_EQ(split.Count(), 3u);
    EXPECT_EQ(split[0], R(0, 0, 10, 5));
    EXPECT_EQ(split[1], R(0, 5, 15, 10));
    EXPECT_EQ(split[2], R(5, 10, 15, 15));
    EXPECT_EQ(split.AllUnionRect(), R(0, 0, 15, 15));

    TNxRectSet swallow;                                 // a larger rect replaces members it covers
    swallow.UnionRect(R(1, 1, 2, 2));
    swallow.UnionRect(R(5, 5, 6, 6));
    swallow.UnionRect(R(0, 0, 8, 8));
    ASSERT_EQ(swallow.Count(), 1u);
    EXPECT_EQ(swallow[0], R(0, 0, 8, 8));
}

// Random rectangles: the set must cover exactly the union, each cell once.
TEST(NxRectSet, RandomUnionsCoverExactlyTheUnion) {
    // A fixed seed keeps all 300 rounds the same on every run.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pos(0, kGrid - 1);
    for (int round = 0; round < 300; ++round) {
        TNxRectSet set;
        Grid want{};
        for (int n = 0; n < 8; ++n) {
            int x0 = pos(rng), x1 = pos(rng), y0 = pos(rng), y1 = pos(rng);
            // Using min, and max plus one, keeps every rectangle non-empty and inside the grid, at
            // most 0..24 on each axis.
            TNxRect r = R(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
            set.UnionRect(r);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) want[y][x] = 1;
        }
        for (const TNxRect& m : set) ASSERT_FALSE(m.IsRectEmpty());
        // Comparing with the 0/1 reference checks that the whole union is covered and that no two
        // members overlap, since an overlap would count 2.
        ASSERT_EQ(Cover(set), want) << "round " << round;
    }
}

TEST(NxRectSet, IntersectSubtractAndBoundingBox) {
    TNxRectSet set;
    EXPECT_TRUE(set.IsRectEmpty());
    EXPECT_EQ(set.AllUnionRect(), R(0, 0, 0, 0));

    set.UnionRect(R(0, 0, 10, 10));
    set.UnionRect(R(20, 0, 30, 10));
    TNxRectSet copy = set;
    EXPECT_FALSE(copy.IntersectRect(R(12, 0, 18, 10)));  // misses every member
    EXPECT_TRUE(copy.IsRectEmpty());
    EXPECT_EQ(copy.Count(), 0u);

    copy = set;
    EXPECT_TRUE(copy.IntersectRect(R(5, 5, 25, 50)));
    ASSERT_EQ(copy.Count(), 2u);
    EXPECT_EQ(copy[0], R(5, 5, 10, 10));
    EXPECT_EQ(copy[1], R(20, 5, 25, 10));

    copy = set;
    copy.SubtractRect(R(-1, -1, 11, 11));                // covers the first member
    ASSERT_EQ(copy.Count(), 1u);
    EXPECT_EQ(copy[0], R(20, 0, 30, 10));
    copy.SubtractRect(R(22, 2, 25, 5));                  // cuts through the middle: kept whole
    EXPECT_EQ(copy[0], R(20, 0, 30, 10));

    // Intersecting with a set keeps what lies inside any of its members.
    TNxRectSet clip;
    clip.UnionRect(R(0, 0, 5, 10));
    clip.UnionRect(R(25, 0, 40, 10));
    copy = set;
    EXPECT_TRUE(copy.IntersectRectSet(clip));
    TNxRectSet want;
    want.UnionRect(R(0, 0, 5, 10));
    want.UnionRect(R(25, 0, 30, 10));
    EXPECT_EQ(copy.Rects(), want.Rects());

    copy.OffsetRect(1, 2);
    EXPECT_EQ(copy.AllUnionRect(), R(1, 2, 31, 12));
    EXPECT_EQ(static_cast<TNxRect>(copy), R(1, 2, 31, 12));
}
