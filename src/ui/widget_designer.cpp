/*
 * Turns live widgets into a design surface. An event filter on the whole application picks out the
 * events of widgets under the root, finds the design control each belongs to, hands them to the
 * TDesignerHook and decides whether the widget still sees them. The hook answers through the host
 * methods, which place the handle widgets and the rubber band, open the menu and remove controls.
 * ControlOf makes a wrapper for a widget on first use, and the wrapper lives until the widget's
 * destroyed signal reaches Forget, so pointers given to the hook stay stable in between.
 */
#include "ui/widget_designer.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>

// The hook's view of one widget. The widget is held weakly, so once it is deleted the queries give
// empty values and the actions do nothing.
class TWidgetDesigner::TWidgetControl : public IDesignControl {
public:
    TWidgetControl(TWidgetDesigner &designer, QWidget *widget) : FDesigner(designer), FWidget(widget) {}

    QWidget *Widget() const { return FWidget; }

    QString ControlName() const override { return FWidget ? FWidget->objectName() : QString(); }
    QRect Bounds() const override { return FWidget ? FWidget->geometry() : QRect(); }
    void SetBounds(const QRect &bounds) override
    {
        if (FWidget)
            FWidget->setGeometry(bounds);
    }
    IDesignControl *ParentControl() const override
    {
        // The root ends the chain, so walking up from a control never leaves the surface.
        if (!FWidget || FWidget == FDesigner.FRoot)
            return nullptr;
        return FDesigner.ControlOf(FWidget->parentWidget());
    }
    std::vector<IDesignControl *> ChildControls() const override
    {
        std::vector<IDesignControl *> children;
        // Only containers report children; otherwise the viewport of a memo would show up as a
        // control. The order is that of children(), which raise() and lower() change.
        if (!FWidget || !FDesigner.IsContainer(FWidget))
            return children;
        for (QObject *child : FWidget->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && FDesigner.IsControl(widget))
                children.push_back(FDesigner.ControlOf(widget));
        }
        return children;
    }
    bool IsWindowed() const override { return FWidget && !qobject_cast<QLabel *>(FWidget.data()); }
    QPoint MapToGlobal(const QPoint &local) const override { return FWidget ? FWidget->mapToGlobal(local) : local; }
    QPoint MapFromGlobal(const QPoint &global) const override { return FWidget ? FWidget->mapFromGlobal(global) : global; }
    void Focus() override
    {
        if (FWidget)
            FWidget->setFocus(Qt::MouseFocusReason);
    }
    void BringToFront() override
    {
        if (FWidget)
            FWidget->raise();
    }
    void SendToBack() override
    {
        if (FWidget)
            FWidget->lower();
    }

private:
    TWidgetDesigner &FDesigner;
    QPointer<QWidget> FWidget;
};

// Shows one grab handle and forwards its mouse events to the hook in global coordinates; the
// sizing itself is done there.
class TWidgetDesigner::THandleWidget : public QWidget {
public:
    THandleWidget(TWidgetDesigner &designer, QWidget *parent) : QWidget(parent), FDesigner(designer)
    {
        setObjectName(QStringLiteral("GrabHandle"));
        // Keeps a mouse event the handle leaves unhandled from travelling to its parent, which is
        // itself a control of the surface.
        setAttribute(Qt::WA_NoMousePropagation);
    }
    // Copies the handle's present state, so it has to run again after each change, which
    // HandlesChanged does. The handle is not owned; raise() keeps the square above the controls
    // beside it.
    void Take(const TGrabHandle *handle)
    {
        FHandle = handle;
        setGeometry(handle->Rect());
        setCursor(handle->Cursor());
        FColor = handle->Color();
        setVisible(handle->IsVisible());
        raise();
        update();
    }
    const TGrabHandle *Handle() const { return FHandle; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), FColor); }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            FDesigner.Hook().HandleMouseDown(const_cast<TGrabHandle *>(FHandle), event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        FDesigner.Hook().HandleMouseMove(const_cast<TGrabHandle *>(FHandle), event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *) override { FDesigner.Hook().HandleMouseUp(const_cast<TGrabHandle *>(FHandle)); }

private:
    TWidgetDesigner &FDesigner;
    const TGrabHandle *FHandle = nullptr;
    QColor FColor = Qt::black;
};

TWidgetDesigner::TWidgetDesigner(QWidget *form, QWidget *root, const TMenuBuilder &initMenu) : FForm(form), FRoot(root)
{
    // FHook is still null while ControlOf runs here. That works because the root is recognised
    // through FRoot alone.
    FHook = std::make_unique<TDesignerHook>(*this, ControlOf(root));
    // Key commands reach the designer through the surface when no control holds the focus.
    if (root->focusPolicy() == Qt::NoFocus)
        root->setFocusPolicy(Qt::ClickFocus);
    FMenu = new QMenu(root);
    FMenu->setObjectName(QStringLiteral("DesignerMenu"));
    if (initMenu)
        initMenu(*FMenu);
    // Every event of the application passes, so widgets made later (and the inner parts a memo makes for
    // itself) are designed too; only those on the root are the designer's.
    QCoreApplication::instance()->installEventFilter(this);
}

