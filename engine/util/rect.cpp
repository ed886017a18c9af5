/*
 * Does rectangle arithmetic and keeps a set of disjoint rectangles built on it. Every union into
 * the set goes through Add, which splits overlaps into bands and merges equal-sized neighbours.
 * Intersection and subtraction clip members in place with the single-rectangle operations and do
 * not merge the pieces again.
 */
#include "engine/util/rect.h"

#include <algorithm>

// Moves every edge outward by dx or dy; negative values shrink, and a result that turns empty is
// kept as it is, not zeroed.
bool TNxRect::InflateRect(int32_t dx, int32_t dy) {
    left -= dx; top -= dy; right += dx; bottom += dy;
    return true;
}

bool TNxRect::OffsetRect(int32_t dx, int32_t dy) {
    left += dx; top += dy; right += dx; bottom += dy;
    return true;
}

bool TNxRect::IntersectRect(const TNxRect& a, const TNxRect& b) {
    if (a.IsRectEmpty() || b.IsRectEmpty()) {
        SetRectEmpty();
        return false;
    }
    // Example: {0,0,10,10} and {5,5,20,8} give {5,5,10,8}; rectangles that only touch, right 10
    // against left 10, give an empty r and false.
    TNxRect r{std::max(a.left, b.left), std::max(a.top, b.top),
              std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsRectEmpty()) { SetRectEmpty(); return false; }
    *this = r;
    return true;
}

bool TNxRect::UnionRect(const TNxRect& a, const TNxRect& b) {
    const bool ea = a.IsRectEmpty(), eb = b.IsRectEmpty();
    if (ea && eb) { SetRectEmpty(); return false; }
    // An empty side is ignored, so a bounding box grown from an all-zero start does not stretch to
    // the origin.
    if (ea) { *this = b; return true; }
    if (eb) { *this = a; return true; }
    *this = TNxRect{std::min(a.left, b.left), std::min(a.top, b.top),
                    std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
    return true;
}

bool TNxRect::SubtractRect(const TNxRect& a, const TNxRect& b) {
    TNxRect r = a;
    // Example: a = {0,0,10,10}, b = {-5,0,15,4} spans a horizontally and covers its top, so the
    // result is {0,4,10,10}; a b inside a's middle leaves a unchanged.
    if (b.left <= a.left && b.right >= a.right) {
        if (a.top >= b.top && a.top < b.bottom) {
            r.top = b.bottom;
            if (r.top >= a.bottom) r = TNxRect{};
        } else if (b.top > a.top && b.top < a.bottom && b.bottom >= a.bottom) {
            r.bottom = b.top;
        }
    } else if (b.top <= a.top && b.bottom >= a.bottom) {
        if (a.left >= b.left && a.left < b.right) {
            r.left = b.right;
            if (r.left >= a.right) r = TNxRect{};
        } else if (b.left > a.left && b.left < a.right && b.right >= a.right) {
            r.right = b.left;
        }
    }
    *this = r;
    return true;
}

bool TNxRectSet::UnionRect(const TNxRect& r) {
    Add(r);
    // False only when r was empty and the set already held nothing.
    return !rects_.empty();
}

// Adds r to the disjoint set. Overlaps are resolved by replacing the member
// with up to three bands (above, across and below the overlap) that are added
// in turn; neighbours of equal width or height are merged into one member.
void TNxRectSet::Add(TNxRect r) {
    if (r.IsRectEmpty()) return;
    size_t i = 0;
    while (i < rects_.size()) {
        const TNxRect s = rects_[i];
        // An r already covered by one member adds nothing; a member inside r is dropped and the
        // scan goes on at the same index.
        if (s.InRect(r)) return;
        if (r.InRect(s)) {
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        TNxRect ov;
        if (ov.IntersectRect(r, s)) {
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
            // With equal tops s counts as upper and the top band gets zero height, which the
            // recursive Add drops; equal bottoms empty the bottom band the same way.
            const TNxRect& upper = r.top < s.top ? r : s;
            const TNxRect& lower = r.bottom > s.bottom ? r : s;
            // Example: r = {0,0,10,10} over s = {5,5,15,15} gives overlap {5,5,10,10}; s is
            // removed and {0,0,10,5}, {0,5,15,10} and {5,10,15,15} are added, disjoint and
            // covering both.
            TNxRect topBand{upper.left, upper.top, upper.right, ov.top};
            TNxRect midBand{std::min(r.left, s.left), ov.top, std::max(r.right, s.right), ov.bottom};
            TNxRect bottomBand{lower.left, ov.bottom, lower.right, lower.bottom};
            Add(topBand);
            Add(midBand);
            Add(bottomBand);
            return;
        }
        const bool sameColumns = r.left == s.left && r.right == s.right;
        const bool sameRows = r.top == s.top && r.bottom == s.bottom;
        if ((sameColumns && (r.top == s.bottom || r.bottom == s.top)) ||
            (sameRows && (r.left == s.right || r.right == s.left))) {
            // The grown r keeps scanning from the same index, so it may merge again with a later
            // member.
            r.UnionRect(r, s);
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    rects_.push_back(r);
}

bool TNxRectSet::UnionRectSet(const TNxRectSet& other) {
    // Copy first: other may be this very set.
    const std::vector<TNxRect> add = other.rects_;
    for (const TNxRect& r : add) Add(r);
    return !rects_.empty();
}

bool TNxRectSet::IntersectRect(const TNxRect& r) {
    size_t out = 0;
    for (const TNxRect& s : rects_) {
        TNxRect c;
        if (c.IntersectRect(s, r)) rects_[out++] = c;
    }
    rects_.resize(out);
    return out != 0;
}

bool TNxRectSet::IntersectRectSet(const TNxRectSet& other) {
    const std::vector<TNxRect> mine = rects_;
    const std::vector<TNxRect> clips = other.rects_;
    rects_.clear();
    // Members of each set are disjoint, so the clips are disjoint as well;
    // adding them through Add still merges neighbours.
    for (const TNxRect& o : clips) {
        for (const TNxRect& s : mine) {
            TNxRect c;
            if (c.IntersectRect(s, o)) Add(c);
        }
    }
    return !rects_.empty();
}

bool TNxRectSet::SubtractRect(const TNxRect& r) {
    size_t out = 0;
    for (const TNxRect& s : rects_) {
        TNxRect d;
        d.SubtractRect(s, r);
        // A member whose remainder would not be one rectangle is kept unchanged.
        if (!d.IsRectEmpty()) rects_[out++] = d;
    }
    rects_.resize(out);
    return true;
}

bool TNxRectSet::SubtractRectSet(const TNxRectSet& other) {
    const std::vector<TNxRect> sub = other.rects_;
    for (const TNxRect& r : sub) SubtractRect(r);
    return true;
}

bool TNxRectSet::OffsetRect(int32_t dx, int32_t dy) {
    for (TNxRect& s : rects_) s.OffsetRect(dx, dy);
    return true;
}

bool TNxRectSet::IsRectEmpty() const {
    // Also true for a set with no members.
    return std::all_of(rects_.begin(), rects_.end(), [](const TNxRect& s) { return s.IsRectEmpty(); });
}

TNxRect TNxRectSet::AllUnionRect() const {
    TNxRect box;
    // box starts as all zeros, which UnionRect ignores, so the first member becomes the box.
    for (const TNxRect& s : rects_) box.UnionRect(box, s);
    return box;
}
