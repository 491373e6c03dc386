// pdd_shop_item.h — one connected Pinduoduo shop: its gateway call on "pinduoduo-v8" (method and parameter
// names converted, the shop id, page code and fingerprint added, Pinduoduo's errors decoded, flow-control
// refusals retried), the receivers' decryption with the marketplace's risk check, their search form and
// masks, the receiver search, the merge-shipping check, courier recommendations for areas and the shop's
// own data (mall name, refund address, mall id).
#pragma once

#include "adapters/pdd/pdd_address_service.h"
#include "platform/couriers/recommend_company.h"
#include "platform/orders/order_merge_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

class TPinDuoDuoShopItem : public TBaseShopItem,
                           public virtual IOrderMergeService,
                           public virtual ILogisticsRecommendService,
                           public virtual IOrderMasked,
                           public virtual IOrderEncrypted,
                           public virtual IOrderReceiverSearch {
public:
    static constexpr const char *Gateway = "pinduoduo-v8";
    // The waits between flow-control attempts: 5 s and up to 10 s more.
    static constexpr int RetryWaitMs = 5000;
    static constexpr int RetryWaitSpreadMs = 10000;
    // Immediate tries of a decryption refused by flow control, counted over the whole batch.
    static constexpr int DecryptFlowTries = 3;
    // A batch of at least this many values to decrypt shows its progress and can be cancelled.
    static constexpr int DecryptProgressFrom = 4;
    static constexpr const char *RiskCheckCaption = "拼多多风控校验";

    static std::shared_ptr<TPinDuoDuoShopItem> Create(const IShopServicePtr &shops);
    explicit TPinDuoDuoShopItem(const IShopServicePtr &shops);
    ~TPinDuoDuoShopItem() override;

    qint64 GetPlatformAccountId() const override;
    QString GetIMToolName() const override { return QStringLiteral("Knock"); }
    QString GetShopUrl() const override;
    QString GetPlatformCommonParams() const override;
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    void RetrieveToken() override {}
    void Refresh() override;
    // The shop's order and goods services, made on first use.
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
    // The shop's Pinduoduo cloud waybill service, made on first use.
    IWaybillShopServicePtr GetWaybillService() override;
    // The client id and secret the shop's open-platform calls are signed with (the test pair for a fake shop).
    QString GetAppId() const;
    QString GetAppKey() const;

    // The gateway call.
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) override;
    TJson Rest(const QString &method, const TJson &params, const QString &gateway = QString()) override;

    // IOrderMergeService
    bool CanMerge(const std::vector<TOrderMergeItem> &orders) override;
    // ILogisticsRecommendService
    int RecommendCompanies(const std::vector<IAreaItemPtr> &areas) override;
    // IOrderMasked
    QString GetMaskedText(const QString &cipher, const QString &orderId, TOrderEncryptPart part) override;
    // The masks of ciphertexts in one call; plain values and other forms come back unchanged.
    QStringList MaskCiphers(const std::vector<TOrderCipher> &ciphers);
    // IOrderEncrypted: one plain text per cipher, each decryption paced to 15 a minute.
    QStringList GetPlainText(const std::vector<TOrderCipher> &ciphers, int usage) override;
    QString GetPlainText(const QString &orderId, const QString &cipher, TOrderEncryptPart part, int usage);
    // The search form of plain values (ciphertexts come back unchanged), in one call.
    QString EncryptValue(TOrderEncryptPart part, const QString &plain, const QString &orderId) override;
    QStringList EncryptValues(const std::vector<TSearchKey> &keys) override;
    // The platform's search keys: the keys' texts unchanged.
    QStringList SearchKeys(const std::vector<TSearchKey> &keys) const;
    // IOrderReceiverSearch (the buyer nick is not a criterion at Pinduoduo).
    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start, const TDateTime &stop,
                                 const QString &phone, const QString &buyerNick) override;

    bool DecryptVerifyCheckPassed() const { return FDecryptVerifyCheckPasssed.load(); }
    void SetDecryptVerifyCheckPassed(bool value) { FDecryptVerifyCheckPasssed.store(value); }
    QString DecryptVerifyToken() const;
    IPinDuoDuoAddressServicePtr AddressService();

protected:
    IInterfacePtr CreateExtension(const TInterfaceId &iid) override;

private:
    std::shared_ptr<TPinDuoDuoShopItem> Self() const;
    // Refresh under FRefreshLock, held by the caller.
    void RefreshLocked();
    // One decryption of the batch; false when the record is left empty.
    bool DecryptOne(const TOrderCipher &cipher, int usage, int &flowTries, QString &result);
    // Runs the risk check for the verify-auth token of a refused decryption; true when the server confirms it.
    bool PassRiskCheck(const TJson &refusal);

    mutable std::mutex FTokenLock;
    QString FDecryptVeriftyToken;
    std::atomic<bool> FDecryptVerifyCheckPasssed{false};
    std::mutex FAddressLock;
    std::mutex FServicesLock;
    IPinDuoDuoAddressServicePtr FAddressService;
    mutable std::mutex FRefreshLock;
};

// The wire name of a gateway method ("pdd.open.kms.encrypt.batch" → "PddOpenKmsEncryptBatch").
QString PddMethodName(const QString &method);
