// The run-time control designer without a screen: controls of an in-memory surface are selected (click,
// Shift-click, rubber band), dragged in 4-pixel steps with the rest kept pending (Alt: freely), held inside
// the surface, sized with their grab handles and changed with the keys; the same hook then drives real
// widgets (offscreen) through the widget binding.
#include "ui/designer_hook.h"
#include "ui/widget_designer.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class TNodeHost : public IDesignerHost {
public:
    void FreeControl(IDesignControl *control) override
    {
        Freed << control->ControlName();
        static_cast<TDesignNode *>(control->ParentControl())->RemoveChild(control);
    }
    void Repaint() override { ++Repaints; }
    void DrawFocusRect(const QRect &, const QRect &rect) override { Band = rect; }
    QStringList Freed;
    int Repaints = 0;
    QRect Band;
};

// A surface 200 × 100 whose top-left corner is at (1000, 500) on the screen, with two memos and a panel
// holding a third.
class DesignerHookTest : public testing::Test {
protected:
    DesignerHookTest() : root(QStringLiteral("root"), QRect(0, 0, 200, 100)), hook(host, &root)
    {
        root.SetOrigin(QPoint(1000, 500));
        a = root.AddChild(QStringLiteral("a"), QRect(8, 8, 40, 20));
        b = root.AddChild(QStringLiteral("b"), QRect(100, 40, 30, 16));
        panel = root.AddChild(QStringLiteral("panel"), QRect(140, 60, 50, 30));
        c = panel->AddChild(QStringLiteral("c"), QRect(2, 2, 10, 10));
    }
    QPoint Screen(TDesignNode *node, QPoint local = QPoint(1, 1)) const { return node->MapToGlobal(local); }
    // A press at local, a move by (dx, dy) on the screen and a release.
    void Drag(TDesignNode *node, int dx, int dy, Qt::KeyboardModifiers moving = Qt::NoModifier)
    {
        const QPoint from = Screen(node);
        hook.DesignMouseDown(node, Qt::NoModifier, QPoint(1, 1));
        hook.DesignMouseMove(node, moving, from + QPoint(dx, dy));
        hook.DesignMouseUp(node, from + QPoint(dx, dy));
    }
    std::vector<const TGrabHandle *> Visible() const
    {
        std::vector<const TGrabHandle *> shown;
        for (const auto &h : hook.GrabHandles().Handles())
            if (h->IsVisible())
                shown.push_back(h.get());
        return shown;
    }

    TNodeHost host;
    TDesignNode root;
    TDesignerHook hook;
    TDesignNode *a, *b, *panel, *c;
};

TEST_F(DesignerHookTest, DraggingMovesInWholeStepsAndKeepsTheRestPending)
{
    struct TCase {
        const char *name;
        int dx, dy;
        Qt::KeyboardModifiers modifiers;
        QPoint at;
    };
    const TCase cases[] = {
        {"seven right: four now", 7, 0, Qt::NoModifier, {12, 8}},
        {"seven right with Alt: seven", 7, 0, Qt::AltModifier, {15, 8}},
        {"down eight, Ctrl keeps the height", 0, 8, Qt::ControlModifier, {8, 8}},
        {"right eight, Shift keeps the left", 8, 0, Qt::ShiftModifier, {8, 8}},
        {"up and left beyond the edge: the corner", -30, -30, Qt::NoModifier, {0, 0}},
        {"against the right edge: its right edge on the surface's", 400, 0, Qt::NoModifier, {160, 8}},
        {"against the bottom with Alt", 0, 400, Qt::AltModifier, {8, 80}},
    };
    for (const TCase &t : cases) {
        a->SetBounds(QRect(8, 8, 40, 20));
        Drag(a, t.dx, t.dy, t.modifiers);
        EXPECT_EQ(a->Bounds().topLeft(), t.at) << t.name;
        EXPECT_EQ(a->Bounds().size(), QSize(40, 20)) << t.name;
    }

    // The three pixels left over count with the next move: one more pixel makes the second step.
    a->SetBounds(QRect(8, 8, 40, 20));
    const QPoint from = Screen(a);
    hook.DesignMouseDown(a, Qt::NoModifier, QPoint(1, 1));
    hook.DesignMouseMove(a, Qt::NoModifier, from + QPoint(7, 0));
    EXPECT_EQ(a->Bounds().left(), 12);
    hook.DesignMouseMove(a, Qt::NoModifier, from + QPoint(8, 0));
    EXPECT_EQ(a->Bounds().left(), 16);
    // While dragging the handles are hidden; they come back with the release.
    EXPECT_TRUE(Visible().empty());
    hook.DesignMouseUp(a, from + QPoint(8, 0));
    EXPECT_EQ(Visible().size(), 8u);
}

