/*
 * Turns the mouse and key messages of a design surface into changes of a selection and of the
 * bounds of its controls. DesignMouseDown picks a mode (draw a new control, toggle, rubber band or
 * drag), DesignMouseMove carries it on and DesignMouseUp ends it; the HandleMouse methods do the
 * same for sizing by a grab handle. FControls and the handle manager change together, eight
 * handles to a selected control, and UpdateGrabHandles must follow such a change to place and show
 * them. TDesignNode supplies an in-memory tree of controls for the hook to work on.
 */
#include "ui/designer_hook.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace {

// TGrabHandleManager::Add creates handles in this order, clockwise from the upper left corner, so
// it is also their order within Handles().
constexpr TGrabHandleDirect AllDirects[] = {TGrabHandleDirect::fdLeftUp,    TGrabHandleDirect::fdUp,
                                            TGrabHandleDirect::fdRightUp,   TGrabHandleDirect::fdRight,
                                            TGrabHandleDirect::fdRightDown, TGrabHandleDirect::fdDown,
                                            TGrabHandleDirect::fdLeftDown,  TGrabHandleDirect::fdLeft};

bool IsLeftSide(TGrabHandleDirect d)
{
    return d == TGrabHandleDirect::fdLeftUp || d == TGrabHandleDirect::fdLeftDown || d == TGrabHandleDirect::fdLeft;
}
bool IsRightSide(TGrabHandleDirect d)
{
    return d == TGrabHandleDirect::fdRightUp || d == TGrabHandleDirect::fdRightDown || d == TGrabHandleDirect::fdRight;
}
bool IsTopSide(TGrabHandleDirect d)
{
    return d == TGrabHandleDirect::fdLeftUp || d == TGrabHandleDirect::fdUp || d == TGrabHandleDirect::fdRightUp;
}
bool IsBottomSide(TGrabHandleDirect d)
{
    return d == TGrabHandleDirect::fdRightDown || d == TGrabHandleDirect::fdDown || d == TGrabHandleDirect::fdLeftDown;
}

// Opposite handles size along the same line and so share a cursor, for example the upper left and
// lower right corners.
Qt::CursorShape CursorOf(TGrabHandleDirect d)
{
    switch (d) {
    case TGrabHandleDirect::fdLeftUp:
    case TGrabHandleDirect::fdRightDown:
        return Qt::SizeFDiagCursor;
    case TGrabHandleDirect::fdUp:
    case TGrabHandleDirect::fdDown:
        return Qt::SizeVerCursor;
    case TGrabHandleDirect::fdRightUp:
    case TGrabHandleDirect::fdLeftDown:
        return Qt::SizeBDiagCursor;
    case TGrabHandleDirect::fdLeft:
    case TGrabHandleDirect::fdRight:
        return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

// The application-workspace colour of the handles of a multiple selection.
QColor WorkspaceColor()
{
    // A palette needs a GUI application. With a plain QCoreApplication, or with no application
    // object at all, the cast gives null and the fixed grey below is used.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Mid);
    return QColor(0xAB, 0xAB, 0xAB);
}

} // namespace

bool TGrabHandle::IsCorner() const
{
    return FDirect == TGrabHandleDirect::fdLeftUp || FDirect == TGrabHandleDirect::fdRightUp ||
           FDirect == TGrabHandleDirect::fdRightDown || FDirect == TGrabHandleDirect::fdLeftDown;
}

// New handles have an empty rectangle and stay invisible until UpdateGrabHandles runs.
void TGrabHandleManager::Add(IDesignControl *control)
{
    for (const TGrabHandleDirect direct : AllDirects)
        FHandles.push_back(std::make_unique<TGrabHandle>(*this, FDesigner, direct, control));
}

// Destroys the handles of the control, so pointers to them taken from Handles() dangle afterwards.
void TGrabHandleManager::Remove(IDesignControl *control)
{
    std::erase_if(FHandles, [control](const std::unique_ptr<TGrabHandle> &h) { return h->Control() == control; });
}

// The host and the root are only referred to, not owned, and must outlive the hook's use of them.
// The manager merely stores the reference to the hook, so passing it during construction is fine.
TDesignerHook::TDesignerHook(IDesignerHost &host, IDesignControl *root) : FHost(host), FRoot(root), FGrabHandleManager(*this) {}

TDesignerHook::~TDesignerHook() = default;

bool TDesignerHook::IsSelected(const IDesignControl *control) const
{
    return std::find(FControls.begin(), FControls.end(), control) != FControls.end();
}

// Null, the root and a control already selected are ignored, which keeps FControls free of
// duplicates and of the root. The handles are added but not placed; callers finish with
// UpdateGrabHandles.
void TDesignerHook::Select(IDesignControl *control)
{
    if (!control || control == FRoot || IsSelected(control))
        return;
    FControls.push_back(control);
    FGrabHandleManager.Add(control);
}

void TDesignerHook::Unselect(IDesignControl *control)
{
    const auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end())
        return;
    FControls.erase(it);
    FGrabHandleManager.Remove(control);
}

