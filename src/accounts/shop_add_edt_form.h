// shop_add_edt_form.h — the shop editor window "修改店铺信息": the shop's identity, the seller's address
// and contact, the import from another shop, the Taobao options and the JD default warehouse; a thin
// view over TShopAddEdtController.
#pragma once

#include "accounts/shop_add_edt_controller.h"
#include "accounts/shop_prompts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TfrmShopAddEdt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShopAddEdt(TfrmClientDm &dm, QWidget *parent = nullptr);
    TShopAddEdtController &Controller() { return *FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Refresh();
    // The edits into the controller's fields.
    void Read();

    TShopFormPrompts FPrompts{this};
    TShopAddEdtController *FController = nullptr;
    QLineEdit *FNick = nullptr, *FKind = nullptr, *FShopName = nullptr, *FAddress = nullptr, *FZip = nullptr;
    QLineEdit *FSellerName = nullptr, *FPhone = nullptr, *FMobile = nullptr, *FUrl = nullptr, *FHouseCode = nullptr;
    QComboBox *FProvince = nullptr, *FCity = nullptr, *FDistrict = nullptr, *FHouse = nullptr;
    QCheckBox *FTaobao = nullptr, *FTmall = nullptr, *FDistributor = nullptr, *FDealer = nullptr;
    QGroupBox *FTaobaoPage = nullptr, *FJdPage = nullptr;
    QPushButton *FImport = nullptr, *FSave = nullptr, *FExit = nullptr;
    QProgressBar *FLoading = nullptr;
    bool FRefreshing = false;
};
