// fixture_platform.h — the plain test marketplace grown into one whose orders, couriers, extended
// attributes and cipher values come from JSON fixture files (tests/fixtures/…). It is built the way an
// adapter is built: a platform service, its shops, their order and goods services and an order class
// reading the marketplace's JSON, so suites that need downloaded orders use it and adapters can follow
// its pattern. It counts what it is asked, so tests can see how often "the marketplace" was called.
//
// The orders file is one JSON object:
//   "attrs":   [{"id", "field", "name", "short", "default"}]  extended order attributes of the marketplace
//   "ciphers": {cipher text: plain text}                     what the marketplace decrypts
//   "orders":  [order]                                       the marketplace's orders, see FromJson
// Suites link velmora_fixture_platform.
#pragma once

#include "platform/goods/goods_service.h"
#include "platform/orders/order_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "support/plain_platform.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

class TFixturePlatform;

// One fixture order. Its JSON: "tid", "seller" (the shop's account), "status" (the stored trade-status
// text), "created", "modified", "pay_time", "pushed", "buyer_nick", "buyer_message", "seller_memo",
// "flag", money as decimal text ("payment", "total_fee", "discount_fee", "platform_discount",
// "seller_discount", "post_fee"), "receiver" {name, mobile, phone, email, country, state, city, district,
// town, address, zip}, "origin" {nick, name, mobile, phone, address, email} (as sent), "masked" and
// "search" {name, mobile, phone, address}, "privacy_key", "logistics" {id, code, no, services}, "lines"
// [{oid, num_iid, sku_id, title, outer_id, price, num, payment, sku_properties}], "invoice" {type:
// simple|normal|tax|electronic, title, tax_id, bank, account}, "promotions" [{id, name, desc, discount}],
// "trace" [{time, status, action}], "type" (the order type's name), "send_by_platform" (true: shipped by the
// marketplace itself), "order_tags" {name: value} (the order's tags, "error", "warn") and the attribute
// paths of the file's "attrs".
class TFixtureOrderItem : public TBaseOrderItem, public virtual IOrderDecryptService {
public:
    TFixtureOrderItem(const IShopItemPtr &shop, const QString &serialNo) : TBaseOrderItem(shop, serialNo) {}

    void FromJson(const TJson &source) override;
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    void Refresh() override;
    ILogisticsTracePtr LogisticsTrace() override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    bool GetSendByPlatform() const override { return FSendByPlatform; }
    // Decrypts the receiver through the platform's cipher table, one counted call.
    void DecryptParts(TOrderEncryptParts &parts) override;

    // What Send and SetSellerRemarkAndFlag were last told.
    qint64 SentCompanyId = 0;
    QString SentLogisticsNo;
    int RemarkWrites = 0;

private:
    std::shared_ptr<TFixturePlatform> Platform() const;
    TJson FTrace;
    bool FSendByPlatform = false;
};

class TFixtureOrderList : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};

class TFixtureOrderService : public TBaseOrderService {
public:
    using TBaseOrderService::TBaseOrderService;

    IOrderItemPtr GetOrder(const QString &orderId) override;
    IOrderItemsPtr ListOrderNumbers(TOrderStatus status, int page, int pageSize,
                                    const std::vector<IOrderTypePtr> &orderTypes, TRefundStatus refundStatus) override;
    using TBaseOrderService::ListOrderNumbers;
    // The shop's orders modified within [start, end] of that status (osAny: all), oldest first, one page.
    IOrderItemsPtr FetchOrders(quint8 mode, TOrderStatus status, const TDateTime &start, const TDateTime &end,
                               int page, int pageSize, TRefundStatus refundStatus, int &total) override;
    IOrderItemsPtr FetchOrders(TOrderStatus status, int page, const TDateTime &start, const TDateTime &end,
                               int pageSize, TRefundStatus refundStatus) override;
    // Summaries without orders; sets "hasNext" in the options.
    IOrderSummaryItemsPtr ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                     int &pageSize, qint32 value, TTagList *options) override;
    IOrderItemsPtr FetchOrdersByIds(const QString &orderIds, TTagList *options) override;
    using TBaseOrderService::FetchOrdersByIds;
    using TBaseOrderService::GetOrderStatuses;
    std::vector<TSimpleOrderStatus> GetOrderStatuses(const QString &orderIds) override;
    IOrderItemPtr CreateOrder(const QString &serialNo) override;
    IOrderItemsPtr CreateOrderList() override;
    IRegisteredExtAttrsPtr GetExtAttrs() override;

    // What the list and fetch calls were last given.
    std::vector<IOrderTypePtr> LastOrderTypes;
    QString LastFetchIds;
    int FetchCalls = 0;