void TDesignerHook::ClearSelection()
{
    FControls.clear();
    FGrabHandleManager.Clear();
    // The handle it may point to was just destroyed with the others.
    FSizingHandle = nullptr;
    FHost.HandlesChanged();
}

void TDesignerHook::AddSelection(IDesignControl *control)
{
    Select(control);
    UpdateGrabHandles();
}

void TDesignerHook::SetFoucs(IDesignControl *control)
{
    // Runs before the selection changes, so the callback still sees the old one.
    if (OnClick)
        OnClick(control);
    FControls.clear();
    FGrabHandleManager.Clear();
    Select(control);
    UpdateGrabHandles();
}

// Drops the pointers the hook keeps to the control. Call it while the control is still alive and
// before it is freed.
void TDesignerHook::Notification(IDesignControl *removed)
{
    if (FDraggingControl == removed)
        FDraggingControl = nullptr;
    // Must come before Unselect, which destroys the handle that is read here.
    if (FSizingHandle && FSizingHandle->Control() == removed)
        FSizingHandle = nullptr;
    if (IsSelected(removed)) {
        Unselect(removed);
        UpdateGrabHandles();
    }
}

// Climbs the chain of parents. The root counts as its own, and null gives false.
bool TDesignerHook::OwnedByRoot(const IDesignControl *control) const
{
    for (const IDesignControl *c = control; c; c = c->ParentControl())
        if (c == FRoot)
            return true;
    return false;
}

// The rectangle is in the container's client coordinates. Partial overlap is enough, but only
// direct children are tested. A press without a move gives a 0 × 0 band that meets no child, so
// the container itself is selected, unless it is the root, which Select ignores.
void TDesignerHook::SelectInRect(IDesignControl *container, const QRect &rect)
{
    FControls.clear();
    FGrabHandleManager.Clear();
    bool any = false;
    for (IDesignControl *child : container->ChildControls()) {
        if (!child->Bounds().intersected(rect).isEmpty() && OwnedByRoot(child)) {
            Select(child);
            any = true;
        }
    }
    if (!any)
        Select(container);
}

namespace {

// The rectangle between two corners, whichever way it was drawn.
QRect Between(const QPoint &a, const QPoint &b)
{
    // Corners (30, 5) and (10, 20) give left 10, top 5 and a size of 20 × 15. Equal corners give
    // an empty rectangle.
    return QRect(qMin(a.x(), b.x()), qMin(a.y(), b.y()), qAbs(a.x() - b.x()), qAbs(a.y() - b.y()));
}

} // namespace

QRect TDesignerHook::BandRect() const
{
    return Between(FPointStart, FPointEnd);
}