TEST_F(DesignerHookTest, OneControlShowsEightBlackHandlesAroundItTwoOnlyTheirCorners)
{
    hook.DesignMouseDown(a, Qt::NoModifier, QPoint(1, 1));
    hook.DesignMouseUp(a, Screen(a));
    ASSERT_EQ(hook.ControlCount(), 1);
    std::vector<const TGrabHandle *> shown = Visible();
    ASSERT_EQ(shown.size(), 8u);
    // a is at (8, 8), 40 × 20: the handles' corners sit two pixels out, the middles centred.
    const QRect expected[] = {{6, 6, 4, 4},   {26, 6, 4, 4},  {46, 6, 4, 4},  {46, 16, 4, 4},
                              {46, 26, 4, 4}, {26, 26, 4, 4}, {6, 26, 4, 4},  {6, 16, 4, 4}};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->Rect(), expected[i]) << i;
        EXPECT_EQ(shown[i]->Color(), QColor(Qt::black));
    }
    EXPECT_EQ(shown[0]->Cursor(), Qt::SizeFDiagCursor);
    EXPECT_EQ(shown[1]->Cursor(), Qt::SizeVerCursor);
    EXPECT_EQ(shown[2]->Cursor(), Qt::SizeBDiagCursor);
    EXPECT_EQ(shown[3]->Cursor(), Qt::SizeHorCursor);

    // Shift adds b: four corners each, in another colour, and pulling them does nothing.
    hook.DesignMouseDown(b, Qt::ShiftModifier, QPoint(1, 1));
    hook.DesignMouseUp(b, Screen(b));
    ASSERT_EQ(hook.ControlCount(), 2);
    shown = Visible();
    ASSERT_EQ(shown.size(), 8u);
    for (const TGrabHandle *h : shown) {
        EXPECT_TRUE(h->IsCorner());
        EXPECT_NE(h->Color(), QColor(Qt::black));
        EXPECT_EQ(h->Cursor(), Qt::ArrowCursor);
    }
    TGrabHandle *corner = const_cast<TGrabHandle *>(shown.front());
    const QRect before = corner->Control()->Bounds();
    hook.HandleMouseDown(corner, QPoint(1000, 500));
    hook.HandleMouseMove(corner, QPoint(1020, 520));
    hook.HandleMouseUp(corner);
    EXPECT_EQ(corner->Control()->Bounds(), before);

    // Shift on a selected control takes it out again; a plain click on another selects that one alone.
    hook.DesignMouseDown(a, Qt::ShiftModifier, QPoint(1, 1));
    EXPECT_FALSE(hook.IsSelected(a));
    EXPECT_TRUE(hook.IsSelected(b));
    hook.DesignMouseDown(a, Qt::NoModifier, QPoint(1, 1));
    hook.DesignMouseUp(a, Screen(a));
    EXPECT_EQ(hook.ControlCount(), 1);
    EXPECT_TRUE(hook.IsSelected(a));
}

