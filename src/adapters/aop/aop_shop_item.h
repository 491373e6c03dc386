// aop_shop_item.h — one connected 1688 shop: its calls through the vendor's gateway "ali1688-v8" and the
// rule for the marketplace's refusals (busy and server errors tried again), its account and default sender
// address, the renewal of its token, the order search by receiver, the mergeable orders, the decryption of
// an order's invoice and the privacy key ("caid") of its orders.
#pragma once

#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QString>
#include <QStringList>

#include <vector>

class T1688ShopItem : public TBaseShopItem,
                      public virtual IOrderReceiverSearch,
                      public virtual IInvoiceDecryptService,
                      public virtual IMergeOrderService,
                      public virtual IPrivacyKeyShop {
public:
    static constexpr const char *Gateway = "ali1688-v8";
    static constexpr int SearchPageSize = 30;
    // The reason of a receiver decryption the shop asks for itself.
    static constexpr int DecryptReason = 202;

    // A shop of the list with its order and goods services.
    static std::shared_ptr<T1688ShopItem> Create(const IShopServicePtr &shops);
    explicit T1688ShopItem(const IShopServicePtr &shops);
    ~T1688ShopItem() override;

    // The relay's script and the shop's access token.
    QString GetPlatformCommonParams() const override;
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    // The base's call; a refusal that the gateway client raised as it came (after its one more try)
    // is raised with the marketplace's code and text.
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) override;
    using TBaseShopItem::Rest;
    // After the base: a reply without "errorCode" raises as the gateway reported it; the marketplace's
    // busy and server errors are sent again within the gateway client's tries; any other code raises with
    // the marketplace's message.
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override;
    // 1688 has no order push.
    void EnablePush() override {}
    // Renews the access token at the vendor's token service.
    void RetrieveToken() override;
    // The account (name, shop address, seller id, company, e-mail), then the default sender address.
    void Refresh() override;

    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    // Receiver name and mobile within the creation window; buyer nick and phone are not searched by 1688.
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                 const TDateTime &stop, const QString &phone, const QString &buyerNick) override;
    // The invoice of the order as the marketplace holds it unprotected, as its text.
    QString DecryptInvoice(const QString &orderId) override;
    // The downloaded orders among the ids (with their privacy keys) the marketplace lets go as one parcel.
    void ReportOaidMerge(const QStringList &orderIds, QStringList &resultIds) override;
    void DecryptOrderReceiver(const IOrderItemPtr &order) override;
    // The privacy key within a text: up to its first "-".
    QString GetPrivacyKeyValue(const QString &text) override;
    QString GetPrivacyKeyName() override { return QStringLiteral("caid"); }
    bool HasPrivacyKey(const IOrderItemPtr &) override { return true; }

    // The invoice object of the decryption's reply ("result"); an empty one without it.
    IInvoicePtr DecryptInvoiceObject(const QString &orderId);
    // The reply's text of a refusal: its "errorMessage", else the whole reply.
    static QString ErrorMessageOf(const TJson &data);

private:
    std::shared_ptr<T1688ShopItem> Self();
};
