// The display presenter over headless presentation buffers: pending sets of
// a flip chain, device loss, upload of changed areas only, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/devices/ddraw.h"
#include "platform/null/null_window.h"

namespace {

// Each test gets a headless null window, 32-bit colour and a system-memory back surface, and
// changes the mode before enabling.
class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        TWindowOptions o;
        o.headless = true;
        ASSERT_TRUE(win.Open(o)) << win.LastError();
        // The presenter is built on win, which is why TearDown releases it before closing the
        // window.
        dd = std::make_unique<TDDraw>(&win);
        dd->SetBitDepth(bd32);
        dd->SetBackType(btSystem);
    }
    void TearDown() override {
        // Released first, so dd never outlives the open window it was built on.
        dd.reset();
        win.Close();
    }

    // Enables a triple chain in full screen and presents until every buffer
    // holds the frame.
    void EnableTriple() {
        dd->SetFullScreen(true);
        dd->SetTripleBuffer(true);
        // Full screen with triple buffering gives a chain of three buffers.
        ASSERT_TRUE(dd->SetEnabled(true));
        ASSERT_EQ(dd->BufferCount(), 3);
        TNxRectSet none;
        // Two presents with no changed area carry the frame to the buffers not yet written. After
        // that no buffer has anything pending.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(dd->FlipModifyRect(none));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(dd->Pending(i).IsRectEmpty()) << i;
    }

    // Whether buffer b holds exactly the target's pixels inside r.
    bool BufferMatches(int b, const TNxRect& r) const {
        const TNxRGBBits* t = dd->Target();
        const uint8_t* buf = win.BufferBits(b);
        // Rows run from top to bottom - 1. Each row compares Width() pixels of 4 bytes, stepping
        // through the buffer by the chain pitch.
        for (int y = r.top; y < r.bottom; ++y)
            if (std::memcmp(buf + ptrdiff_t(y) * win.ChainPitch() + r.left * 4, t->PixelAddr(r.left, y),
                            size_t(r.Width()) * 4) != 0)
                return false;
        return true;
    }

    // r's right and bottom are exclusive, hence the - 1 for BoxFill's inclusive corners. The
    // target must be locked while drawing.
    void Paint(const TNxRect& r, uint32_t colour) {
        ASSERT_TRUE(dd->Lock());
        dd->Target()->BoxFill(r.left, r.top, r.right - 1, r.bottom - 1, dd->Target()->TNxRGBtoPixel(colour));
        dd->Unlock();
    }

    TNullWindow win;
    std::unique_ptr<TDDraw> dd;
    // The whole 640 x 480 picture, the area every shown buffer must match.
    const TNxRect screen{0, 0, 640, 480};
};

TEST_F(PresenterTest, TripleChainCopiesAChangedRectangleIntoEachBufferOnce) {
    EnableTriple();
    const TNxRect r{100, 50, 140, 90};
    Paint(r, 0x336699);
    TNxRectSet frame;
    frame.UnionRect(r);

    // Counters start here, so only the three presents below are measured.
    win.ResetStats();
    int front[3];
    for (int k = 0; k < 3; ++k) {
        // Only the first present reports r. The next two report nothing, yet must still bring r to
        // the buffers that lack it.
        const TNxRectSet& rects = k == 0 ? frame : TNxRectSet{};
        ASSERT_TRUE(dd->FlipModifyRect(rects));
        front[k] = win.FrontIndex();
        // The check below treats buffer (front + later - k) % 3 as the one shown later - k
        // presents on. For example, front 1 at k = 0 means buffers 2 and 0 each still have r
        // pending.
        EXPECT_TRUE(BufferMatches(front[k], screen)) << "present " << k;
        // Buffers not yet rewritten still lack exactly the rectangle.
        for (int later = k + 1; later < 3; ++later)
            EXPECT_EQ(dd->Pending((front[k] + later - k) % 3).AllUnionRect(), r);
    }
    EXPECT_NE(front[0], front[1]);
    EXPECT_NE(front[1], front[2]);
    TNxRect expect = r;
    auto s = win.Stats();
    // One copy of the 40 x 40 rectangle per buffer: 3 copies and 3 * 1600 = 4800 pixels.
    EXPECT_EQ(s.copies, 3u);
    EXPECT_EQ(s.copiedPixels, 3u * uint64_t(expect.Width()) * uint64_t(expect.Height()));
    EXPECT_EQ(s.presents, 3u);

    // Nothing left to show: no copy and no flip.
    ASSERT_TRUE(dd->FlipModifyRect(TNxRectSet{}));
    EXPECT_EQ(win.Stats().copies, 3u);
    EXPECT_EQ(win.Stats().presents, 3u);
}

