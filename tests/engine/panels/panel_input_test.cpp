// Input routing and life cycle of the panel tree: clicks, enter/leave,
// capture, modal layers, keys along the active path, transparency,
// activation, re-parenting.
#include <gtest/gtest.h>

#include <stdexcept>

#include "panel_test_util.h"

using namespace paneltest;

namespace {

// root 640x480 with A at (10,10) 50x20 and B at (100,10) 50x20; B holds B1
// at (5,5) 10x10.
struct TTwoPanels : ::testing::Test {
    TEventLog log;  // first: outlives the panels whose handlers use it
    // The panels are constructed in declaration order, so root exists before the children that
    // name it as parent, and B exists before B1.
    TNxRGBPanel root{nullptr};
    TNxRGBPanel A{nullptr, &root};
    // Added to root after A, so B starts as root's topmost child; the key, activation and wheel
    // tests depend on that order.
    TNxRGBPanel B{nullptr, &root};
    TNxRGBPanel B1{nullptr, &B};

    void SetUp() override {
        root.SetName("root");
        A.SetName("A");
        B.SetName("B");
        B1.SetName("B1");
        A.SetBounds(10, 10, 50, 20);
        B.SetBounds(100, 10, 50, 20);
        B1.SetBounds(5, 5, 10, 10);
        // Attach copies each panel's current name into its handlers, which is why the names are
        // set first; a panel attached before SetName would log under its old name.
        for (TNxRGBPanel* p : {&root, &A, &B, &B1}) log.Attach(*p);
        ASSERT_TRUE(root.AllCreate());
        // Drops whatever creation logged, so each test's expected string starts from an empty log.
        log.Clear();
    }
};

TEST_F(TTwoPanels, ClickNeedsLeftPressAndReleaseInside) {
    // (20,15) lies in A, whose origin is (10,10), so A logs the press at local (10,5) and takes
    // the capture.
    EXPECT_TRUE(root.MouseDown(mbLeft, 0, 20, 15));
    EXPECT_EQ(root.MouseCapture(), &A);
    EXPECT_EQ(B1.MouseCapture(), &A) << "the capture is recorded in every panel";
    EXPECT_TRUE(root.MouseUp(mbLeft, 0, 21, 16));
    // The release at (21,16) is A's (11,6); the click follows the release, and only then does the
    // freed pointer refresh hover, giving A its Enter and a Move at the same point.
    EXPECT_EQ(log.Joined(), "A:Down0@10,5 A:Up0@11,6 A:Click A:Enter A:Move@11,6");
    EXPECT_EQ(root.MouseCapture(), nullptr);

    log.Clear();
    root.MouseDown(mbLeft, 0, 20, 15);
    // A still holds the capture, so this release far outside it reaches A and is logged as
    // lines[1], after the Down.
    root.MouseUp(mbLeft, 0, 300, 300);
    EXPECT_EQ(log.lines[1], "A:Up0@290,290");
    EXPECT_EQ(log.Joined().find("Click"), std::string::npos) << "released outside: no click";

    log.Clear();
    root.MouseDown(mbRight, 0, 20, 15);
    root.MouseUp(mbRight, 0, 20, 15);
    EXPECT_EQ(log.Joined().find("Click"), std::string::npos) << "right button: no click";
}

TEST_F(TTwoPanels, EnterAndLeaveInOrder) {
    root.MouseMove(0, 20, 15);
    EXPECT_EQ(log.Joined(), "A:Enter A:Move@10,5");
    log.Clear();
    root.MouseMove(0, 102, 12);
    // (102,12) is B's (2,2); A is left before B is entered.
    EXPECT_EQ(log.Joined(), "A:Leave B:Enter B:Move@2,2");
    log.Clear();
    root.MouseMove(0, 107, 17);
    // B1 sits at (105,15) on screen, so (107,17) is its (2,2); B gets no Leave because the point
    // is still inside it.
    EXPECT_EQ(log.Joined(), "B1:Enter B1:Move@2,2");
    log.Clear();
    root.MouseMove(0, 300, 300);
    // Leaving both, B's Leave is logged before B1's, and with no child under (300,300) root takes
    // the move in its own coordinates.
    EXPECT_EQ(log.Joined(), "B:Leave B1:Leave root:Move@300,300");
    EXPECT_EQ(root.HoverChild(), nullptr);
}

TEST_F(TTwoPanels, CaptureWhileButtonHeld) {
    root.MouseMove(0, 20, 15);
    root.MouseDown(mbLeft, 0, 20, 15);
    log.Clear();
    root.MouseMove(0, 110, 15);  // over B, but A holds the mouse
    root.MouseMove(0, 500, 400);
    // A's origin is (10,10), so the two moves arrive at (100,5) and (490,390) even though the
    // first is over B.
    EXPECT_EQ(log.Joined(), "A:Move@100,5 A:Move@490,390") << "no enter or leave while captured";
    log.Clear();
    root.MouseUp(mbLeft, 0, 140, 25);
    // (140,25) is (130,15) for A and (40,15) for B, which is where the pointer now rests.
    EXPECT_EQ(log.Joined(), "A:Up0@130,15 A:Leave B:Enter B:Move@40,15") << "the release refreshes enter and leave";
}

TEST_F(TTwoPanels, HidingTheCapturingPanelReleasesTheMouse) {
    root.MouseDown(mbLeft, 0, 20, 15);
    A.Hide();
    // Hiding clears the capture at once, before any release.
    EXPECT_EQ(root.MouseCapture(), nullptr);
    log.Clear();
    root.MouseUp(mbLeft, 0, 20, 15);
    EXPECT_EQ(log.Joined(), "root:Up0@20,15") << "no click reaches a hidden panel";
}

TEST_F(TTwoPanels, ModalLayerBlocksItsSiblings) {
    TNxRGBPanel modal(nullptr, &root);
    modal.SetName("modal");
    TNxRGBPanel yes(nullptr, &modal);
    yes.SetName("yes");
    yes.SetBounds(200, 200, 40, 20);
    log.Attach(modal);
    log.Attach(yes);
    // The fixture's AllCreate ran before modal and yes existed, so they are created here.
    modal.AllCreate();
    log.Clear();

    root.MouseDown(mbLeft, 0, 20, 15);
    root.MouseUp(mbLeft, 0, 20, 15);
    // The press at A's point lands on modal, so A logs nothing at all, not even a Down.
    EXPECT_EQ(log.Joined().find("A:"), std::string::npos) << log.Joined();
    EXPECT_NE(log.Joined().find("modal:Click"), std::string::npos);
    log.Clear();
    // (210,205) falls inside yes, which takes the click in modal's place.
    root.MouseDown(mbLeft, 0, 210, 205);
    root.MouseUp(mbLeft, 0, 210, 205);
    EXPECT_NE(log.Joined().find("yes:Click"), std::string::npos);

    modal.Hide();
    log.Clear();
    root.MouseDown(mbLeft, 0, 20, 15);
    root.MouseUp(mbLeft, 0, 20, 15);
    // With modal hidden, the same point reaches A again.
    EXPECT_NE(log.Joined().find("A:Click"), std::string::npos);
}

TEST_F(TTwoPanels, KeysFollowTheActivePath) {
    uint16_t key = 13;
    char ch = 'x';
    EXPECT_FALSE(root.KeyDown(key, 0)) << "nobody takes keys";
    root.SetKeyControl(true);
    B1.SetKeyControl(true);
    // Keys travel down the topmost children from root, B then B1, and the deepest panel that takes
    // keys handles them; KeyPress follows the same path.
    EXPECT_TRUE(root.KeyDown(key, 0));
    EXPECT_TRUE(root.KeyPress(ch));
    EXPECT_EQ(log.Joined(), "B1:Key13 B1:Pressx") << "B is topmost, B1 its topmost child";

    log.Clear();
    A.SetActive();  // raises A above B
    EXPECT_EQ(root.GetActivePanel(), &A);
    root.KeyDown(key, 0);
    EXPECT_EQ(log.Joined(), "root:Key13") << "A does not take keys: they go up";

    log.Clear();
    A.Hide();
    root.KeyDown(key, 0);
    // With A hidden the active path returns to B and B1.
    EXPECT_EQ(log.Joined(), "B1:Key13");
}

TEST_F(TTwoPanels, ActivationKeepsOnePathActive) {
    // Activating root activates its topmost path, B then B1, and leaves A inactive.
    root.SetActive();
    EXPECT_TRUE(root.Active());
    EXPECT_TRUE(B.Active());
    EXPECT_TRUE(B1.Active());
    EXPECT_FALSE(A.Active());
    log.Clear();
    A.SetActive();
    EXPECT_EQ(root.GetChild(1), &A) << "activating brings the panel to the top";
    EXPECT_TRUE(A.Active());
    EXPECT_FALSE(B.Active());
    EXPECT_FALSE(B1.Active());
    // The old path is deactivated from its deepest panel upward before A is activated.
    EXPECT_EQ(log.Joined(), "B1:Deactivate B:Deactivate A:Activate");
}

TEST_F(TTwoPanels, WheelGoesToChildrenUntilHandled) {
    std::vector<std::string> got;
    // Builds a handler that logs its name, delta and point and sets handled to take; n and take
    // are captured by value, got by reference.
    auto wheel = [&](const char* n, bool take) {
        return [&got, n, take](TNxRGBPanel*, TShiftState, int d, TNxPoint at, bool& handled) {
            got.push_back(std::string(n) + std::to_string(d) + "@" + std::to_string(at.x) + "," +
                          std::to_string(at.y));
            handled = take;
        };
    };
    A.OnMouseWheel = wheel("A", false);
    B1.OnMouseWheel = wheel("B1", true);
    root.OnMouseWheel = wheel("root", true);
    bool handled = false;
    // Root's (0,0) is (-105,-15) for B1, whose screen origin is (105,15); B1 handles the wheel, so
    // no other handler runs.
    root.MouseWheel(0, 120, handled, TNxPoint{0, 0});
    EXPECT_TRUE(handled);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "B1120@-105,-15") << "whatever the position, relative to the child";
    B1.OnMouseWheel = nullptr;
    got.clear();
    handled = false;
    // With B1's handler removed, A's handler runs without handling it, and root's runs last at its
    // own (0,0).
    root.MouseWheel(0, -120, handled, TNxPoint{0, 0});
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "root-120@0,0");
}