// Corner handles are centred on the corner, side handles on the middle of the side. For bounds at
// (10, 20) of 100 × 50, fdLeftUp lands at (8, 18), fdRight at (108, 43) and fdRightDown at (108,
// 68). The far edge is computed as l + w because QRect::right() is one less.
QRect TDesignerHook::PlaceGrabHandle(TGrabHandleDirect direct, const QRect &bounds)
{
    const int l = bounds.left(), t = bounds.top(), w = bounds.width(), h = bounds.height();
    const int half = TGrabHandle::Size / 2;
    QPoint at;
    switch (direct) {
    case TGrabHandleDirect::fdLeftUp: at = {l - half, t - half}; break;
    case TGrabHandleDirect::fdUp: at = {l + (w - TGrabHandle::Size) / 2, t - half}; break;
    case TGrabHandleDirect::fdRightUp: at = {l + w - half, t - half}; break;
    case TGrabHandleDirect::fdRight: at = {l + w - half, t + (h - TGrabHandle::Size) / 2}; break;
    case TGrabHandleDirect::fdRightDown: at = {l + w - half, t + h - half}; break;
    case TGrabHandleDirect::fdDown: at = {l + (w - TGrabHandle::Size) / 2, t + h - half}; break;
    case TGrabHandleDirect::fdLeftDown: at = {l - half, t + h - half}; break;
    case TGrabHandleDirect::fdLeft: at = {l - half, t + (h - TGrabHandle::Size) / 2}; break;
    }
    return QRect(at, QSize(TGrabHandle::Size, TGrabHandle::Size));
}

// Recomputes every handle from the current bounds and selection size, then tells the host once.
void TDesignerHook::UpdateGrabHandles()
{
    const int count = ControlCount();
    const QColor color = count < 2 ? QColor(Qt::black) : WorkspaceColor();
    for (const std::unique_ptr<TGrabHandle> &handle : FGrabHandleManager.Handles()) {
        handle->FColor = color;
        handle->FRect = PlaceGrabHandle(handle->Direct(), handle->Control()->Bounds());
        handle->FCursor = count >= 2 ? Qt::ArrowCursor : CursorOf(handle->Direct());
        // A single control shows all eight handles; a multiple selection shows only the corners,
        // as mere markers with an arrow cursor, since HandleMouseDown refuses to size more than
        // one. During a drag they are all hidden.
        handle->FVisible = FShowHandles && !FDragging && (count == 1 || (count >= 2 && handle->IsCorner()));
    }
    FHost.HandlesChanged();
}

int TDesignerHook::CheckNewValueOutBounds(int value, int size, int extent) const
{
    if (value < 0)
        return 0;
    // With size 20 and extent 200, a value of 190 becomes 180, so that the far edge lands on 200.
    if (value + size > extent)
        return extent - size;
    return value;
}

bool TDesignerHook::CheckOutBounds(IDesignControl *control, QRect rect)
{
    // moveLeft and moveTop shift the rectangle and keep its size, whereas setLeft would change the
    // width.
    if (rect.left() < 0)
        rect.moveLeft(0);
    if (rect.top() < 0)
        rect.moveTop(0);
    const QRect root = FRoot->Bounds();
    bool cut = false;
    // With a root 200 wide, left 150 and width 60 reach 210 and count as cut; width 50 ends
    // exactly at 200 and passes.
    if (rect.left() + rect.width() > root.width()) {
        rect.setWidth(root.width() - rect.left());
        cut = true;
    }
    if (rect.top() + rect.height() > root.height()) {
        rect.setHeight(root.height() - rect.top());
        cut = true;
    }
    if (cut) {
        FHost.Repaint();
        return false;
    }
    control->SetBounds(rect);
    return true;
}