TEST_F(PresenterTest, DeviceLossRewritesTheWholeScreenInEveryBuffer) {
    EnableTriple();
    Paint(TNxRect{0, 0, 640, 480}, 0x102030);
    Paint(TNxRect{300, 200, 310, 210}, 0xFFFFFF);
    // Flip presents the whole frame, and the two empty presents after it bring the picture to the
    // other two buffers.
    ASSERT_TRUE(dd->Flip());
    TNxRectSet none;
    ASSERT_TRUE(dd->FlipModifyRect(none));
    ASSERT_TRUE(dd->FlipModifyRect(none));

    int restored = 0;
    TDSurface* extra = dd->CreateSurface(bd32, pf32_888, 32, 32, false);
    ASSERT_NE(extra, nullptr);
    // Counts restore calls on an off-screen surface that is outside the chain.
    extra->SetOnRestore([&](TDSurface&) { ++restored; });

    win.SimulateLoss();  // the device loses its buffers and every surface
    // After the loss the chain cannot flip until presents have rewritten it.
    EXPECT_FALSE(dd->CanFlip());
    for (int k = 0; k < 3; ++k) {
        // Each present after the loss copies the whole screen, not just a pending area, into the
        // buffer it shows.
        ASSERT_TRUE(dd->FlipModifyRect(none)) << k;
        EXPECT_TRUE(BufferMatches(win.FrontIndex(), screen)) << k;
    }
    for (int b = 0; b < 3; ++b) EXPECT_TRUE(BufferMatches(b, screen)) << b;
    EXPECT_TRUE(dd->CanFlip());

    EXPECT_TRUE(extra->IsLost());
    // The first restore rebuilds the lost surface and calls its handler. The second finds nothing
    // lost and calls none.
    EXPECT_TRUE(dd->RestoreAllSurfaces());
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(extra->IsLost());
    EXPECT_TRUE(dd->RestoreAllSurfaces());
    EXPECT_EQ(restored, 1);
    delete extra;
    // With the surface deleted, RestoreAllSurfaces still succeeds.
    EXPECT_TRUE(dd->RestoreAllSurfaces());
}

TEST_F(PresenterTest, LossBetweenStripsKeepsTheRectanglesPendingAndRecovers) {
    EnableTriple();
    Paint(TNxRect{0, 0, 640, 480}, 0xABCDEF);
    win.SimulateLossAfter(1);  // the second strip finds the buffers lost
    EXPECT_FALSE(dd->Flip());
    // The failed flip leaves the area pending on the buffer it was meant for.
    EXPECT_FALSE(dd->Pending(dd->NextBuffer()).IsRectEmpty());
    TNxRectSet none;
    // Three empty presents then bring the whole picture to every buffer.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(dd->FlipModifyRect(none)) << k;
    for (int b = 0; b < 3; ++b) EXPECT_TRUE(BufferMatches(b, screen)) << b;
}