TEST(PanelInput, MouseTransparencyThroughAlphaAndMissingImage) {
    TNxRGBPanel root(nullptr);
    TNxRGBPanel below(nullptr, &root);
    below.SetBounds(0, 0, 100, 100);
    TNxRGBPanel top(nullptr, &root);
    // A 20x20 white picture; its alpha plane is opaque except at (3,3).
    auto img = MakeStrips(20, 20, 1, 0xFFFFFF);
    TNxAlpha a;
    a.Resize(20, 20);
    a.Create();
    a.Fill(255);
    a.PSet(3, 3, 0);
    top.SetImage(img.get());
    top.SetAlpha(&a);
    top.SetMaskMode(mmAlpha);
    top.SetMouseTrans(true);
    root.AllCreate();

    // With transparency asked for, the clear pixel at (3,3) lets the search fall through to below,
    // while (4,4) is opaque and finds top.
    EXPECT_EQ(root.FindPosPanel(3, 3, true), &below);
    EXPECT_EQ(root.FindPosPanel(4, 4, true), &top);
    EXPECT_EQ(root.FindPosPanel(3, 3, false), &top) << "transparency only counts when asked";

    int downs = 0;
    below.OnMouseDown = [&](TNxRGBPanel*, TMouseButton, TShiftState, int, int) { ++downs; };
    // The press goes through the same search, so it reaches below through the clear pixel.
    root.MouseDown(mbLeft, 0, 3, 3);
    EXPECT_EQ(downs, 1);
    root.MouseUp(mbLeft, 0, 3, 3);

    top.SetImage(nullptr);
    EXPECT_TRUE(top.PosIsTrans(10, 10)) << "no image: wholly transparent";
    EXPECT_EQ(root.FindPosPanel(10, 10, true), &below);
}