// Tests the modes in a fixed order: adding a control, Shift, then Ctrl or the root, then a plain
// press. Only the plain press starts a drag, and only it can return false to pass the message on.
bool TDesignerHook::DesignMouseDown(IDesignControl *control, Qt::KeyboardModifiers shift, const QPoint &local)
{
    // Another press during a drag is swallowed, so the start point and the selection of that drag
    // stay as they are.
    if (FDragging)
        return true;
    if (OnClick)
        OnClick(control);
    // The control gets the focus only when keys are to reach it; otherwise the root takes it.
    if (FCanKeyPress && control->IsWindowed())
        control->Focus();
    else
        FRoot->Focus();
    FMouseAddDown = true;
    // Moves arrive in screen coordinates, so the start point is kept in them too.
    const QPoint screen = control->MapToGlobal(local);

    if (FIsAddControl) {
        ClearSelection();
        FHost.CaptureMouse(control);
        FPointStart = FPointEnd = screen;
        // Empty, so that the first DrawFocusRect has no old band to erase.
        FOldRect = QRect();
        UpdateGrabHandles();
        return true;
    }
    // Shift toggles the control in the selection and starts no drag. The root is left alone.
    if (shift.testFlag(Qt::ShiftModifier)) {
        if (control != FRoot) {
            if (!IsSelected(control)) {
                Select(control);
                FDragging = false;
            } else {
                Unselect(control);
            }
        }
        UpdateGrabHandles();
        return true;
    }
    if (shift.testFlag(Qt::ControlModifier) || control == FRoot) {
        // Read before ClearSelection, after which it would always be false. It makes a Ctrl press
        // on the selected control deselect it when no rubber band starts.
        const bool wasSelected = IsSelected(control);
        ClearSelection();
        if (control->IsWindowed() && !control->ChildControls().empty()) {
            FSelecting = true;
            FPointStart = FPointEnd = screen;
            FOldRect = QRect();
            FHost.CaptureMouse(control);
        } else if (!wasSelected) {
            Select(control);
        }
        UpdateGrabHandles();
        return true;
    }
    // A press on a control already selected keeps the whole selection, so the group can be dragged
    // together.
    if (!IsSelected(control)) {
        FControls.clear();
        FGrabHandleManager.Clear();
        Select(control);
    }
    FDragging = true;
    FBeforDragPos = screen;
    // A second press on the control of the last drag reaches it (the caret goes into a memo).
    const bool consumed = control != FDraggingControl;
    // Stored only after the comparison above. DesignMouseUp leaves it set, so the next press can
    // tell whether it hits the same control.
    FDraggingControl = control;
    UpdateGrabHandles();
    return consumed;
}

// Draws the rubber band or drags the selection. While dragging, the handles stay hidden and are
// placed again by DesignMouseUp.
void TDesignerHook::DesignMouseMove(IDesignControl *, Qt::KeyboardModifiers shift, const QPoint &screen)
{
    if ((FIsAddControl && FMouseAddDown) || FSelecting) {
        FPointEnd = screen;
        FNewRect = BandRect();
        FHost.DrawFocusRect(FOldRect, FNewRect);
        FOldRect = FNewRect;
        return;
    }
    if (!FDragging || !FDraggingControl)
        return;
    const QPoint p = screen;
    QPoint &b = FBeforDragPos;
    const bool alt = shift.testFlag(Qt::AltModifier);
    // Differences are old minus new, so a positive one means up or left. Division drops the part
    // below a whole step: from y 100 to 109 gives -9, hence dy = -8, and one pixel stays pending.
    const int dy = shift.testFlag(Qt::ControlModifier) ? 0 : (b.y() - p.y()) / Step * Step;
    // Ctrl holds the vertical and Shift the horizontal position. The start point of a held axis
    // does not advance, so releasing the key applies the way gathered meanwhile. Alt moves ignore
    // both.
    const int dx = shift.testFlag(Qt::ShiftModifier) ? 0 : (b.x() - p.x()) / Step * Step;
    const int freeX = p.x() - b.x(), freeY = p.y() - b.y();
    const QRect root = FRoot->Bounds();
    IDesignControl *const parent = FDraggingControl->ParentControl();
    // Runs backwards because Unselect erases the current entry, which leaves the lower indexes
    // valid.
    for (int i = ControlCount() - 1; i >= 0; --i) {
        IDesignControl *control = FControls[size_t(i)];
        // Only siblings of the pressed control move with it; the others leave the selection.
        if (control->ParentControl() != parent) {
            Unselect(control);
            continue;
        }
        QRect bounds = control->Bounds();
        if (alt) {
            bounds.moveLeft(CheckNewValueOutBounds(bounds.left() + freeX, bounds.width(), root.width()));
            bounds.moveTop(CheckNewValueOutBounds(bounds.top() + freeY, bounds.height(), root.height()));
        } else {
            // Without Alt a moved control also snaps to the grid: top 21 with dy = -8 gives 29,
            // rounded to 28. An axis without a whole step is not snapped.
            if (dx != 0)
                bounds.moveLeft(CheckNewValueOutBounds((bounds.left() - dx) / Step * Step, bounds.width(), root.width()));
            if (dy != 0)
                bounds.moveTop(CheckNewValueOutBounds((bounds.top() - dy) / Step * Step, bounds.height(), root.height()));
        }
        // A control held at the edge of the root causes no SetBounds and no event. OnResize is
        // raised for moves too.
        if (bounds != control->Bounds()) {
            control->SetBounds(bounds);
            if (OnResize)
                OnResize(control);
        }
    }
    // Whole steps are taken; the rest of the way stays pending for the next move.
    if (alt) {
        b = p;
    } else {
        b.rx() -= dx;
        b.ry() -= dy;
    }
}