TEST_F(PresenterTest, WindowModeUploadsOnlyWhatChanged) {
    dd->SetFullScreen(false);
    ASSERT_TRUE(dd->SetEnabled(true));
    // Window mode uses a single buffer, uploaded by the window's PresentPending.
    ASSERT_EQ(dd->BufferCount(), 1);
    EXPECT_TRUE(win.PresentPending());
    // The first upload after enabling covers the whole screen.
    ASSERT_EQ(win.LastUploads().size(), 1u);
    EXPECT_EQ(win.LastUploads()[0], screen);

    // Nothing changed: nothing is uploaded and nothing rendered.
    EXPECT_FALSE(win.PresentPending());

    const TNxRect a{10, 10, 20, 30}, b{600, 400, 640, 480};
    Paint(a, 0xFF0000);
    Paint(b, 0x00FF00);
    TNxRectSet frame;
    frame.UnionRect(a);
    frame.UnionRect(b);
    frame.UnionRect(TNxRect{200, 200, 260, 260});  // reported, but its pixels did not change
    ASSERT_TRUE(dd->FlipModifyRect(frame));
    EXPECT_TRUE(win.PresentPending());
    auto up = win.LastUploads();
    TNxRectSet uploaded;
    uint64_t area = 0;
    for (const TNxRect& r : up) {
        uploaded.UnionRect(r);
        area += uint64_t(r.Width()) * uint64_t(r.Height());
    }
    // a is 10 x 20 = 200 pixels and b is 40 x 80 = 3200, 3400 in all. The reported rectangle whose
    // pixels did not change adds nothing.
    EXPECT_EQ(area, uint64_t(a.Width()) * a.Height() + uint64_t(b.Width()) * b.Height());
    // The bounds of the uploads run from a's corner (10, 10) to b's corner (640, 480).
    EXPECT_EQ(uploaded.AllUnionRect(), (TNxRect{10, 10, 640, 480}));
    EXPECT_TRUE(BufferMatches(0, screen));

    // The same frame again, or a whole redraw of the same picture: idle.
    ASSERT_TRUE(dd->FlipModifyRect(frame));
    ASSERT_TRUE(dd->Flip());
    EXPECT_FALSE(win.PresentPending());

    // One changed pixel in a whole-frame present uploads one row.
    Paint(TNxRect{5, 7, 6, 8}, 0x0000FF);
    // A whole-frame present with one pixel changed at (5, 7) narrows the upload to row 7 at full
    // width.
    ASSERT_TRUE(dd->Flip());
    EXPECT_TRUE(win.PresentPending());
    ASSERT_EQ(win.LastUploads().size(), 1u);
    EXPECT_EQ(win.LastUploads()[0], (TNxRect{0, 7, 640, 8}));
}

TEST_F(PresenterTest, DrawingStraightIntoTheBufferWithoutBackSurface) {
    // With no back surface, the target is the buffer itself.
    dd->SetBackType(btNone);
    dd->SetFullScreen(false);
    ASSERT_TRUE(dd->SetEnabled(true));
    EXPECT_FALSE(dd->HasBackSurface());
    // Drains the upload that enabling left pending.
    win.PresentPending();
    const TNxRect r{1, 2, 3, 4};
    Paint(r, 0x123456);
    // Row 2 at the chain pitch, pixel 1 at byte 4. Its first byte is the colour's low byte 0x56,
    // written straight into buffer 0.
    EXPECT_EQ(win.BufferBits(0)[2 * win.ChainPitch() + 4], 0x56);
    TNxRectSet frame;
    frame.UnionRect(r);
    ASSERT_TRUE(dd->FlipModifyRect(frame));
    EXPECT_TRUE(win.PresentPending());
    ASSERT_EQ(win.LastUploads().size(), 1u);
    // Only the reported rectangle is uploaded.
    EXPECT_EQ(win.LastUploads()[0], r);
}

TEST_F(PresenterTest, VideoBackTypeFallsBackToSystemMemory) {
    dd->SetBackType(btVideo);
    dd->SetFullScreen(false);
    ASSERT_TRUE(dd->SetEnabled(true));
    // Asking for btVideo leaves BackType at btSystem, still drawing at 32 bits.
    EXPECT_EQ(dd->BackType(), btSystem);
    EXPECT_TRUE(dd->HasBackSurface());
    EXPECT_EQ(dd->Target()->BitDepth(), bd32);
}

