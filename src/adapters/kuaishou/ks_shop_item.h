// ks_shop_item.h — one connected Kuaishou shop: its calls through the vendor's gateway "kuaishou-v8", its
// seller (name, seller id, open id), and Kuaishou's receiver-data protocol: the receiver's name, mobile and
// address come only as cipher texts with masked companions, and the shop decrypts, encrypts, masks and
// indexes such values in batches, one gateway method each, the results matched to their inputs by value.
#pragma once

#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

class TKsShopItem : public TBaseShopItem,
                    public virtual IOrderIndex,
                    public virtual IOrderMasked,
                    public virtual IOrderEncrypted,
                    public virtual IComplexSearch {
public:
    static constexpr const char *Gateway = "kuaishou-v8";

    static std::shared_ptr<TKsShopItem> Create(const IShopServicePtr &shops);
    explicit TKsShopItem(const IShopServicePtr &shops);
    ~TKsShopItem() override;

    // The seller id; a shop that has none yet reads its seller first.
    qint64 GetPlatformAccountId() const override;
    QString GetIMToolName() const override { return QStringLiteral("快手"); }
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    // Kuaishou's calls go through the gateway, which holds and renews the shop's token.
    QString GetPlatformCommonParams() const override { return QString(); }
    void RetrieveToken() override {}
    // The order and goods services, made on first use and kept.
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
    // A new Kuaishou waybill service of the shop for every request.
    IWaybillShopServicePtr GetWaybillService() override;
    // The account name at the vendor, then the seller as Kuaishou gives it; "Shop.SellerId.Ready" after.
    void Refresh() override;
    // The seller's open id, read once (one refresh for concurrent first callers).
    QString GetOpenId();

    // IOrderEncrypted: "KuaishouOrderDecryptBatch", one plain text per cipher (the usage is not sent).
    QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) override;
    QString GetPlainText(const QString &cipher, const QString &orderId, int usage, TOrderEncryptPart part);
    // The marketplace's ciphers of plain values ("KuaishouOrderEncryptBatch"), the tag as the business id.
    QString EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId) override;
    QStringList EncryptValues(const std::vector<TSearchKey> &keys) override;
    // IOrderIndex: the index a cipher carries (no call), and the indexes of plain values
    // ("KuaishouOrderSearchIndexBatch").
    QString GetIndexText(const QString &cipher) override;
    QStringList GetIndexKeys(const std::vector<TSearchKey> &keys) override;
    QString GetSearchIndex(TOrderEncryptPart part, const QString &plain);
    // IOrderMasked: the masked forms of ciphers ("KuaishouOrderDesensitiseBatch").
    QString GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part) override;
    QStringList MaskCiphers(const std::vector<TOrderCipher> &ciphers);

    // The results of a batch reply in the order of the sent values: the entry whose match member equals
    // the value, looked for from the value's own position on, then from the start; empty where none does.
    static QStringList MatchReplies(const TJson &reply, const QStringList &sent, const QString &matchMember,
                                    const QString &resultMember);

private:
    std::shared_ptr<TKsShopItem> Self();
    QStringList SendBatch(const QString &method, const QString &listName, const THttpPairs &elements,
                          const QStringList &sent, const QString &matchMember, const QString &resultMember);
    QStringList CipherBatch(const char *method, const char *listName, const char *resultMember,
                            const std::vector<TOrderCipher> &ciphers);

    std::mutex FServicesLock;
    std::recursive_mutex FOpenIdLock;
    QString FOpenId;
};
