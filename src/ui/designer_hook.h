// designer_hook.h — the run-time control designer: one control of a window (the root) becomes a design
// surface on which the user selects controls (click, Shift-click, a rubber band), moves them in 4-pixel
// steps (Alt: freely), sizes one with eight 4 × 4 grab handles and nudges them with Ctrl + arrows. The
// hook knows controls only through IDesignControl and the window only through IDesignerHost, so the
// geometry runs without a screen; widget_designer.h binds it to live widgets and the report designer's
// canvas to its painted objects (TDesignNode).
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One control of the design surface: its bounds in its parent's client coordinates.
class IDesignControl {
public:
    virtual ~IDesignControl() = default;
    virtual QString ControlName() const = 0;
    virtual QRect Bounds() const = 0;
    virtual void SetBounds(const QRect &bounds) = 0;
    virtual IDesignControl *ParentControl() const = 0;
    // Back to front.
    virtual std::vector<IDesignControl *> ChildControls() const = 0;
    // A control that takes the focus and may hold children (a memo, a panel), as against a painted one.
    virtual bool IsWindowed() const = 0;
    // Client coordinates to screen coordinates and back.
    virtual QPoint MapToGlobal(const QPoint &local) const = 0;
    virtual QPoint MapFromGlobal(const QPoint &global) const = 0;
    virtual void Focus() {}
    virtual void BringToFront() {}
    virtual void SendToBack() {}
};

// What the hook asks of the window it designs.
class IDesignerHost {
public:
    virtual ~IDesignerHost() = default;
    virtual void CaptureMouse(IDesignControl *) {}
    virtual void ReleaseMouse() {}
    // The rubber band in screen coordinates: the old one erased, the new one drawn (an empty one: none).
    virtual void DrawFocusRect(const QRect &, const QRect &) {}
    virtual void ShowContextMenu(const QPoint &) {}
    virtual void Repaint() {}
    // The handles were placed, shown or hidden anew.
    virtual void HandlesChanged() {}
    // Frees a control the Delete key removed (after the hook forgot it).
    virtual void FreeControl(IDesignControl *control) = 0;
};

enum class TGrabHandleDirect { fdLeftUp, fdUp, fdRightUp, fdRight, fdRightDown, fdDown, fdLeftDown, fdLeft };

class TGrabHandleManager;
class TDesignerHook;

// A 4 × 4 pixel handle on the parent of the control it sizes.
class TGrabHandle {
public:
    static constexpr int Size = 4;

    TGrabHandle(TGrabHandleManager &manager, TDesignerHook &designer, TGrabHandleDirect direct, IDesignControl *control)
        : FManager(manager), FDesigner(designer), FDirect(direct), FControl(control)
    {
    }

    TGrabHandleDirect Direct() const { return FDirect; }
    IDesignControl *Control() const { return FControl; }
    TDesignerHook &Designer() const { return FDesigner; }
    // In the client coordinates of the control's parent.
    QRect Rect() const { return FRect; }
    QColor Color() const { return FColor; }
    bool IsVisible() const { return FVisible; }
    Qt::CursorShape Cursor() const { return FCursor; }
    bool IsCorner() const;

private:
    friend class TDesignerHook;
    TGrabHandleManager &FManager;
    TDesignerHook &FDesigner;
    TGrabHandleDirect FDirect;
    IDesignControl *FControl;
    QRect FRect;
    QColor FColor = Qt::black;
    bool FVisible = false;
    Qt::CursorShape FCursor = Qt::ArrowCursor;
};

// Owns every grab handle of a designer.
class TGrabHandleManager {
public:
    explicit TGrabHandleManager(TDesignerHook &designer) : FDesigner(designer) {}

    const std::vector<std::unique_ptr<TGrabHandle>> &Handles() const { return FHandles; }

private:
    friend class TDesignerHook;
    void Add(IDesignControl *control);
    void Remove(IDesignControl *control);
    void Clear() { FHandles.clear(); }

    TDesignerHook &FDesigner;
    std::vector<std::unique_ptr<TGrabHandle>> FHandles;
};

class TDesignerHook {
public:
    using TMouseClick = std::function<void(IDesignControl *control)>;
    using TAddControlEvent = std::function<void(IDesignControl *parent, const QRect &rect)>;

    static constexpr int Step = 4;

    TDesignerHook(IDesignerHost &host, IDesignControl *root);
    ~TDesignerHook();
    TDesignerHook(const TDesignerHook &) = delete;
    TDesignerHook &operator=(const TDesignerHook &) = delete;

    IDesignControl *Root() const { return FRoot; }
    const TGrabHandleManager &GrabHandles() const { return FGrabHandleManager; }

    // Events.
    TMouseClick OnClick, OnDbClick, OnDelete, OnResize;
    TAddControlEvent OnAddControl;

    // Key messages go on to the controls (typing edits a memo); the plain arrow and Delete commands are
    // off then.
    bool CanKeyPress() const { return FCanKeyPress; }
    void SetCanKeyPress(bool value) { FCanKeyPress = value; }
    // The next rectangle drawn becomes a new control (OnAddControl).
    bool AddControl() const { return FIsAddControl; }
    void SetAddControl(bool value) { FIsAddControl = value; }
    bool Dragging() const { return FDragging; }
    bool Selecting() const { return FSelecting; }