TEST_F(PresenterTest, DepthsAndDisplaysThatCannotBeUsedAreRefused) {
    // No depth and 8 bits are refused in both window and full screen. A refusal leaves the
    // presenter disabled with no target.
    for (TBitDepth d : {bdNone, bd8}) {
        dd->SetBitDepth(d);
        for (bool full : {false, true}) {
            dd->SetFullScreen(full);
            EXPECT_FALSE(dd->SetEnabled(true)) << d << full;
            EXPECT_FALSE(dd->Enabled());
            EXPECT_EQ(dd->Target(), nullptr);
        }
    }
    dd->SetBitDepth(bd24);
    dd->SetScreenSize(ss800x600);  // not the window's picture size
    EXPECT_FALSE(dd->SetEnabled(true));
    dd->SetScreenSize(ss640x480);

    // An 8-bit desktop hosts neither mode; a small one no full screen.
    win.SetSimulatedDisplay(TNullWindow::SimulatedMode(1024, 768, 8), {TNullWindow::SimulatedMode(1024, 768, 8)});
    dd->SetFullScreen(false);
    EXPECT_FALSE(dd->SetEnabled(true));
    dd->SetFullScreen(true);
    EXPECT_FALSE(dd->SetEnabled(true));
    win.SetSimulatedDisplay(TNullWindow::SimulatedMode(320, 240, 32), {TNullWindow::SimulatedMode(320, 240, 32)});
    // A 320 x 240 desktop is too small for a 640 x 480 full screen.
    EXPECT_FALSE(dd->SetEnabled(true));

    win.SetSimulatedDisplay(TNullWindow::SimulatedMode(800, 600, 16), {TNullWindow::SimulatedMode(800, 600, 16)});
    // A 16-bit 800 x 600 desktop takes a 24-bit full screen. The target keeps the depth asked for,
    // 24 bits in 888 form, not the desktop's depth.
    EXPECT_TRUE(dd->SetEnabled(true));
    EXPECT_EQ(dd->Target()->BitDepth(), bd24);
    EXPECT_EQ(dd->Target()->PixFormat(), pf24_888);
    EXPECT_TRUE(dd->SetEnabled(false));
    // Disabling releases the whole chain.
    EXPECT_EQ(win.ChainLength(), 0);
}

TEST_F(PresenterTest, DisplayModesFollowTheDesktop) {
    struct Case {
        TVideoMode desk;
        TScreenSize size;
        TBitDepth depth;
        bool offered;
    };
    // Each case sets a single-mode desktop. A size is offered when the desktop is at least that
    // big: 640 x 480 on a 16-bit 640 x 480 desktop yes, but not on 639 x 480, and 1280 x 1024 not
    // on 1280 x 960. An 8-bit desktop or an 8-bit depth is refused.
    const Case cases[] = {
        {TNullWindow::SimulatedMode(1920, 1080, 32), ss640x480, bd16, true},  {TNullWindow::SimulatedMode(1920, 1080, 32), ss640x480, bd32, true},
        {TNullWindow::SimulatedMode(1920, 1080, 32), ss1280x1024, bd24, true}, {TNullWindow::SimulatedMode(1280, 960, 32), ss1280x1024, bd32, false},
        {TNullWindow::SimulatedMode(640, 480, 16), ss640x480, bd32, true},     {TNullWindow::SimulatedMode(639, 480, 32), ss640x480, bd32, false},
        {TNullWindow::SimulatedMode(1024, 768, 8), ss640x480, bd16, false},    {TNullWindow::SimulatedMode(1024, 768, 32), ss640x480, bd8, false},
    };
    for (const Case& c : cases) {
        win.SetSimulatedDisplay(c.desk, {c.desk});
        EXPECT_EQ(dd->CheckDisplayMode(c.depth, c.size), c.offered)
            << c.desk.width << "x" << c.desk.height << "x" << c.desk.bitsPerPixel << " size " << c.size
            << " depth " << c.depth;
    }
    // A desktop with two modes, the desktop's own listed first.
    win.SetSimulatedDisplay(TNullWindow::SimulatedMode(1024, 768, 32), {TNullWindow::SimulatedMode(1024, 768, 32), TNullWindow::SimulatedMode(640, 480, 16)});
    EXPECT_EQ(dd->DesktopBitDepth(), bd32);
    int dw, dh;
    dd->DesktopSize(dw, dh);
    EXPECT_EQ(dw, 1024);
    EXPECT_EQ(dh, 768);
    std::vector<TDisplayMode> modes;
    ASSERT_TRUE(dd->ENumDisplayModes(modes));
    // Modes come strictly ascending under ModeCmp, so no mode is listed twice.
    for (size_t i = 1; i < modes.size(); ++i) EXPECT_LT(ModeCmp(modes[i - 1], modes[i]), 0);
    bool has565 = false;
    // The 16-bit mode must be offered in 565 form.
    for (const auto& m : modes) has565 |= m.Width == 640 && m.BitDepth == bd16 && m.PixFormat == pf16_565;
    EXPECT_TRUE(has565);
}

