// item_windows.h — the windows of the items and stock, made on first use and kept for the program's life:
// the item window "网店进销存" with every window it opens (the item and SKU dialogs, the bundle list, the
// batch setters, the category, supplier and warehouse managers, the stock-in and stock-out windows, the
// statistics, the stock check and the profit report), wired to one another. The main window opens the item
// window from its "进销存" button; the settings centre opens the three managers.
#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;
class TfrmClientDm;
class TfrmItemMain;

class TItemWindows : public QObject {
    Q_OBJECT
public:
    // window: the parent of the windows (the main window; none without a screen); owner: what the windows
    // live as long as.
    TItemWindows(TfrmClientDm &dm, QWidget *window, QObject *owner);
    ~TItemWindows() override;

    TfrmItemMain &ItemMain();
    // Shown modally.
    void ShowItemMain();
    void ShowKindManager();
    void ShowSupplyManager();
    void ShowHouseManager();

private:
    TfrmClientDm &FDm;
    QPointer<QWidget> FParent;
    QPointer<TfrmItemMain> FItemMain;
};