private:
    std::shared_ptr<TFixturePlatform> Platform() const;
    // The fixture orders of this shop, oldest modification first.
    std::vector<TJson> ShopOrders(TOrderStatus status, const TDateTime &start, const TDateTime &end) const;
    IOrderItemPtr OrderFrom(const TJson &json, TTagList *options);
};

// Items and lists of the base goods classes; the marketplace lists no goods.
class TFixtureGoodsService : public TBaseGoodsService {
public:
    using TBaseGoodsService::TBaseGoodsService;
    int GetPageSize() override { return 50; }
    IGoodsListPtr ListGoods(const QString &, int, TGoodsStates, bool, int &total) override
    {
        total = 0;
        return nullptr;
    }
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
};

class TFixtureShop : public TPlainShop {
public:
    using TPlainShop::TPlainShop;
    QString GetPlatformCommonParams() const override { return QStringLiteral("app=fixture"); }
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
};

// A shop whose marketplace decrypts cipher values in batches.
class TFixtureCipherShop : public TFixtureShop, public virtual IOrderEncrypted {
public:
    using TFixtureShop::TFixtureShop;
    QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) override;
};

class TFixtureShopService : public TPlainShopService {
public:
    using TPlainShopService::TPlainShopService;

protected:
    IShopItemPtr CreateShop() override;
};

// The marketplace: virtual numbers use "-" before their extension.
class TFixturePlatform : public TPrivacyTailPlatform<TPlainPlatform> {
public:
    explicit TFixturePlatform(const QString &code = QStringLiteral("Fix"));

    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return FAttrs; }

    // Reads an orders file (a path below tests/fixtures/); false when it is missing or not JSON.
    bool LoadOrders(const QString &fixtureName);
    // The courier list file the platform's courier list is loaded from on first use.
    void SetCouriersFile(const QString &fixtureName) { FCouriersFile = fixtureName; }
    // New shops decrypt cipher values in batches (IOrderEncrypted) instead of through their orders.
    void SetCipherShops(bool value) { FCipherShops = value; }
    bool CipherShops() const { return FCipherShops; }
    // A shop of the platform with that account and id, added to its list.
    IShopItemPtr AddShop(const QString &account, qint64 id = 1);

    const std::vector<TJson> &Orders() const { return FOrders; }
    // One more order of the marketplace (one whose times are relative to now, say).
    void AddOrder(const TJson &order) { FOrders.push_back(order); }
    // The plain text of a cipher; the cipher itself when the table has none.
    QString Decrypt(const QString &cipher) const;

    // Calls "the marketplace" received.
    std::atomic<int> PlainTextCalls{0};
    std::atomic<int> DecryptPartsCalls{0};
    std::vector<TOrderCipher> LastCiphers;
    TOrderEncryptParts LastParts = 0;

protected:
    IShopServicePtr CreateShopService() override;
    ILogisticsServicePtr CreateLogisticsService() override;

private:
    std::shared_ptr<TRegisteredExtAttrs> FAttrs;
    std::vector<TJson> FOrders;
    TJson FCiphers;
    QString FCouriersFile;
    bool FCipherShops = false;
};
