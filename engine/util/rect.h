// Rectangles and rectangle sets. A rectangle is left, top, right, bottom with
// right and bottom exclusive; it is empty when left >= right or top >= bottom,
// and an empty result is always written as four zeros. A rectangle set is a
// list of pairwise disjoint rectangles used as a dirty region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TNxRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool NxRect(int32_t l, int32_t t, int32_t r, int32_t b) {
        left = l; top = t; right = r; bottom = b;
        return true;
    }
    bool EqualRect(const TNxRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool InflateRect(int32_t dx, int32_t dy);
    bool OffsetRect(int32_t dx, int32_t dy);
    bool SetRectEmpty() { return NxRect(0, 0, 0, 0); }
    bool IsRectEmpty() const { return left >= right || top >= bottom; }

    // this := a ∩ b; false (and all zeros) when a or b is empty or they miss.
    bool IntersectRect(const TNxRect& a, const TNxRect& b);
    // this := bounding box of whichever of a and b are non-empty; false (and
    // all zeros) when both are empty.
    bool UnionRect(const TNxRect& a, const TNxRect& b);
    // this := a - b when the remainder is one rectangle (b spans a across one
    // axis and covers one end of it); otherwise this := a.
    bool SubtractRect(const TNxRect& a, const TNxRect& b);

    bool InRect(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool InRect(const TNxRect& r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const TNxRect& o) const { return EqualRect(o); }
};

inline TNxRect NxRect(int32_t l, int32_t t, int32_t r, int32_t b) { return TNxRect{l, t, r, b}; }

class TNxRectSet {
public:
    TNxRectSet() { rects_.reserve(16); }

    // Adds r, splitting and merging so the members stay disjoint; returns
    // whether the set holds anything afterwards.
    bool UnionRect(const TNxRect& r);
    bool UnionRectSet(const TNxRectSet& other);
    // Clips every member to r, dropping members that vanish; returns whether
    // any member remains.
    bool IntersectRect(const TNxRect& r);
    // Keeps the part of the set that lies inside other (the union of the
    // clips against each of its members); returns whether anything remains.
    bool IntersectRectSet(const TNxRectSet& other);
    bool SubtractRect(const TNxRect& r);
    bool SubtractRectSet(const TNxRectSet& other);
    bool OffsetRect(int32_t dx, int32_t dy);
    bool SetRectEmpty() { rects_.clear(); return true; }
    bool IsRectEmpty() const;
    // Bounding box of all members (all zeros for an empty set).
    TNxRect AllUnionRect() const;
    explicit operator TNxRect() const { return AllUnionRect(); }

    size_t Count() const { return rects_.size(); }
    const TNxRect& operator[](size_t i) const { return rects_[i]; }
    const std::vector<TNxRect>& Rects() const { return rects_; }
    std::vector<TNxRect>::const_iterator begin() const { return rects_.begin(); }
    std::vector<TNxRect>::const_iterator end() const { return rects_.end(); }

private:
    void Add(TNxRect r);
    std::vector<TNxRect> rects_;
};