TWidgetDesigner::~TWidgetDesigner()
{
    // The filter goes first, so that no event raised by the deletions below enters a designer that
    // is being taken apart.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    // Handles, band and menu are children of surface widgets and may have died with them; the weak
    // pointers are then null and delete does nothing.
    for (const QPointer<THandleWidget> &handle : FHandles)
        delete handle.data();
    delete FBand.data();
    delete FMenu.data();
    if (FForm)
        FForm->update();
}

bool TWidgetDesigner::IsContainer(const QWidget *widget) const
{
    // A widget of any other class can take controls by setting the dynamic property
    // designContainer to true.
    if (widget == FRoot || widget->property("designContainer").toBool())
        return true;
    // The exact class name is compared, not the inheritance: QLabel and QTextEdit both derive from
    // QFrame, yet neither may hold controls.
    const QByteArray name = widget->metaObject()->className();
    return name == "QWidget" || name == "QFrame" || name == "QGroupBox";
}

// A widget is a control when every widget between it and the root is a container. With root >
// QFrame > QTextEdit > viewport, the text edit qualifies through the frame, but the viewport does
// not, because QTextEdit is no container. A widget outside the root runs out of parents and gives
// false.
bool TWidgetDesigner::IsControl(const QWidget *widget) const
{
    if (!widget || widget->property("designFreed").toBool() || dynamic_cast<const THandleWidget *>(widget) || widget == FBand ||
        widget == FMenu)
        return false;
    if (widget == FRoot)
        return true;
    const QWidget *parent = widget->parentWidget();
    return parent && IsControl(parent) && IsContainer(parent);
}

QMenu &TWidgetDesigner::PopupMenu()
{
    return *FMenu;
}

IDesignControl *TWidgetDesigner::ControlOf(QWidget *widget)
{
    // Climbs to the nearest control, so an event on a memo's viewport counts for the memo, and one
    // on a freed widget for the container around it.
    while (widget && !IsControl(widget))
        widget = widget->parentWidget();
    if (!widget)
        return nullptr;
    if (TWidgetControl *known = FControls.value(widget))
        return known;
    // FOwned keeps the wrapper alive; FControls only finds it, keyed by the QObject address
    // because that is all the destroyed signal delivers.
    FOwned.push_back(std::make_unique<TWidgetControl>(*this, widget));
    TWidgetControl *control = FOwned.back().get();
    FControls.insert(widget, control);
    connect(widget, &QObject::destroyed, this, &TWidgetDesigner::Forget);
    return control;
}

QWidget *TWidgetDesigner::WidgetOf(const IDesignControl *control) const
{
    // The cast holds only for controls made by ControlOf; a null control gives a null widget.
    const auto *c = static_cast<const TWidgetControl *>(control);
    return c ? c->Widget() : nullptr;
}

QList<QWidget *> TWidgetDesigner::SelectedWidgets() const
{
    QList<QWidget *> widgets;
    for (int i = 0; i < FHook->ControlCount(); ++i)
        widgets << WidgetOf(FHook->GetControls(i));
    return widgets;
}

void TWidgetDesigner::Select(QWidget *widget)
{
    if (IDesignControl *control = ControlOf(widget))
        FHook->SetFoucs(control);
}

QList<QWidget *> TWidgetDesigner::HandleWidgets() const
{
    QList<QWidget *> widgets;
    for (const QPointer<THandleWidget> &handle : FHandles)
        if (handle && handle->isVisibleTo(handle->parentWidget()))
            widgets << handle.data();
    return widgets;
}

void TWidgetDesigner::Forget(QObject *object)
{
    // By the time destroyed is emitted the widget part is already gone, so the object serves as a
    // key and must not be cast or used.
    TWidgetControl *control = FControls.take(object);
    if (!control)
        return;
    // The hook has to let go of the control while the wrapper still exists; only then is the
    // wrapper freed.
    if (FHook)
        FHook->Notification(control);
    std::erase_if(FOwned, [control](const std::unique_ptr<TWidgetControl> &c) { return c.get() == control; });
}

void TWidgetDesigner::DrawFocusRect(const QRect &, const QRect &newRect)
{
    if (!FRoot)
        return;
    if (!FBand)
        FBand = new QRubberBand(QRubberBand::Rectangle, FRoot);
    if (newRect.isEmpty()) {
        FBand->hide();
        return;
    }
    // The rectangle comes in screen coordinates and only its corner needs mapping. With the root
    // at (100, 50), a 40 × 20 rectangle at (130, 90) puts the band at (30, 40) in the same size.
    FBand->setGeometry(QRect(FRoot->mapFromGlobal(newRect.topLeft()), newRect.size()));
    FBand->show();
    FBand->raise();
}