    // The selection, in the order it was made.
    int ControlCount() const { return int(FControls.size()); }
    IDesignControl *GetControls(int index) const { return FControls.at(size_t(index)); }
    bool IsSelected(const IDesignControl *control) const;
    void ClearSelection();
    // Adds a control to the selection (a selection made again after the surface was rebuilt).
    void AddSelection(IDesignControl *control);
    // OnClick, then the control alone selected with its handles.
    void SetFoucs(IDesignControl *control);
    // A control leaves the surface (freed elsewhere): it leaves the selection first.
    void Notification(IDesignControl *removed);

    // The messages of the surface's controls; true when the message is the designer's (not passed on).
    bool DesignMouseDown(IDesignControl *control, Qt::KeyboardModifiers shift, const QPoint &local);
    void DesignMouseUp(IDesignControl *control, const QPoint &screen);
    void DesignDblClick(IDesignControl *control);
    void DesignContextMenu(const QPoint &screen);
    void DesignMouseMove(IDesignControl *control, Qt::KeyboardModifiers shift, const QPoint &screen);
    // False when the key is left to the control.
    bool DesignKeyDown(int key, Qt::KeyboardModifiers shift);
    // -2 sends the selection to the back, -1 brings it to the front.
    void DesignZOrder(int code);

    // A grab handle pressed, pulled and released (screen coordinates).
    void HandleMouseDown(TGrabHandle *handle, const QPoint &screen);
    void HandleMouseMove(TGrabHandle *handle, const QPoint &screen);
    void HandleMouseUp(TGrabHandle *handle);

    // A value kept inside the root: negative → 0, the far edge at most the root's extent.
    int CheckNewValueOutBounds(int value, int size, int extent) const;
    // Applies rect to the control unless its width or height had to be cut to fit the root (then the root
    // is repainted and the control keeps its bounds); a negative left or top becomes 0. True when applied.
    bool CheckOutBounds(IDesignControl *control, QRect rect);
    // Where the handle of direct sits for bounds (in the parent's coordinates).
    static QRect PlaceGrabHandle(TGrabHandleDirect direct, const QRect &bounds);
    void UpdateGrabHandles();

private:
    void Select(IDesignControl *control);
    void Unselect(IDesignControl *control);
    void SelectInRect(IDesignControl *container, const QRect &rect);
    bool OwnedByRoot(const IDesignControl *control) const;
    QRect BandRect() const;

    IDesignerHost &FHost;
    IDesignControl *FRoot;
    std::vector<IDesignControl *> FControls;
    TGrabHandleManager FGrabHandleManager;
    bool FShowHandles = true;

    bool FDragging = false;
    IDesignControl *FDraggingControl = nullptr;
    QPoint FBeforDragPos;
    TGrabHandle *FSizingHandle = nullptr;

    bool FSelecting = false;
    QPoint FPointStart, FPointEnd;
    QRect FOldRect, FNewRect;

    bool FIsAddControl = false;
    bool FMouseAddDown = false;
    bool FCanKeyPress = false;
};

// An in-memory control: the tree the report designer paints, and what tests design without a screen.
// The root sits at Origin on the screen; a child's screen position is the sum of its parents' lefts.
class TDesignNode : public IDesignControl {
public:
    explicit TDesignNode(QString name, const QRect &bounds = QRect(), bool windowed = true);

    // A new child, last in z order, owned by this node.
    TDesignNode *AddChild(const QString &name, const QRect &bounds, bool windowed = true);
    // Frees a child node (and its children).
    void RemoveChild(IDesignControl *child);
    const std::vector<std::unique_ptr<TDesignNode>> &Children() const { return FChildren; }
    TDesignNode *Find(const QString &name);
    void SetOrigin(const QPoint &origin) { FOrigin = origin; }
    void SetWindowed(bool value) { FWindowed = value; }
    // Anything the owner attaches (the report object a node stands for).
    void *Data = nullptr;

    QString ControlName() const override { return FName; }
    QRect Bounds() const override { return FBounds; }
    void SetBounds(const QRect &bounds) override { FBounds = bounds; }
    IDesignControl *ParentControl() const override { return FParent; }
    std::vector<IDesignControl *> ChildControls() const override;
    bool IsWindowed() const override { return FWindowed; }
    QPoint MapToGlobal(const QPoint &local) const override;
    QPoint MapFromGlobal(const QPoint &global) const override;
    void BringToFront() override;
    void SendToBack() override;
    // The node at a point of this node's client coordinates: the frontmost child holding it, recursively,
    // else this node (null when the point lies outside).
    TDesignNode *NodeAt(const QPoint &local);

private:
    QString FName;
    QRect FBounds;
    bool FWindowed;
    TDesignNode *FParent = nullptr;
    QPoint FOrigin;
    std::vector<std::unique_ptr<TDesignNode>> FChildren;
};