void TDesignerHook::DesignMouseUp(IDesignControl *control, const QPoint &)
{
    FMouseAddDown = false;
    if (FIsAddControl) {
        // Erases the band while FOldRect still tells where it was drawn.
        FHost.DrawFocusRect(FOldRect, QRect());
        FOldRect = QRect();
        // Reset before OnAddControl runs, so the mode lasts for one rectangle and the callback may
        // switch it on again.
        FIsAddControl = false;
        FSelecting = false;
        FHost.ReleaseMouse();
        // A painted control cannot hold children, so its parent receives the new one.
        IDesignControl *parent = control->IsWindowed() || !control->ParentControl() ? control : control->ParentControl();
        const QRect band = BandRect();
        // Only the corner needs mapping from screen to client coordinates; the size is the same in
        // both.
        const QRect rect(parent->MapFromGlobal(band.topLeft()), band.size());
        if (OnAddControl)
            OnAddControl(parent, rect);
        UpdateGrabHandles();
        return;
    }
    // Must be cleared before UpdateGrabHandles, which would otherwise keep the handles hidden.
    if (FDragging)
        FDragging = false;
    if (FSelecting) {
        FHost.DrawFocusRect(FOldRect, QRect());
        FOldRect = QRect();
        FSelecting = false;
        FHost.ReleaseMouse();
        if (control->IsWindowed()) {
            const QRect band = BandRect();
            const QRect rect(control->MapFromGlobal(band.topLeft()), band.size());
            SelectInRect(control, rect);
        }
    }
    UpdateGrabHandles();
    FHost.Repaint();
}

void TDesignerHook::DesignDblClick(IDesignControl *control)
{
    if (OnDbClick)
        OnDbClick(control);
}

void TDesignerHook::DesignContextMenu(const QPoint &screen)
{
    FHost.ShowContextMenu(screen);
}

