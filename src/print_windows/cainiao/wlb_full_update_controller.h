// wlb_full_update_controller.h — what the window "回传面单新信息至菜鸟" does, without a screen: the order
// editor gives it the courier, the new receiver and the waybill number of an order whose Cainiao waybill
// was printed; the user picks the Taobao shop holding the Cainiao service and the sender address (branch)
// of the waybill, and "确 认 回 传" sends the update through Cainiao's waybill update. UpdateSuccess tells
// the editor whether Cainiao took it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TWlbFullUpdateController {
public:
    static inline const QString Caption = QStringLiteral("回传面单新信息至菜鸟");

    explicit TWlbFullUpdateController(std::function<void(const QString &text)> message = {});

    // The caller's values.
    QString UpdateCompanyCode, UpdateCompanyName;
    QString UpdateReceiverName, UpdateReceiverPhone, UpdateReceiverMobile;
    QString UpdateReceiverState, UpdateReceiverCity, UpdateReceiverDistrict, UpdateReceiverAddress;
    QString UpdateWaybillCode;
    // The order being edited: its group is the waybill's object.
    QString UpdateTid;
    bool UpdateSuccess() const { return FUpdateSuccess; }

    // Showing: the kept shop, the courier's code, its sender addresses.
    void Show();
    QStringList ShopNicks() const;
    QString ShopNick() const { return FShopNick; }
    void SetShopNick(const QString &nick);
    // The address box: the courier's addresses of the shop first; its drop-down lists every row of the shop.
    const QStringList &Addresses() const { return FAddresses; }
    QStringList AllAddresses() const;
    QString AddressText() const { return FAddressText; }
    void SetAddressText(const QString &text) { FAddressText = text; }
    // "确 认 回 传": true when Cainiao took the update (the window then closes).
    bool Confirm();
    bool Busy() const { return FBusy; }

    // "branch | address id | province city district township detail" of a "top_wlb_add" row.
    static QString AddressEntry(const QString &branch, const QString &addressId, const QStringList &parts);

private:
    void Message(const QString &text);
    QStringList ListAddresses(bool allCouriers) const;

    std::function<void(const QString &)> FMessage;
    QString FShopNick;
    QStringList FAddresses;
    QString FAddressText;
    bool FUpdateSuccess = false;
    bool FBusy = false;
};
