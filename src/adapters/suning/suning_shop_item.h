// suning_shop_item.h — one connected Suning shop: its calls through the vendor's gateway "suning-v8" with the
// marketplace's refusals ("sn_responseContent.sn_error") read as the domain's errors (no result is -17, flow
// control tried again a bounded number of times), the call budgets of its two order lists, its shop
// information, the order search by receiver, and the privacy key ("sid") of its orders.
#pragma once

#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QString>
#include <QStringList>

#include <vector>

class TSuningShopItem : public TBaseShopItem, public virtual IOrderReceiverSearch, public virtual IPrivacyKeyShop {
public:
    static constexpr const char *Gateway = "suning-v8";
    // The marketplace's empty result.
    static constexpr const char *NoResultCode = "biz.handler.data-get:no-result";
    static constexpr int NoResult = -17;
    static constexpr int FlowControl = -8;
    // How often a call the marketplace held back by its flow control is sent again before the error is
    // the seller's.
    static constexpr int FlowControlRetries = 3;
    // The two order lists the marketplace counts, and how many calls a minute each may make.
    static constexpr const char *OrderQuery = "SuningCustomOrderQuery";
    static constexpr const char *ModifiedQuery = "SuningCustomOrdmodtimeQuery";
    static constexpr quint32 CallsPerMinute = 120;

    // A shop of the list with its call budgets.
    static std::shared_ptr<TSuningShopItem> Create(const IShopServicePtr &shops);
    explicit TSuningShopItem(const IShopServicePtr &shops);
    ~TSuningShopItem() override;

    // The marketplace's shop page of the shop id, when the shop has a stored shop address; else empty.
    QString GetShopUrl() const override;
    QString GetPlatformCommonParams() const override;
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    // A refusal of the marketplace raises its domain error: no result -17, flow control -8, an error the
    // vendor translates with its code, any other -99 with the marketplace's error as its text.
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override;
    // The base's call; one held back by flow control is sent again FlowControlRetries times at most.
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) override;
    using TBaseShopItem::Rest;
    void EnablePush() override {}
    void RetrieveToken() override {}
    // The shop information; a failure is logged, never raised.
    void Refresh() override;

    QString GetShopId() const { return FShopId; }

    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    // Receiver name, mobile and buyer nick (those not empty); the phone and the window are not sent, the
    // marketplace searches its own recent orders.
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                 const TDateTime &stop, const QString &phone, const QString &buyerNick) override;

    void DecryptOrderReceiver(const IOrderItemPtr &order) override;
    QString GetPrivacyKeyValue(const QString &) override { return QString(); }
    QString GetPrivacyKeyName() override { return QStringLiteral("sid"); }
    bool HasPrivacyKey(const IOrderItemPtr &) override { return true; }

    // Books one call of a counted method (the order lists), waiting as the budget says.
    void WaitForBudget(const QString &method);

private:
    std::shared_ptr<TSuningShopItem> Self();

    QString FShopId;
};