// Ctrl + arrow moves the selection by one pixel, a plain arrow sizes it by one pixel and Delete
// removes it. Other keys, or an empty selection, go to the control only when FCanKeyPress is set.
bool TDesignerHook::DesignKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
    const bool command = (ctrl && arrow) || (!FCanKeyPress && (arrow || key == Qt::Key_Delete));
    if (FControls.empty() || !command)
        return !FCanKeyPress;
    // Hides the handles while the controls change; they are placed and shown again at the end.
    FShowHandles = false;
    UpdateGrabHandles();
    if (ctrl && arrow) {
        const QPoint by = key == Qt::Key_Left ? QPoint(-1, 0) : key == Qt::Key_Up ? QPoint(0, -1) : key == Qt::Key_Right ? QPoint(1, 0) : QPoint(0, 1);
        for (IDesignControl *control : FControls)
            control->SetBounds(control->Bounds().translated(by));
    } else if (arrow) {
        for (IDesignControl *control : FControls) {
            QRect bounds = control->Bounds();
            // Keeps at least 2 pixels: a width of 3 shrinks to 2, and 2 stays. The same holds for
            // the height.
            if (key == Qt::Key_Left && bounds.width() - 1 > 1)
                bounds.setWidth(bounds.width() - 1);
            else if (key == Qt::Key_Up && bounds.height() - 1 > 1)
                bounds.setHeight(bounds.height() - 1);
            else if (key == Qt::Key_Right)
                bounds.setWidth(bounds.width() + 1);
            else if (key == Qt::Key_Down)
                bounds.setHeight(bounds.height() + 1);
            control->SetBounds(bounds);
        }
    } else {
        // A copy, because Notification erases from FControls during the loop. The control selected
        // last goes first.
        const std::vector<IDesignControl *> doomed = FControls;
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            IDesignControl *control = *it;
            if (control == FRoot || !control->ParentControl())
                continue;
            // OnDelete still gets a live control. Then the hook forgets it, and only after that
            // does the host free it.
            if (OnDelete)
                OnDelete(control);
            Notification(control);
            FHost.FreeControl(control);
        }
    }
    FShowHandles = true;
    UpdateGrabHandles();
    return true;
}

// Starts with the control selected last, so among siblings the one selected first ends up
// outermost, at the very front or the very back. Other codes only refresh the handles.
void TDesignerHook::DesignZOrder(int code)
{
    for (int i = ControlCount() - 1; i >= 0; --i) {
        if (code == -2)
            FControls[size_t(i)]->SendToBack();
        else if (code == -1)
            FControls[size_t(i)]->BringToFront();
    }
    UpdateGrabHandles();
}

void TDesignerHook::HandleMouseDown(TGrabHandle *handle, const QPoint &screen)
{
    // Sizing needs a single selected control and one of its own handles.
    if (ControlCount() != 1 || !handle || handle->Control() != FControls.front())
        return;
    FSizingHandle = handle;
    FBeforDragPos = screen;
    FHost.CaptureMouse(handle->Control());
}

void TDesignerHook::HandleMouseMove(TGrabHandle *handle, const QPoint &screen)
{
    if (!FSizingHandle || handle != FSizingHandle)
        return;
    IDesignControl *control = handle->Control();
    const QPoint p = screen;
    QPoint &b = FBeforDragPos;
    const int dx = b.x() - p.x();
    const int dy = b.y() - p.y();
    // Moves under 2 pixels on both axes are ignored without advancing the start point, so slow
    // movement adds up.
    if (qAbs(dx) < 2 && qAbs(dy) < 2)
        return;
    const TGrabHandleDirect d = handle->Direct();
    QRect r = control->Bounds();
    int l = r.left(), t = r.top(), w = r.width(), h = r.height();
    bool horizontal = false;
    // Pulling a left handle moves the edge and keeps the right side in place: left 40, width 100
    // and a pull of 10 to the right (dx = -10) give left 50, width 90. A width below 2 is refused.
    if (IsLeftSide(d) && w + dx >= 2) {
        l -= dx;
        w += dx;
        horizontal = true;
    } else if (IsRightSide(d) && w - dx >= 2) {
        w -= dx;
        horizontal = true;
    }
    // The start point advances only when the bounds were applied, so a refused pull stays pending.
    if (horizontal && CheckOutBounds(control, QRect(l, t, w, h)))
        b.setX(p.x());
    // Read again because the horizontal step may have been applied, shifted or refused. With a
    // corner handle, one axis can thus still change when the other is refused.
    r = control->Bounds();
    l = r.left(), t = r.top(), w = r.width(), h = r.height();
    bool vertical = false;
    if (IsTopSide(d) && h + dy >= 2) {
        t -= dy;
        h += dy;
        vertical = true;
    } else if (IsBottomSide(d) && h - dy >= 2) {
        h -= dy;
        vertical = true;
    }
    if (vertical && CheckOutBounds(control, QRect(l, t, w, h)))
        b.setY(p.y());
    if (OnResize)
        OnResize(control);
    UpdateGrabHandles();
}