TEST_F(DesignerHookTest, AHandleSizesItsControlWithinTheSurfaceAndNeverBelowTwoPixels)
{
    const auto pull = [&](TGrabHandleDirect direct, QPoint by) {
        hook.SetFoucs(a);
        TGrabHandle *handle = nullptr;
        for (const auto &h : hook.GrabHandles().Handles())
            if (h->Direct() == direct)
                handle = h.get();
        const QPoint from = Screen(a, QPoint(0, 0));
        hook.HandleMouseDown(handle, from);
        hook.HandleMouseMove(handle, from + by);
        hook.HandleMouseUp(handle);
        return a->Bounds();
    };
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdRight, {10, 10}), QRect(8, 8, 50, 20));
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdLeftUp, {-4, -6}), QRect(4, 2, 44, 26));
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdDown, {0, 5}), QRect(8, 8, 40, 25));
    // A move below two pixels is no move.
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdRight, {1, 1}), QRect(8, 8, 40, 20));
    // fdLeft can make the width 2 at the least; past it nothing changes.
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdLeft, {38, 0}), QRect(46, 8, 2, 20));
    a->SetBounds(QRect(8, 8, 40, 20));
    EXPECT_EQ(pull(TGrabHandleDirect::fdLeft, {39, 0}), QRect(8, 8, 40, 20));
    // Beyond the surface's right edge the width would be cut: the control keeps its bounds.
    a->SetBounds(QRect(8, 8, 40, 20));
    const int repaints = host.Repaints;
    EXPECT_EQ(pull(TGrabHandleDirect::fdRightDown, {300, 0}), QRect(8, 8, 40, 20));
    EXPECT_GT(host.Repaints, repaints);
}

TEST_F(DesignerHookTest, ARubberBandSelectsWhatItTouchesAndTheSecondPressReachesTheControl)
{
    // From (4, 4) to (110, 50) of the surface: a and b, not the panel.
    hook.DesignMouseDown(&root, Qt::NoModifier, QPoint(4, 4));
    EXPECT_TRUE(hook.Selecting());
    hook.DesignMouseMove(&root, Qt::NoModifier, Screen(&root, QPoint(110, 50)));
    EXPECT_EQ(host.Band, QRect(1004, 504, 106, 46));
    hook.DesignMouseUp(&root, Screen(&root, QPoint(110, 50)));
    EXPECT_TRUE(host.Band.isEmpty());
    EXPECT_EQ(hook.ControlCount(), 2);
    EXPECT_TRUE(hook.IsSelected(a));
    EXPECT_TRUE(hook.IsSelected(b));

    // A band that touches nothing inside the panel selects the panel itself.
    hook.DesignMouseDown(panel, Qt::ControlModifier, QPoint(20, 20));
    hook.DesignMouseMove(panel, Qt::NoModifier, Screen(panel, QPoint(30, 25)));
    hook.DesignMouseUp(panel, Screen(panel, QPoint(30, 25)));
    EXPECT_EQ(hook.ControlCount(), 1);
    EXPECT_TRUE(hook.IsSelected(panel));

    // The first press on a memo is the designer's, the second (after the release) goes to the memo.
    EXPECT_TRUE(hook.DesignMouseDown(a, Qt::NoModifier, QPoint(1, 1)));
    hook.DesignMouseUp(a, Screen(a));
    EXPECT_FALSE(hook.DesignMouseDown(a, Qt::NoModifier, QPoint(2, 2)));
    hook.DesignMouseUp(a, Screen(a));

    // Dragging a and c together: c has another parent and leaves the selection.
    hook.SetFoucs(a);
    hook.DesignMouseDown(c, Qt::ShiftModifier, QPoint(1, 1));
    ASSERT_EQ(hook.ControlCount(), 2);
    hook.DesignMouseDown(a, Qt::NoModifier, QPoint(1, 1));
    hook.DesignMouseMove(a, Qt::NoModifier, Screen(a) + QPoint(4, 0));
    hook.DesignMouseUp(a, Screen(a));
    EXPECT_EQ(hook.ControlCount(), 1);
    EXPECT_EQ(c->Bounds(), QRect(2, 2, 10, 10));
}

