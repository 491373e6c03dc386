// cai_niao_zto_edt_add_controller.h — what the window "菜鸟中转的修改地址" does without a screen: a network point
// changes the receiver of the order under the cursor. When the order carries a Cainiao waybill printed
// through the relay, the issued waybill takes the new receiver at Cainiao first, on behalf of the relay's
// account (the relay's "CnZTO2.php" names it); only when Cainiao accepted is anything written locally. Of a
// group of several orders, the other orders take the new receiver too, or (the user's "否") only the region
// and address of this order change and it leaves for a new group of its own.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>

class IPrintPrompts;
class TDbConnection;

class TCaiNiaoZtoEdtAddController {
public:
    static inline const QString Caption = QStringLiteral("菜鸟中转的修改地址");
    static inline const QString GroupQuestion = QStringLiteral(
        "收件人信息有变化,此买家存在多个订单，地址是否要一并修改？【点Yes,这个买家的其它订单的地址将一并修改.】【点No,只修改这个订单的"
        "地址,同时把这个订单与这个买家的其它订单拆分开，打印两个快递单，适合情况：这个买家拍了多个订单,拍的时候地址都留成一样的了,后来买"
        "家联系卖家说其中一个订单是送朋友的,要求修改其中一个订单的地址的情况.】");

    // db nullptr: the data module's main connection.
    explicit TCaiNiaoZtoEdtAddController(IPrintPrompts &prompts, TDbConnection *db = nullptr);

    // The order of the grid's cursor, its stored receiver shown; false when there is none.
    bool Load(const QString &tid);
    const QString &Tid() const { return FTid; }

    // --- the inputs (shown with the stored values) ------------------------------------------------------
    QString BuyerNick, Name, Phone, Mobile, Zip, Address;
    const QString &State() const { return FState; }
    const QString &City() const { return FCity; }
    const QString &District() const { return FDistrict; }
    // A new province empties the city and the district; a new city empties the district.
    void SetState(const QString &value);
    void SetCity(const QString &value);
    void SetDistrict(const QString &value) { FDistrict = value; }
    // The values shown when the window opened, with their labels.
    QString OpeningText() const;

    // The drop-downs: the area table's provinces, the cities of the trimmed province, the districts of the
    // trimmed province and city.
    QStringList Provinces();
    QStringList Cities();
    QStringList Districts();

    // "确  定": true when the receiver was changed ("修改成功"; the window closes). The relay request goes
    // out every time; it raises when no relay address answers, and nothing changes then.
    bool Confirm();
    // The relay's answer of the last confirmation.
    const TJson &RelayAnswer() const { return FRelayAnswer; }

    // Runs after a change (the order table's refresh).
    std::function<void()> OnChanged;

private:
    // The order's row as stored now; false when it is gone.
    bool ReadOrder();
    QString Stored(const char *column) const;
    bool UpdateWaybill(const QString &name, const QString &phone, const QString &mobile, const QString &state,
                       const QString &city, const QString &district, const QString &address);

    IPrintPrompts &FPrompts;
    TDbConnection *FDb;
    QString FTid;
    TJson FOrder = TJson::Object();
    QString FState, FCity, FDistrict;
    QString FOpenState, FOpenCity, FOpenDistrict, FOpenAddress;
    TJson FRelayAnswer = TJson::Object();
};
