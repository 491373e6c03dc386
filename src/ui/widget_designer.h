// widget_designer.h — the run-time control designer over live widgets: the root widget and the widgets on
// it become the design surface of a TDesignerHook. Every mouse and key event of the surface's widgets
// passes the hook first (an application event filter, so widgets made later are designed too), the grab handles are 4 × 4 widgets on the parent of the control
// they size, the rubber band is a QRubberBand and the context menu is built once by the owner. Widgets
// inside a container (a plain QWidget, QFrame or QGroupBox) are controls of their own; the inner parts of
// a control (a memo's viewport) count as the control.
#pragma once

#include "ui/designer_hook.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QRubberBand;
class QWidget;

class TWidgetDesigner : public QObject, public IDesignerHost {
    Q_OBJECT
public:
    using TMenuBuilder = std::function<void(QMenu &menu)>;

    // initMenu fills the context menu once, now.
    TWidgetDesigner(QWidget *form, QWidget *root, const TMenuBuilder &initMenu = {});
    ~TWidgetDesigner() override;

    TDesignerHook &Hook() { return *FHook; }
    QWidget *Form() const { return FForm; }
    QWidget *Root() const { return FRoot; }
    QMenu &PopupMenu();

    // The design control of a widget of the surface (its inner parts give their control); null outside.
    IDesignControl *ControlOf(QWidget *widget);
    QWidget *WidgetOf(const IDesignControl *control) const;
    // The selection as widgets, in the order it was made.
    QList<QWidget *> SelectedWidgets() const;
    // OnClick, then the widget alone selected.
    void Select(QWidget *widget);
    // The handle widgets now shown (for tests and the form's tab order).
    QList<QWidget *> HandleWidgets() const;

    // IDesignerHost
    void DrawFocusRect(const QRect &oldRect, const QRect &newRect) override;
    void ShowContextMenu(const QPoint &screen) override;
    void Repaint() override;
    void HandlesChanged() override;
    void FreeControl(IDesignControl *control) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TWidgetControl;
    class THandleWidget;

    bool IsContainer(const QWidget *widget) const;
    bool IsControl(const QWidget *widget) const;
    void Forget(QObject *object);

    QPointer<QWidget> FForm;
    QPointer<QWidget> FRoot;
    std::unique_ptr<TDesignerHook> FHook;
    QHash<const QObject *, TWidgetControl *> FControls;
    std::vector<std::unique_ptr<TWidgetControl>> FOwned;
    QHash<const TGrabHandle *, QPointer<THandleWidget>> FHandles;
    QPointer<QRubberBand> FBand;
    QPointer<QMenu> FMenu;
    QPointer<QWidget> FPassedPress;
};

// Puts root (on form) into design state: the hook with its click and resize handlers and the context menu.
// Freeing the designer (EndControlDesigner) takes the surface out of design state again.
std::unique_ptr<TWidgetDesigner> StartControlDesigner(QWidget *form, QWidget *root, TDesignerHook::TMouseClick onResize,
                                                      const TWidgetDesigner::TMenuBuilder &initMenu,
                                                      TDesignerHook::TMouseClick onClick);
void EndControlDesigner(std::unique_ptr<TWidgetDesigner> &designer);
