// cn_zto_seller_json_controller.h — the Cainiao relay authorisation text without a screen ("生成菜鸟中转打印
// 授权码"): per branch account and shipping address of a Taobao shop's subscription at a courier, the block a
// courier branch that prints on the seller's behalf needs.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;

class TCnZtoSellerJsonController {
public:
    static inline const QString Caption = QStringLiteral("生成菜鸟中转打印授权码");

    explicit TCnZtoSellerJsonController(TDbConnection *db = nullptr, std::function<void(const QString &)> inform = {});

    // The Taobao shops, read when the shop box drops down.
    QStringList Shops() const;
    static QStringList Couriers() { return {QStringLiteral("中通速递"), QStringLiteral("百世汇通")}; }
    QString Nick, CourierName;
    // "开始生成".
    void Generate();
    const QString &Text() const { return FText; }
    bool ButtonEnabled() const { return FButtonEnabled; }

private:
    TDbConnection *FDb;
    std::function<void(const QString &)> FInform;
    QString FText;
    bool FButtonEnabled = true;
};
