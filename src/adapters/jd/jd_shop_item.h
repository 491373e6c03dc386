// jd_shop_item.h — one connected JD shop: every JD call of the adapter goes through its gateway call
// ("jingdong-v8") and JD's error rule; it reads the seller, shop id and return address, decides whether
// orders may ship as one parcel, asks JD for a buyer's real numbers, the search form of a mobile and order
// numbers by receiver, keeps the JD Express contract number, and holds the shop's rotating data keys with
// the field cipher and its counters.
#pragma once

#include "adapters/jd/jd_security.h"
#include "platform/orders/order_merge_service.h"
#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TJdSecurityAttrs;
using TJdSecurityAttrsPtr = std::shared_ptr<TJdSecurityAttrs>;

class TJDShopItem : public TBaseShopItem,
                    public virtual IShopChild,
                    public virtual IOrderMergeService,
                    public virtual IEncryptShop,
                    public virtual IPrivacyKeyShop,
                    public virtual IKeyEncryptedShop,
                    public virtual IOrderReceiverSearch,
                    public virtual IJdShopItem {
public:
    static constexpr const char *Gateway = "jingdong-v8";
    static constexpr const char *AppName = "Velmora软件";
    // The statistics report follows a key fetch after this long, then comes every hour.
    static constexpr qint64 StaticsFirstDelayMs = 15000;
    static constexpr qint64 StaticsDelayMs = 3600000;
    // An active key that expires within this many days is reported.
    static constexpr int KeyExpiryWarningDays = 30;

    static std::shared_ptr<TJDShopItem> Create(const IShopServicePtr &shops);
    explicit TJDShopItem(const IShopServicePtr &shops);
    ~TJDShopItem() override;

    // IShopChild
    IShopItemPtr GetShop() const override;

    qint64 GetPlatformAccountId() const override;
    QString GetIMToolName() const override { return QStringLiteral("叮咚"); }
    QString GetShopUrl() const override;
    // The shop's order and goods services, made on first use and kept.
    IOrderServicePtr GetOrderService() override;
    IGoodsServicePtr GetGoodsService() override;
    // JD's waybill service of the shop (JD Express and the partner couriers), made on first use and kept.
    IWaybillShopServicePtr GetWaybillService() override;
    // The relays are plain HTTP with the token in the address: never built, -98.
    QString GetPlatformCommonParams() const override;
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override;
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    void RetrieveToken() override {}
    void Refresh() override;
    bool GetIsSecurity() const override { return FIsSecurityShop.load(); }

    // The JD shop id Refresh read; used in the shop's address.
    QString ShopId() const;
    int MainCategory() const { return FCategory.load(); }
    QString GetCustomerCode();
    void SetCustomerCode(const QString &code);

    // IOrderMergeService
    bool CanMerge(const std::vector<TOrderMergeItem> &orders) override;

    // IOrderReceiverSearch: one search for a name, one for a mobile, each with its own value; an order
    // found by both is listed once.
    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                 const TDateTime &stop, const QString &phone, const QString &buyerNick) override;

    // IJdShopItem
    void IncDecryptTimes(qint64 delta) override { FDecrypted.fetch_add(delta); }
    void IncEncryptTimes(qint64 delta) override { FEncrypted.fetch_add(delta); }
    TPhoneAndMobile DecryptPhoneAndMobile(const QString &orderId) override;
    std::vector<TPhoneAndMobile> DecryptPhoneAndMobiles(const QStringList &orderIds) override;
    QString EncryptMobile(const QString &mobile) override;
    QString GetUserNickname(const QString &pin) override;

    // IPrivacyKeyShop
    void DecryptOrderReceiver(const IOrderItemPtr &order) override;
    QString GetPrivacyKeyValue(const QString &text) override { return text; }
    QString GetPrivacyKeyName() override { return QStringLiteral("oaid"); }
    bool HasPrivacyKey(const IOrderItemPtr &order) override;

    // IEncryptShop / IShopItem: JD's field cipher (jd_shop_item_keys.cpp). A value that is no cipher, or
    // whose key the shop lacks, comes back unchanged.
    QString DecryptBase64(const QString &base64Data) override;
    // Only the shop's own key enciphers: the result carries the local key id.
    QString EncryptBase64(const QString &text) override;
    bool GetEncryptEnabled() override { return false; }

    // IKeyEncryptedShop: fetches the keys when the shop has none (or its active index is outside them).
    void PrepareKey() override;
    // The active key's bytes, fetching keys when there is no valid active one; empty when none.
    QByteArray GetSecurityKey();
    // The shop's own 16-byte key of the fields the program enciphers.
    QByteArray GetPrivateSecurityKey();
    qint32 ActiveSecurityVersion() const;
    QString SecurityService() const;
    TJdSecurityKeysPtr SecurityKeys() const { return FKeys.load(); }
    // The voucher's signature check: true when one of the marketplace's certificates verifies sig (Base64)
    // over the signed text's UTF-8 bytes.
    static bool VerifyVoucherSignature(const QString &signedText, const QString &sig);

    qint64 Encrypted() const { return FEncrypted.load(); }
    qint64 Decrypted() const { return FDecrypted.load(); }
    qint64 EncryptErrors() const { return FEncryptErrors.load(); }
    qint64 DecryptErrors() const { return FDecryptErrors.load(); }

    // The statistics job: reports the counters while the shop's keys are usable, then comes again an
    // hour later; not again once they are not.
    void RunStaticsJob();
    // Ends the shop's jobs on the worker pool; none is scheduled afterwards.
    void StopJobs();

protected:
    // The split-order and waybill-update services and the ship-address list, made when first asked for
    // and kept among the shop's extensions.
    IInterfacePtr CreateExtension(const TInterfaceId &iid) override;

public:
    // An 11-digit mobile (its first digit 1), optionally after +86, blanks and hyphens allowed between the
    // digits.
    static bool IsMobileNumber(const QString &text);

private:
    IShopItemPtr Self();
    void FetchKeys();
    void FetchKeysLocked();
    void ScheduleStatics(qint64 delayMs);
    void Report(const TJdSecurityAttrsPtr &record);
    void ReportException(int code);
    void ReportEvent(int code);
    QString DecryptWith(const QByteArray &key, const QByteArray &bytes);
    TJson SearchOnce(const QString &name, const QString &mobile, const TDateTime &start, const TDateTime &stop);

    QByteArray FPrivateSecurityKey;
    std::once_flag FPrivateKeyOnce;
    QString FShopId;
    std::atomic<int> FCategory{0};
    mutable std::mutex FFieldLock;
    std::atomic<TJdSecurityKeysPtr> FKeys;
    std::atomic<qint64> FEncrypted{0};
    std::atomic<qint64> FDecrypted{0};
    std::atomic<qint64> FEncryptErrors{0};
    std::atomic<qint64> FDecryptErrors{0};
    std::atomic<bool> FIsSecurityShop{true};
    // One key fetch at a time; a second caller waits and fetches after it.
    std::mutex FKeyFetchLock;
    std::atomic<qint64> FStaticsJob{0};
    std::atomic<bool> FJobsStopped{false};
    std::mutex FServicesLock;
};
