// wlb_full_update_form.h — the window "回传面单新信息至菜鸟": the Taobao shop, the sender address of the
// waybill and "确 认 回 传" / "放 弃 回 传"; a thin view over TWlbFullUpdateController. The order editor opens
// it (ShowUpdate) for a printed Cainiao order whose receiver changed and takes the change only on success.
#pragma once

#include "print_windows/cainiao/wlb_full_update_controller.h"
#include "runtime/json.h"

#include <QDialog>

class QComboBox;
class QPushButton;

class TfrmWlbFullUpdate : public QDialog {
public:
    explicit TfrmWlbFullUpdate(QWidget *parent = nullptr);

    TWlbFullUpdateController &Controller() { return FController; }
    // The editor's receiver ("tid", "companyCode", "companyName", "name", "phone", "mobile", "province",
    // "city", "district", "address", "waybillNo") shown modally; true when Cainiao took the update.
    static bool ShowUpdate(const TJson &receiver, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowState();

    TWlbFullUpdateController FController;
    QComboBox *cbbJieKouNick = nullptr;
    QComboBox *cbbSellerSsqd = nullptr;
    QPushButton *QueRen_btn = nullptr;
    bool FRefilling = false;
};