TEST(PanelInput, EventsFireOnlyWhenAssignedAndLifeCycleOrder) {
    TNxRGBPanel root(nullptr);
    TNxRGBPanel a(nullptr, &root), b(nullptr, &root);
    std::string order;
    // Returns a handler that appends its tag and a space to order.
    auto tag = [&](const std::string& s) { return [&order, s](TNxRGBPanel*) { order += s + " "; }; };
    root.OnCreate = tag("root.create");
    a.OnCreate = tag("a.create");
    a.OnShow = tag("a.show");
    b.OnRelease = tag("b.release");
    root.OnRelease = tag("root.release");
    root.OnAnime = tag("root.anime");
    a.OnAnime = tag("a.anime");
    b.OnAnime = tag("b.anime");
    EXPECT_TRUE(root.AllCreate());
    root.Anime();
    root.AllRelease();
    // Create runs parent first then children, with a's Show right after its Create; Anime and
    // release run children first and root last; a panel without a handler for a step adds nothing.
    EXPECT_EQ(order, "root.create a.create a.show a.anime b.anime root.anime b.release root.release ");
    // Unassigned events are simply not fired.
    TNxRGBPanel bare(nullptr);
    bare.Create();
    bare.MouseDown(mbLeft, 0, 1, 1);
    bare.MouseUp(mbLeft, 0, 1, 1);
    // With no OnDraw assigned, CallOnDraw reports false.
    EXPECT_FALSE(bare.CallOnDraw(nullptr, 0, 0, 0, 0, 1, 1));
}

