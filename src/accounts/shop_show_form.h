// shop_show_form.h — the shop list window "店铺授权": the grid of the data module's shop list with each
// shop's state, the commands, the polling-order strip and the adverts; a thin view over
// TShopShowController. It owns the authorisation wizard and the shop editor it opens (each made on first
// use and kept).
#pragma once

#include "accounts/shop_prompts.h"
#include "accounts/shop_show_controller.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>

class QPushButton;
class QTableView;
class TAdvertStrip;
class TfrmAppsAddEdt;
class TfrmClientDm;
class TfrmShopAddEdt;

// The grid's rows: the shop list of the data module, as the controller keeps it.
class TShopShowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TShopShowModel(TShopShowController &controller, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Reload();

private:
    TShopShowController &FController;
};

class TfrmShopShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShopShow(TfrmClientDm &dm, QWidget *parent = nullptr);
    ~TfrmShopShow() override;
    TShopShowController &Controller() { return *FController; }

    // The editor on its own, for a shop another window names (the pickup panel's missing contact).
    void EditShop(const QString &kind, const QString &nick);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();
    TfrmAppsAddEdt &Wizard();
    TfrmShopAddEdt &Editor();

    TfrmClientDm &FDm;
    TShopFormPrompts FPrompts{this};
    TShopShowController *FController = nullptr;
    TShopShowModel *FModel = nullptr;
    QTableView *FGrid = nullptr;
    QPushButton *FMoveUp = nullptr, *FMoveDown = nullptr;
    QList<QPushButton *> FCommands;
    TAdvertStrip *FAdverts = nullptr;
    QPointer<TfrmAppsAddEdt> FWizard;
    QPointer<TfrmShopAddEdt> FEditor;
    bool FRefreshing = false;
};
