// Drawing of the panel tree: strips, mask modes, clipping, and above all
// that redrawing only the modified rectangles gives the pixels of a full
// redraw after any sequence of changes.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "panel_test_util.h"

using namespace paneltest;

namespace {

// A panel must be created before it draws. Before Create, Draw still returns true but leaves the
// cleared destination untouched, which the zero colour at (10, 10) shows.
TEST(PanelDraw, NewPanelDefaultsAndCreatedGate) {
    TNxRGBPanel p(nullptr);
    EXPECT_EQ(p.SizeX(), 640);
    EXPECT_EQ(p.SizeY(), 480);
    EXPECT_EQ(p.OffsetX(), 0);
    EXPECT_TRUE(p.Visible());
    EXPECT_FALSE(p.Created());

    auto img = MakeImage(640, 480, 1);
    p.SetImage(img.get());
    auto dest = MakeBits(640, 480);
    dest->Cls();
    EXPECT_TRUE(p.Draw(dest.get()));
    EXPECT_EQ(Colour(*dest, 10, 10), 0u) << "a panel that is not created draws nothing";
    // After Create, the same Draw copies the image, so the destination pixel matches the image's
    // pixel at the same point.
    ASSERT_TRUE(p.Create());
    EXPECT_TRUE(p.Draw(dest.get()));
    EXPECT_EQ(dest->PGet(10, 10), img->PGet(10, 10));
}

TEST(PanelDraw, AutoSizeStripsAndBlockIndex) {
    TNxRGBPanel root(nullptr);
    TNxRGBPanel p(nullptr, &root);
    // The image stacks three 100-row strips, 300 rows in all. Because NumBlock is set before the
    // image, auto-size takes one strip's height, so the panel is 100 by 100 and not 100 by 300.
    auto img = MakeStrips(100, 100, 3, 0x102030);
    p.SetNumBlock(3);
    p.SetImage(img.get());
    EXPECT_EQ(p.SizeX(), 100);
    EXPECT_EQ(p.SizeY(), 100);
    p.SetBlockIndex(2);
    EXPECT_EQ(p.BlockIndex(), 2);
    p.SetBlockIndex(3);  // out of range: ignored
    EXPECT_EQ(p.BlockIndex(), 2);
    root.AllCreate();
    auto dest = MakeBits(640, 480);
    root.Draw(dest.get());
    // The test expects strip k to carry the base colour plus k, so strip 2 reads 0x102030 + 2.
    EXPECT_EQ(Colour(*dest, 50, 50), 0x102032u) << "strip 2 shows rows 200-299";
    // With two strips, index 2 is out of range and is lowered to the last valid index 1, while the
    // size keeps the old strip height of 100.
    p.SetNumBlock(2);
    EXPECT_EQ(p.BlockIndex(), 1) << "index cut to the new strip count";
    EXPECT_EQ(p.SizeY(), 100) << "the size is not recomputed";
}

TEST(PanelDraw, MaskModes) {
    TNxRGBPanel root(nullptr);
    auto back = MakeStrips(64, 16, 1, 0x000080);
    root.SetImage(back.get());
    TNxRGBPanel child(nullptr, &root);
    // The child is 16 by 16, red on the right half and the key colour green on the left, over a
    // dark blue root. Its alpha plane is 255 except the top eight rows, which are 0.
    auto img = MakeBits(16, 16);
    img->BoxFill(0, 0, 15, 15, img->TNxRGBtoPixel(0xFF0000));
    img->BoxFill(0, 0, 7, 15, img->TNxRGBtoPixel(0x00FF00));  // left half: the key colour
    TNxAlpha a;
    a.Resize(16, 16);
    a.Create();
    a.Fill(255);
    a.BoxFill(0, 0, 15, 7, 0);  // top half transparent
    child.SetImage(img.get());
    child.SetAlpha(&a);
    child.SetColorKey(TNxRGB(0x00FF00));
    root.AllCreate();
    auto dest = MakeBits(64, 16);

    struct Case {
        uint8_t mode;
        uint32_t topLeft, bottomLeft, bottomRight;
    } cases[] = {
        {mmOpaque, 0x00FF00, 0x00FF00, 0xFF0000},
        {mmAlpha, 0x000080, 0x00FF00, 0xFF0000},
        {mmKey, 0x000080, 0x000080, 0xFF0000},
        {mmNone, 0x000080, 0x000080, 0x000080},
    };
    // (2, 2) lies in the green, transparent quarter, (2, 12) in the green, opaque one, and (12,
    // 12) in the red, opaque one. Opaque ignores both masks, alpha mode hides only the zero-alpha
    // top, key mode hides every green pixel whatever the alpha, and mmNone leaves only the root.
    for (const Case& c : cases) {
        child.SetMaskMode(c.mode);
        // The root's 64 by 16 image covers the whole destination on each Draw, so no earlier
        // mode's pixels carry into the next case.
        root.Draw(dest.get());
        EXPECT_EQ(Colour(*dest, 2, 2), c.topLeft) << "mode " << int(c.mode);
        EXPECT_EQ(Colour(*dest, 2, 12), c.bottomLeft) << "mode " << int(c.mode);
        EXPECT_EQ(Colour(*dest, 12, 12), c.bottomRight) << "mode " << int(c.mode);
    }
    // Mode 1 without an alpha plane draws nothing.
    child.SetMaskMode(mmAlpha);
    child.SetAlpha(nullptr);
    root.Draw(dest.get());
    EXPECT_EQ(Colour(*dest, 12, 12), 0x000080u);
}

TEST(PanelDraw, OnDrawReplacesTheImage) {
    TNxRGBPanel root(nullptr);
    auto img = MakeStrips(32, 32, 1, 0x112233);
    root.SetImage(img.get());
    int calls = 0;
    // OnDraw takes over the panel's drawing. The handler paints its own colour, the image's colour
    // never appears, and one full Draw calls it once.
    root.OnDraw = [&](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
        ++calls;
        // For this root at the origin, the test expects the destination point X, Y to equal the
        // source point SX, SY.
        EXPECT_EQ(X, SX);
        EXPECT_EQ(Y, SY);
        // DX and DY serve as the width and height, so the fill's right and bottom edges are X + DX
        // - 1 and Y + DY - 1.
        d->BoxFill(X, Y, X + DX - 1, Y + DY - 1, d->TNxRGBtoPixel(0xABCDEF));
        return true;
    };
    root.Create();
    auto dest = MakeBits(32, 32);
    root.Draw(dest.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Colour(*dest, 5, 5), 0xABCDEFu);
}

TEST(PanelDraw, OneStepMoveRedrawsOldAndNewAreaOnly) {
    TNxRGBPanel root(nullptr);
    auto back = MakeImage(200, 100, 5);
    root.SetImage(back.get());
    TNxRGBPanel child(nullptr, &root);
    auto img = MakeImage(20, 10, 6);
    child.SetImage(img.get());
    child.SetOffsetX(50);
    child.SetOffsetY(40);
    root.AllCreate();
    auto dest = MakeBits(200, 100);
    // A full Draw clears the modified state, so the set read after the move holds only that move's
    // effect.
    root.Draw(dest.get());
    EXPECT_FALSE(root.GetModified());

    child.SetOffsetX(51);
    TNxRectSet expected;
    // The 20 by 10 child sits at (50, 40). Moving it to x 51 dirties its old columns 50..69 and
    // its new columns 51..70, rows 40..49, so the union is {50, 40, 71, 50} with exclusive right
    // and bottom.
    expected.UnionRect(TNxRect{50, 40, 71, 50});
    TNxRectSet got;
    root.GetModifiedRectSet(got);
    // Subtracting in both directions shows that the reported set equals the expected one, with
    // nothing extra and nothing missing.
    TNxRectSet diff = got;
    diff.SubtractRectSet(expected);
    EXPECT_TRUE(diff.IsRectEmpty());
    TNxRectSet missing = expected;
    missing.SubtractRectSet(got);
    EXPECT_TRUE(missing.IsRectEmpty());
    TNxRectSet drawn;
    // Update repaints only the dirty set and returns it in drawn.
    EXPECT_TRUE(root.Update(dest.get(), drawn));
    EXPECT_EQ(drawn.AllUnionRect(), (TNxRect{50, 40, 71, 50}));
    EXPECT_EQ(dest->PGet(51, 40), img->PGet(0, 0));
    // Column 50 is no longer covered after the move, so it must show the root's background again.
    EXPECT_EQ(dest->PGet(50, 40), back->PGet(50, 40));
}

TEST(PanelDraw, ChildOutsideParentIsCutWhenDrawnAndReported) {
    TNxRGBPanel root(nullptr);
    auto back = MakeImage(100, 100, 1);
    root.SetImage(back.get());
    TNxRGBPanel frame(nullptr, &root);
    // The frame spans 30 by 30 from (10, 10), so its right edge is x 40. The 40-wide child at
    // offset 20 starts at screen x 30 and would reach 70.
    frame.SetBounds(10, 10, 30, 30);
    TNxRGBPanel child(nullptr, &frame);
    auto img = MakeImage(40, 40, 2);
    child.SetImage(img.get());
    child.SetOffsetX(20);
    root.AllCreate();
    auto dest = MakeBits(100, 100);
    root.Draw(dest.get());
    // Screen (39, 15) is child pixel (39 - 30, 15 - 10) = (9, 5).
    EXPECT_EQ(dest->PGet(10 + 29, 15), img->PGet(9, 5)) << "inside the frame";
    EXPECT_EQ(dest->PGet(10 + 31, 15), back->PGet(41, 15)) << "cut at the frame's edge";

    child.SetModify();
    TNxRect r;
    ASSERT_TRUE(root.GetModifiedRect(r));
    // Marking the child modified reports only its visible part, from x 30 to the frame's right
    // edge 40 and from y 10 to the frame's bottom 40.
    EXPECT_EQ(r, (TNxRect{30, 10, 40, 40})) << "the change reported upward is cut to the frame";
}

// A small image on an opaque panel does not hide its parent where it does
// not reach; the parent must still paint there.
TEST(PanelDraw, ImageSmallerThanOpaquePanelLeavesNoHoles) {
    TNxRGBPanel root(nullptr);
    auto back = MakeStrips(50, 50, 1, 0x445566);
    root.SetImage(back.get());
    TNxRGBPanel child(nullptr, &root);
    // Auto-size is off, so the panel stays 40 by 40 while its image covers only the top-left 10 by
    // 10.
    child.SetAutoSize(false);
    child.SetBounds(0, 0, 40, 40);
    auto img = MakeStrips(10, 10, 1, 0xFF0000);
    child.SetImage(img.get());
    root.AllCreate();
    auto dest = MakeBits(50, 50);
    // The destination is prefilled with a colour no panel uses, so any pixel the tree fails to
    // paint would show it.
    dest->BoxFill(0, 0, 49, 49, dest->TNxRGBtoPixel(0x010101));
    root.Draw(dest.get());
    EXPECT_EQ(Colour(*dest, 5, 5), 0xFF0000u);
    // (30, 30) lies inside the child's bounds but outside its image, where the root's background
    // must appear.
    EXPECT_EQ(Colour(*dest, 30, 30), 0x445566u);
}

// --- Incremental drawing against a full redraw ---------------------------------------------

class TRandomTree {
public:
    // The size of the root and of every bitmap in the comparison.
    static constexpr int W = 160, H = 120;

