// waybill_query_controller.h — the waybill usage windows without a screen: per courier branch of a shop the
// numbers still available and those used, printed or cancelled. TWlbCaiNiaoSearchController asks Cainiao
// directly for a Taobao or Tmall shop ("菜鸟电子面单使用情况"); TWaybillQueryController asks any platform's
// shop through its waybill service ("电子面单使用情况查询").
#pragma once

#include "data/connection/db_connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class IShopService;
using IShopServicePtr = std::shared_ptr<IShopService>;

class TWlbCaiNiaoSearchController {
public:
    static inline const QString Caption = QStringLiteral("菜鸟电子面单使用情况");

    explicit TWlbCaiNiaoSearchController(TDbConnection *db = nullptr, std::function<void(const QString &)> inform = {});

    // With auto-run the window shows these and queries when it is shown.
    void SetIsAutoRun(bool value) { FIsAutoRun = value; }
    void SetSearchJieKouNick(const QString &nick) { FSearchJieKouNick = nick; }
    void SetSearchCompanyName(const QString &name) { FSearchCompanyName = name; }
    // The window's showing: both lists filled, the result emptied, the auto-run done.
    void Show();
    QStringList Shops() const { return FShops; }
    QStringList Couriers() const { return FCouriers; }
    QString Nick() const { return FNick; }
    QString CompanyName() const { return FCompanyName; }
    void SetNick(const QString &nick) { FNick = nick; }
    void SetCompanyName(const QString &name) { FCompanyName = name; }
    // "对接查询".
    void Query();
    const QString &Result() const { return FResult; }
    bool ButtonEnabled() const { return FButtonEnabled; }

private:
    TDbConnection *FDb;
    std::function<void(const QString &)> FInform;
    bool FIsAutoRun = false;
    QString FSearchJieKouNick, FSearchCompanyName, FNick, FCompanyName, FResult;
    QStringList FShops, FCouriers;
    bool FButtonEnabled = true;
};

class TWaybillQueryController {
public:
    explicit TWaybillQueryController(TDbConnection *db = nullptr);

    void SetShopService(const IShopServicePtr &shops);
    QString Caption() const { return FCaption; }
    QStringList ShopTexts() const;
    int ShopIndex = -1;
    // "code|name" of the platform's couriers (templates whose provider is the platform).
    QStringList Couriers() const { return FCouriers; }
    int CourierIndex = -1;
    void Query();
    const QString &Result() const { return FResult; }
    bool ButtonEnabled() const { return FButtonEnabled; }

private:
    TDbConnection *FDb;
    IShopServicePtr FShopService;
    QList<IShopItemPtr> FShops;
    QStringList FCouriers;
    QString FCaption, FResult;
    bool FButtonEnabled = true;
};
