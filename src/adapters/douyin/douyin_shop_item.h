// douyin_shop_item.h — one connected Douyin shop: its calls on the gateway "douyin-v8" with Douyin's error
// rule (flow control tried again, refusals raised with the marketplace's message), the receivers' batch
// encryption, masking and decryption (replies matched to requests by their echoed values, whatever their
// order), the reasons Douyin asks for before a real number is shown and their report, the search of orders
// by receiver, the orders whose receiver the buyer changed, and the shop's own app pair.
#pragma once

#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

class TDouyinShopItem : public TBaseShopItem,
                        public virtual IOrderMasked,
                        public virtual IOrderEncrypted,
                        public virtual IOrderReceiverSearch,
                        public virtual IDecryptReasonService,
                        public virtual IModifiedAddressPoller {
public:
    static constexpr const char *Gateway = "douyin-v8";
    static constexpr int SearchPageSize = 100;
    static constexpr quint32 ListBudgetPerMinute = 60;

    static std::shared_ptr<TDouyinShopItem> Create(const IShopServicePtr &shops);
    explicit TDouyinShopItem(const IShopServicePtr &shops);
    ~TDouyinShopItem() override;

    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    QString GetPlatformCommonParams() const override { return QString(); }
    // The vendor renews Douyin tokens itself; the session brings the new one.
    void RetrieveToken() override {}
    qint64 GetPlatformAccountId() const override;
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
    IRefundServicePtr GetRefundService() override;
    // The shop's Douyin waybill service, made on first use and kept, so its templates, printers and
    // request ids last from one print to the next.
    IWaybillShopServicePtr GetWaybillService() override;
    // The method name with its "/" runs removed and the letters after them upper-cased, then the base call.
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) override;
    using TBaseShopItem::Rest;
    // err_no 9 (flow control) is sent again within the request's tries; any other refusal with a "message"
    // raises with the converted code, the message and the method; the rest raise as the gateway reported.
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override;

    // IOrderMasked and its batch: one masked text per cipher, in order; empty ciphers are not sent.
    QString GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part) override;
    QStringList MaskCiphers(const std::vector<TOrderCipher> &ciphers);
    // IOrderEncrypted: one plain text per cipher; one refused entry fails the whole batch (-16).
    QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) override;
    QString EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId) override;
    QStringList EncryptValues(const std::vector<TSearchKey> &keys) override;
    // IOrderReceiverSearch: by name (first) and by mobile, pages of 100 from page 0.
    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start, const TDateTime &stop,
                                 const QString &phone, const QString &buyerNick) override;
    // IDecryptReasonService
    int DecryptReasonOf(int scene) override { return GetUsageReason(scene).first; }
    std::vector<std::pair<int, QString>> DecryptReasons() override { return ReasonTable(); }
    static std::vector<std::pair<int, QString>> ReasonTable();
    // Reports the chosen reason for the order before its number is decrypted.
    void SetNextDecryptReason(const QString &orderId, int reason) override { ReportDecryptReason(orderId, reason); }
    void ReportDecryptReason(const QString &orderId, int reason);
    static std::pair<int, QString> GetUsageReason(int usage);
    // IModifiedAddressPoller: each changed order read again from the marketplace.
    bool GetAddressChangeEnabled() override { return true; }
    void ListModifiedAddresses(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                               IOrderItemsPtr &orders) override;

    // The marketplace's sensitive type of a part: 1 address, 3 numbers, 2 the rest.
    static int SensitiveType(TOrderEncryptPart part);
    // Each reply entry's answer at the position of the request value it echoes: searched from the entry's
    // own position to the end, then from the start; unmatched entries are dropped, unmatched requests stay
    // empty.
    static QStringList MatchReplies(const QStringList &requests, const TJson *entries, const QString &echo,
                                    const QString &answer);
    // The order number without its trailing "A"s.
    static QString StripOrderSuffix(const QString &id);

    // The shop's own app pair as the shop-binding tool stored it; an unreadable one changes nothing.
    bool ReadAppPair(const QString &stored);
    QString AppId() const;
    QString AppKey() const;

private:
    std::shared_ptr<TDouyinShopItem> Self() const;
    void SearchPages(int postType, const QString &value, const TDateTime &start, const TDateTime &stop, QStringList &result);

    std::mutex FServicesLock;
    mutable std::mutex FAppLock;
    QString FAppId;
    QString FAppKey;
};

// Unix seconds of a local date-time, and back (0 both ways is "no time").
qint64 DouyinUnixSeconds(const TDateTime &time);
TDateTime DouyinTimeOf(qint64 seconds);