    // Builds six image and alpha pairs, each two strips high to suit NumBlock 2, then ten panels.
    // The first four go on the root and later ones under a random earlier panel, which gives
    // nested trees. Every choice comes from the seeded generator, so a seed rebuilds the same tree
    // and the same steps.
    explicit TRandomTree(uint32_t seed) : rng_(seed) {
        for (int i = 0; i < 6; ++i) {
            int w = 8 + int(rng_() % 60), h = 8 + int(rng_() % 50);
            images_.push_back(MakeImage(w, h * 2, seed * 31 + uint32_t(i)));
            alphas_.push_back(MakeAlpha(w, h * 2, seed * 17 + uint32_t(i)));
        }
        back_ = MakeImage(W, H, seed);
        root_ = std::make_unique<TNxRGBPanel>(nullptr);
        root_->SetBounds(0, 0, W, H);
        root_->SetImage(back_.get());
        for (int i = 0; i < 10; ++i) {
            TNxRGBPanel* parent = (i < 4 || panels_.empty()) ? root_.get() : panels_[rng_() % panels_.size()].get();
            auto p = std::make_unique<TNxRGBPanel>(nullptr, parent);
            p->SetName("P" + std::to_string(i));
            p->SetNumBlock(2);
            ChangeImage(*p);
            // Offsets range from -20 to W - 21 and from -20 to H - 21, so some panels hang off the
            // root's top or left edge.
            p->SetOffsetX(int(rng_() % W) - 20);
            p->SetOffsetY(int(rng_() % H) - 20);
            panels_.push_back(std::move(p));
        }
        // AllCreate runs after the whole tree is built, so every panel starts out created.
        root_->AllCreate();
    }
    ~TRandomTree() {
        // Children before parents, so nothing points at a freed panel.
        while (!panels_.empty()) panels_.pop_back();
    }