TEST_F(DesignerHookTest, KeysNudgeSizeAndDeleteUnlessTheyBelongToTheControls)
{
    int deletes = 0;
    hook.OnDelete = [&](IDesignControl *) { ++deletes; };
    hook.SetFoucs(a);
    EXPECT_TRUE(hook.DesignKeyDown(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(a->Bounds(), QRect(9, 8, 40, 20));
    hook.DesignKeyDown(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(a->Bounds(), QRect(9, 7, 40, 20));
    hook.DesignKeyDown(Qt::Key_Left, Qt::NoModifier);
    hook.DesignKeyDown(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(a->Bounds(), QRect(9, 7, 39, 21));
    a->SetBounds(QRect(9, 7, 2, 2));
    hook.DesignKeyDown(Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(a->Bounds().width(), 2);

    // Typing into the controls: the plain keys and Delete are theirs, Ctrl + arrows still the designer's.
    hook.SetCanKeyPress(true);
    EXPECT_FALSE(hook.DesignKeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_FALSE(hook.DesignKeyDown(Qt::Key_Left, Qt::NoModifier));
    EXPECT_TRUE(hook.DesignKeyDown(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(deletes, 0);
    EXPECT_TRUE(host.Freed.isEmpty());

    hook.SetCanKeyPress(false);
    hook.DesignMouseDown(b, Qt::ShiftModifier, QPoint(1, 1));
    EXPECT_TRUE(hook.DesignKeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(host.Freed, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(hook.ControlCount(), 0);
    EXPECT_EQ(root.Find(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(Visible().empty());
}

TEST_F(DesignerHookTest, InAddModeTheDrawnRectangleBecomesANewControl)
{
    IDesignControl *parent = nullptr;
    QRect drawn;
    hook.OnAddControl = [&](IDesignControl *p, const QRect &r) {
        parent = p;
        drawn = r;
    };
    hook.SetAddControl(true);
    hook.DesignMouseDown(&root, Qt::NoModifier, QPoint(60, 50));
    hook.DesignMouseMove(&root, Qt::NoModifier, Screen(&root, QPoint(20, 30)));
    hook.DesignMouseUp(&root, Screen(&root, QPoint(20, 30)));
    EXPECT_EQ(parent, &root);
    EXPECT_EQ(drawn, QRect(20, 30, 40, 20));
    EXPECT_FALSE(hook.AddControl());
}

TEST(WidgetDesigner, LiveMemosAreDraggedSelectedAndKeepTheirTyping)
{
    QWidget form;
    form.resize(300, 200);
    auto *root = new QWidget(&form);
    root->setGeometry(10, 10, 280, 180);
    auto *memo = new QPlainTextEdit(root);
    memo->setObjectName(QStringLiteral("text_1"));
    memo->setGeometry(8, 8, 100, 24);
    auto *other = new QPlainTextEdit(root);
    other->setObjectName(QStringLiteral("text_2"));
    other->setGeometry(8, 60, 100, 24);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QStringList clicked;
    std::unique_ptr<TWidgetDesigner> designer = StartControlDesigner(
        &form, root, {}, [](QMenu &menu) { menu.addAction(QStringLiteral("添加文本框")); },
        [&](IDesignControl *c) { clicked << c->ControlName(); });
    designer->Hook().SetCanKeyPress(true);
    EXPECT_EQ(designer->PopupMenu().actions().size(), 1);

    // A press on the memo's viewport is a press on the memo: it is selected and dragged by whole steps.
    QWidget *viewport = memo->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(14, 15), viewport->mapToGlobal(QPointF(14, 15)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(14, 15));
    EXPECT_EQ(clicked.value(0), QStringLiteral("text_1"));
    EXPECT_EQ(designer->SelectedWidgets(), QList<QWidget *>{memo});
    EXPECT_EQ(memo->geometry(), QRect(16, 16, 100, 24));
    EXPECT_EQ(designer->HandleWidgets().size(), 8);

    // Its right handle widens it.
    QWidget *right = nullptr;
    for (QWidget *handle : designer->HandleWidgets())
        if (handle->cursor().shape() == Qt::SizeHorCursor && handle->x() > memo->x() + 50)
            right = handle;
    ASSERT_NE(right, nullptr);
    QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QMouseEvent pull(QEvent::MouseMove, QPointF(12, 2), right->mapToGlobal(QPointF(12, 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(right, &pull);
    QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, QPoint(12, 2));
    EXPECT_EQ(memo->geometry(), QRect(16, 16, 110, 24));
    EXPECT_EQ(designer->SelectedWidgets(), QList<QWidget *>{memo});

    // The second press reaches the memo, and typing goes into it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("abc"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("abc"));

    // Shift adds the other memo: the corners only.
    QTest::mouseClick(other->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(designer->SelectedWidgets().size(), 2);
    EXPECT_EQ(designer->HandleWidgets().size(), 8);

    EndControlDesigner(designer);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(memo->geometry(), QRect(16, 16, 110, 24));
    EXPECT_TRUE(root->findChildren<QWidget *>(QStringLiteral("GrabHandle")).isEmpty());
}

} // namespace
