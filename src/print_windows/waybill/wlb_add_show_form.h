// wlb_add_show_form.h — the sender-address list window "电子面单地址库列表": a modal window with one data
// grid over the data module's address grid and a pop-up of "禁用"/"启用" and "删除"; a thin view over
// TWlbAddShowController.
#pragma once

#include "print_windows/waybill/wlb_add_show_controller.h"

#include <QDialog>

class QAction;
class QMenu;
class TDBGrid;

class TfrmWlbAddShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWlbAddShow(TfrmClientDm &dm, QWidget *parent = nullptr);

    TWlbAddShowController &Controller() { return FController; }
    TDBGrid *Grid() const { return FGrid; }
    // The pop-up as it would open now (its entries brought up to date).
    QMenu *PopupMenu();
    QAction *ToggleAction() const { return FToggle; }
    QAction *DeleteAction() const { return FDelete; }

    // Opens the window modally.
    static void ShowList(TfrmClientDm &dm, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void UpdateMenu();

    TWlbAddShowController FController;
    TDBGrid *FGrid = nullptr;
    QMenu *FMenu = nullptr;
    QAction *FToggle = nullptr;
    QAction *FDelete = nullptr;
};