    TNxRGBPanel& Root() { return *root_; }

    void ChangeImage(TNxRGBPanel& p) {
        // A k equal to the number of images picks no image and no alpha, so panels without a
        // picture also occur.
        size_t k = rng_() % (images_.size() + 1);
        p.SetImage(k < images_.size() ? images_[k].get() : nullptr);
        p.SetAlpha(k < images_.size() ? alphas_[k].get() : nullptr);
        p.SetMaskMode(uint8_t(rng_() % 4));
        // The key colour is the chosen image's pixel at (1, 1), so key mode always has at least
        // that pixel to hide.
        p.SetColorKey(k < images_.size() ? images_[k]->PixeltoTNxRGB(images_[k]->PGet(1, 1)) : TNxRGB());
    }

    // One random change; returns its description.
    std::string Step() {
        // Each step changes one random panel in one of ten ways. The description starts with the
        // panel's name, so the failure log reads as a history of steps.
        TNxRGBPanel& p = *panels_[rng_() % panels_.size()];
        std::ostringstream d;
        d << p.Name() << " ";
        switch (rng_() % 10) {
        case 0:
            d << "move";
            // Moves by -20..20 horizontally and -15..15 vertically.
            p.SetOffsetX(p.OffsetX() + int(rng_() % 41) - 20);
            p.SetOffsetY(p.OffsetY() + int(rng_() % 31) - 15);
            break;
        case 1:
            d << (p.Visible() ? "hide" : "show");
            p.SetVisible(!p.Visible());
            break;
        case 2:
            d << "image";
            ChangeImage(p);
            break;
        case 3: {
            d << "alpha";
            p.SetAlpha(rng_() % 3 == 0 ? nullptr : alphas_[rng_() % alphas_.size()].get());
            break;
        }
        case 4: {
            TNxRGBPanel* parent = p.Parent();
            // Reordering needs a sibling; with fewer than two children the step changes nothing
            // and its description is only the name.
            if (!parent || parent->GetChildCount() < 2) break;
            TNxRGBPanel* other = parent->GetChild(int(rng_() % parent->GetChildCount()));
            if (rng_() % 2) {
                d << "raise over " << other->Name();
                // The sibling picked may be p itself.
                parent->RaiseOrder(&p, other);
                parent->RaiseOrder(other, &p);
            } else {
                d << "down under " << other->Name();
                parent->DownOrder(other, &p);
                parent->DownOrder(&p, other);
            }
            break;
        }
        case 5:
            d << "activate";
            p.SetActive();
            break;
        case 6:
            d << "strip";
            p.SetBlockIndex(1 - p.BlockIndex());
            break;
        case 7:
            d << "size";
            p.SetAutoSize(false);
            // Sizes run from 4..73 by 4..53, set after auto-size is turned off.
            p.SetSizeX(4 + int(rng_() % 70));
            p.SetSizeY(4 + int(rng_() % 50));
            break;
        case 8: {
            // A third of the time the new parent is the root; otherwise it is any panel, which may
            // be p itself or one of its descendants.
            TNxRGBPanel* np = rng_() % 3 == 0 ? root_.get() : panels_[rng_() % panels_.size()].get();
            d << "reparent to " << np->Name();
            p.SetParent(np);
            // If SetParent leaves p without a parent, p is put back under the root so it stays in
            // the drawn tree.
            if (!p.Parent()) p.SetParent(root_.get());
            break;
        }
        case 9:
            d << (p.Created() ? "release" : "create");
            // Release and Create toggle whether the panel takes part in drawing.
            if (p.Created()) p.Release();
            else p.Create();
            break;
        }
        return d.str();
    }

private:
    std::mt19937 rng_;
    std::vector<std::unique_ptr<TNxRGBBits>> images_;
    std::vector<std::unique_ptr<TNxAlpha>> alphas_;
    std::unique_ptr<TNxRGBBits> back_;
    std::unique_ptr<TNxRGBPanel> root_;
    std::vector<std::unique_ptr<TNxRGBPanel>> panels_;
};

// Runs 12 seeds of 250 random steps each. After every step, Update is applied to a bitmap kept
// only by incremental updates, and the result is compared pixel by pixel with a fresh full Draw.
TEST(PanelDraw, IncrementalRedrawEqualsFullRedraw) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        TRandomTree tree(seed);
        auto inc = MakeBits(TRandomTree::W, TRandomTree::H);
        auto before = MakeBits(TRandomTree::W, TRandomTree::H);
        auto full = MakeBits(TRandomTree::W, TRandomTree::H);
        // One full Draw starts the incremental bitmap.
        tree.Root().Draw(inc.get());
        std::vector<std::string> history;
        for (int step = 0; step < 250; ++step) {
            history.push_back(tree.Step());
            // A copy of the incremental bitmap from before this step's Update, used to catch
            // pixels changed outside the reported drawn set.
            before->Draw(0, 0, *inc, 0, 0, TRandomTree::W, TRandomTree::H);
            TNxRectSet drawn;
            tree.Root().Update(inc.get(), drawn);
            EXPECT_FALSE(tree.Root().GetModified());
            // The full bitmap is refilled each step, so pixels left from the previous step cannot
            // hide one that the full Draw fails to paint.
            full->BoxFill(0, 0, TRandomTree::W - 1, TRandomTree::H - 1, 0xFF00FF);
            tree.Root().Draw(full.get());
            for (int y = 0; y < TRandomTree::H; ++y) {
                for (int x = 0; x < TRandomTree::W; ++x) {
                    bool inDrawn = false;
                    for (const TNxRect& r : drawn) inDrawn = inDrawn || r.InRect(x, y);
                    // A pixel fails if it differs from the full redraw, or if it lies outside
                    // every drawn rectangle yet changed during Update.
                    if (inc->PGet(x, y) != full->PGet(x, y) || (!inDrawn && inc->PGet(x, y) != before->PGet(x, y))) {
                        std::string h;
                        for (const auto& s : history) h += s + "\n";
                        // FAIL returns from the test, so the first bad pixel ends all seeds; the
                        // printed history lets the failing sequence be replayed.
                        FAIL() << "seed " << seed << " step " << step << " pixel " << x << "," << y
                               << (inDrawn ? "" : " (outside the drawn set)") << " after:\n"
                               << h;
                    }
                }
            }
        }
    }
}

}  // namespace