TEST_F(PresenterTest, SwitchingModesKeepsThePicture) {
    dd->SetFullScreen(false);
    ASSERT_TRUE(dd->SetEnabled(true));
    Paint(TNxRect{0, 0, 640, 480}, 0x445566);
    ASSERT_TRUE(dd->Flip());
    // The main window's switch: disable, change the mode, enable, redraw.
    ASSERT_TRUE(dd->SetEnabled(false));
    dd->SetFullScreen(true);
    ASSERT_TRUE(dd->SetEnabled(true));
    EXPECT_TRUE(win.FullScreen());
    Paint(TNxRect{0, 0, 640, 480}, 0x445566);
    // Repainted after the switch, the picture reaches the full-screen front buffer.
    ASSERT_TRUE(dd->Flip());
    EXPECT_TRUE(BufferMatches(win.FrontIndex(), screen));
}

// The drawing thread presents while the main thread pumps and uploads, as
// in the running game; the picture on show ends up equal to the target.
TEST_F(PresenterTest, PresentingThreadAndMainThreadUpload) {
    dd->SetFullScreen(false);
    ASSERT_TRUE(dd->SetEnabled(true));
    std::atomic<bool> done{false};
    // The drawer paints and presents 300 rectangles while this thread uploads, so presents and
    // uploads overlap.
    std::thread drawer([&] {
        for (int i = 0; i < 300; ++i) {
            // Left stays under 600 and top under 440, so each 40 x 40 rectangle ends inside 640 x
            // 480. For example, i = 100 gives (100, 420) to (140, 460).
            const TNxRect r{(i * 7) % 600, (i * 13) % 440, (i * 7) % 600 + 40, (i * 13) % 440 + 40};
            // Puts the grey level i & 0xFF in every colour byte.
            Paint(r, 0x010101u * uint32_t(i & 0xFF));
            TNxRectSet frame;
            frame.UnionRect(r);
            dd->FlipModifyRect(frame);
        }
        done = true;
    });
    std::vector<TPlatformEvent> events;
    while (!done) {
        // Waits briefly for events, pumps them, then uploads whatever the drawer presented in the
        // meantime.
        win.WaitEvents(5);
        win.PumpEvents(events);
        win.PresentPending();
    }
    drawer.join();
    // One last upload for presents made after the final loop pass, so a second one finds nothing
    // left.
    win.PresentPending();
    EXPECT_FALSE(win.PresentPending());
    std::vector<uint8_t> shown(size_t(640) * 480 * 4);
    // Reads the shown picture at a pitch of 640 * 4 bytes for the row-by-row comparison.
    ASSERT_TRUE(win.ReadFront(shown.data(), 640 * 4));
    for (int y = 0; y < 480; ++y)
        ASSERT_EQ(std::memcmp(shown.data() + size_t(y) * 640 * 4, dd->Target()->PixelAddr(0, y), 640 * 4), 0) << y;
}

}  // namespace