void TWidgetDesigner::ShowContextMenu(const QPoint &screen)
{
    if (FMenu && !FMenu->isEmpty())
        FMenu->popup(screen);
}

void TWidgetDesigner::Repaint()
{
    if (FForm)
        FForm->update();
}

void TWidgetDesigner::HandlesChanged()
{
    QSet<const TGrabHandle *> present;
    for (const std::unique_ptr<TGrabHandle> &handle : FHook->GrabHandles().Handles()) {
        present.insert(handle.get());
        // The root has no parent control, so it gets no handle widgets.
        QWidget *parent = WidgetOf(handle->Control()->ParentControl());
        if (!parent)
            continue;
        QPointer<THandleWidget> &widget = FHandles[handle.get()];
        if (!widget || widget->parentWidget() != parent)
            widget = new THandleWidget(*this, parent);
        widget->Take(handle.get());
    }
    for (auto it = FHandles.begin(); it != FHandles.end();) {
        // Drops entries whose handle has left the hook and those whose widget died with its
        // parent. erase() already yields the next entry, hence the step in the other branch only.
        if (!present.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = FHandles.erase(it);
        } else {
            ++it;
        }
    }
}

void TWidgetDesigner::FreeControl(IDesignControl *control)
{
    QWidget *widget = WidgetOf(control);
    if (!widget)
        return;
    // The key event that removes it may still be on its way through this very widget.
    widget->setProperty("designFreed", true);
    widget->hide();
    // The mark above takes the widget and everything inside it off the surface at once. Its
    // wrapper stays until the real deletion, back in the event loop, reaches Forget.
    widget->deleteLater();
}

bool TWidgetDesigner::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // isAncestorOf is false across window borders, so the context menu, a popup window, is left
    // alone although it is a child of the root.
    if (!widget || !FHook || !FRoot || (widget != FRoot && !FRoot->isAncestorOf(widget)))
        return false;
    // The handles and the rubber band are the designer's own: their events are no design messages.
    if (dynamic_cast<THandleWidget *>(widget) || widget == FBand)
        return false;
    // Geometry changes are handled before ControlOf climbs: a viewport resized inside a memo must
    // not be reported as the memo. They are passed on, since the widget needs them for its own
    // layout.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (IsControl(widget) && FHook->OnResize)
            FHook->OnResize(ControlOf(widget));
        return false;
    default:
        break;
    }
    IDesignControl *control = ControlOf(widget);
    if (!control)
        return false;
    QWidget *target = WidgetOf(control);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        // The event may have hit an inner part, so its position is converted by way of the screen
        // into the control's own coordinates.
        const QPoint local = target->mapFromGlobal(mouse->globalPosition().toPoint());
        const bool consumed = FHook->DesignMouseDown(control, mouse->modifiers(), local);
        // A widget that was given the press must also get the release, or a button would stay
        // down. A consumed press leaves this null, and the release is then swallowed too.
        FPassedPress = consumed ? nullptr : widget;
        return consumed;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Read before the call, because handling the move may change the hook's state.
        const bool designing = FHook->Dragging() || FHook->Selecting() || FHook->AddControl();
        FHook->DesignMouseMove(control, mouse->modifiers(), mouse->globalPosition().toPoint());
        return designing;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            FHook->DesignContextMenu(mouse->globalPosition().toPoint());
            return true;
        }
        if (mouse->button() != Qt::LeftButton)
            return true;
        const bool passOn = FPassedPress == widget;
        FPassedPress = nullptr;
        FHook->DesignMouseUp(control, mouse->globalPosition().toPoint());
        return !passOn;
    }
    case QEvent::MouseButtonDblClick:
        // Qt sends the second press of a double click as this event, so FPassedPress stays null
        // and the release that follows is swallowed.
        FHook->DesignDblClick(control);
        return true;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        return FHook->DesignKeyDown(key->key(), key->modifiers());
    }
    case QEvent::KeyRelease:
        return !FHook->CanKeyPress();
    // Swallowed so that a control neither opens its own context menu nor changes its value under
    // the wheel.
    case QEvent::ContextMenu:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<TWidgetDesigner> StartControlDesigner(QWidget *form, QWidget *root, TDesignerHook::TMouseClick onResize,
                                                      const TWidgetDesigner::TMenuBuilder &initMenu,
                                                      TDesignerHook::TMouseClick onClick)
{
    // The handlers are set only after construction, so nothing initMenu does can reach them.
    auto designer = std::make_unique<TWidgetDesigner>(form, root, initMenu);
    designer->Hook().OnClick = std::move(onClick);
    designer->Hook().OnResize = std::move(onResize);
    return designer;
}

void EndControlDesigner(std::unique_ptr<TWidgetDesigner> &designer)
{
    // The caller's pointer is null afterwards, and a second call does nothing.
    designer.reset();
}