// Releases the mouse only if a sizing is under way.
void TDesignerHook::HandleMouseUp(TGrabHandle *)
{
    if (!FSizingHandle)
        return;
    FSizingHandle = nullptr;
    FHost.ReleaseMouse();
}

// TDesignNode

TDesignNode::TDesignNode(QString name, const QRect &bounds, bool windowed) : FName(std::move(name)), FBounds(bounds), FWindowed(windowed) {}

// The returned pointer stays valid when more children are added, since growth of the vector moves
// only the owning pointers. The last child is the frontmost.
TDesignNode *TDesignNode::AddChild(const QString &name, const QRect &bounds, bool windowed)
{
    auto child = std::make_unique<TDesignNode>(name, bounds, windowed);
    child->FParent = this;
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

// Looks only among direct children; for another node nothing happens. A designer that holds the
// child or one of its descendants must get Notification for it first.
void TDesignNode::RemoveChild(IDesignControl *child)
{
    std::erase_if(FChildren, [child](const std::unique_ptr<TDesignNode> &c) { return c.get() == child; });
}

// Depth first, this node before its children, which go back to front. With duplicate names the
// first match wins, so a change of z order can change the result.
TDesignNode *TDesignNode::Find(const QString &name)
{
    if (FName == name)
        return this;
    for (const std::unique_ptr<TDesignNode> &child : FChildren)
        if (TDesignNode *found = child->Find(name))
            return found;
    return nullptr;
}

std::vector<IDesignControl *> TDesignNode::ChildControls() const
{
    std::vector<IDesignControl *> children;
    for (const std::unique_ptr<TDesignNode> &child : FChildren)
        children.push_back(child.get());
    return children;
}

// Adds the position of each node up to the root, where FOrigin counts instead of the bounds. With
// origin (100, 100), a panel at (10, 20) and a button at (5, 5), the button's point (1, 1) maps to
// (116, 126).
QPoint TDesignNode::MapToGlobal(const QPoint &local) const
{
    QPoint at = local;
    for (const TDesignNode *n = this; n; n = n->FParent)
        at += n->FParent ? n->FBounds.topLeft() : n->FOrigin;
    return at;
}

QPoint TDesignNode::MapFromGlobal(const QPoint &global) const
{
    // The mapping is a pure shift, so subtracting the position of the node's own corner reverses
    // it.
    return global - MapToGlobal(QPoint(0, 0));
}

void TDesignNode::BringToFront()
{
    if (!FParent)
        return;
    auto &siblings = FParent->FChildren;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto &c) { return c.get() == this; });
    // Rotation keeps the order of the others: bringing B to the front turns A, B, C into A, C, B.
    std::rotate(it, it + 1, siblings.end());
}

void TDesignNode::SendToBack()
{
    if (!FParent)
        return;
    auto &siblings = FParent->FChildren;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto &c) { return c.get() == this; });
    // Sending C to the back turns A, B, C into C, A, B.
    std::rotate(siblings.begin(), it, it + 1);
}

TDesignNode *TDesignNode::NodeAt(const QPoint &local)
{
    // Bounds are in the parent's coordinates while the point is local, so only the size counts
    // here. A part of a child that sticks out of its parent is not hit, as the parent is tested
    // first.
    if (!QRect(QPoint(0, 0), FBounds.size()).contains(local))
        return nullptr;
    // Children are stored back to front, so the reverse walk finds the frontmost one under the
    // point.
    for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it)
        if (TDesignNode *found = (*it)->NodeAt(local - (*it)->FBounds.topLeft()))
            return found;
    return this;
}