TEST(PanelInput, FailingCreateHandlerLeavesThePanelReleased) {
    TNxRGBPanel root(nullptr);
    TNxRGBPanel bad(nullptr, &root), good(nullptr, &root);
    bool released = false;
    bad.OnCreate = [](TNxRGBPanel*) { throw std::runtime_error("no picture"); };
    bad.OnRelease = [&](TNxRGBPanel*) { released = true; };
    // bad's OnCreate throws; AllCreate releases bad, which fires its OnRelease, and reports false.
    EXPECT_FALSE(root.AllCreate());
    EXPECT_FALSE(bad.Created());
    EXPECT_TRUE(released);
    EXPECT_TRUE(good.Created()) << "the loop goes on past the failing child";
}

TEST(PanelInput, TreeEdits) {
    TNxRGBPanel root(nullptr);
    TNxRGBPanel a(nullptr, &root), b(nullptr, &root), c(nullptr, &a);
    // c is a's child, so this would make a cycle: a ends up with no parent and leaves root, which
    // keeps only b.
    a.SetParent(&c);  // its own descendant
    EXPECT_EQ(a.Parent(), nullptr);
    EXPECT_EQ(root.GetChildCount(), 1);
    a.SetParent(&root);
    // Index 1 is the top of two children, so re-adding puts a on top.
    EXPECT_EQ(root.GetChild(1), &a);
    root.RaiseOrder(&a, &b);  // a already above b
    EXPECT_EQ(root.GetChild(1), &a);
    // Moves b above a.
    root.RaiseOrder(&b, &a);
    EXPECT_EQ(root.GetChild(1), &b);
    root.DownOrder(&b, &a);  // b is not before a
    EXPECT_EQ(root.GetChild(1), &b);
    // An index past the children gives nullptr.
    EXPECT_EQ(root.GetChild(5), nullptr);
    EXPECT_TRUE(c.SearchPanelToParent(&root));
    EXPECT_FALSE(root.SearchPanelToParent(&c));
    c.SetBounds(3, 4, 10, 10);
    a.SetBounds(10, 20, 100, 100);
    int x = 1, y = 1;
    // c's (1,1) adds c's origin (3,4) and a's (10,20), giving (14,25).
    c.ClientToScreen(x, y);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 25);
    c.ScreenToClient(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    {
        TNxRGBPanel temp(nullptr, &root);
        EXPECT_EQ(root.GetChildCount(), 3);
    }
    EXPECT_EQ(root.GetChildCount(), 2) << "a destroyed panel leaves its parent";
}

}  // namespace
