// taobao_shop_item.h — one connected Taobao/Tmall shop: its seller profile and shop type, the data-security
// secret and the decryption and encryption of protected fields, the translation of marketplace errors, the
// change lists of the pollers, the receiver search, the merge report, the waybill-number replacement, the
// warehouses and the Qimen events. Every call goes through the vendor's gateway "taobao-v8".
#pragma once

#include "platform/shops/base_shop_item.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/taobao_qimen.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <mutex>
#include <vector>

enum class TTaobaoKeyType : quint8 { tktNormal, tktDistributor };

enum class TAddressChangeNotifyStatus : quint8 { ansUnknown, ansDisabled, ansEnabled };

class ITopShopItem : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ITopShopItem, "{3F0C9B2E-6A41-4D7B-9E25-81C4A7D03B6F}")

    virtual QByteArray GetSecurityKey(TTaobaoKeyType type) = 0;
    virtual QString GetSecurityKeyBase64(TTaobaoKeyType type) = 0;
    virtual QString DecryptBase64(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part) = 0;
};

class TTaobaoShopItem : public TBaseShopItem,
                        public virtual IShopChild,
                        public virtual IOrderModifiedSkuPoller,
                        public virtual IOrderWaybillUpdater,
                        public virtual IMergeOrderService,
                        public virtual IOrderReceiverSearch,
                        public virtual IEncryptShop,
                        public virtual IPrivacyKeyShop,
                        public virtual IKeyEncryptedShop,
                        public virtual IOrderUrgePoller,
                        public virtual IModifiedAddressPoller,
                        public virtual IWarehouseService,
                        public virtual ITaobaoQimenEvent,
                        public virtual ITaobaoQimenTradeUser,
                        public virtual IOrderShipService,
                        public virtual ITopShopItem {
public:
    static constexpr int QimenBatchSize = 50;
    static constexpr const char *Gateway = "taobao-v8";

    static std::shared_ptr<TTaobaoShopItem> Create(const IShopServicePtr &shops);
    explicit TTaobaoShopItem(const IShopServicePtr &shops);
    ~TTaobaoShopItem() override;

    // IShopChild
    IShopItemPtr GetShop() const override;

    qint64 GetPlatformAccountId() const override;
    QString GetIMToolName() const override { return QStringLiteral("旺旺"); }
    QString GetShopUrl() const override;
    QString GetPlatformCommonParams() const override;
    void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes) override;
    int GetShopType() const override;
    QString GetGateway() const override { return QString::fromLatin1(Gateway); }
    void RetrieveToken() override {}
    void Refresh() override;
    QString DecryptBase64(const QString &base64Data) override;
    QString EncryptBase64(const QString &text) override;
    bool GetEncryptEnabled() override { return true; }
    // The shop's Cainiao waybill service, made on the first request and kept.
    IWaybillShopServicePtr GetWaybillService() override;

    // The shop-type bits.
    bool IsNormal() const { return GetShopType() & NormalBit; }
    bool IsTmall() const { return GetShopType() & TmallBit; }
    bool IsDistributor() const { return GetShopType() & DistributorBit; }
    bool IsDealer() const { return GetShopType() & DealerBit; }
    void SetIsNormal(bool value) { SetTypeBit(NormalBit, value); }
    void SetIsTmall(bool value) { SetTypeBit(TmallBit, value); }
    void SetIsDistributor(bool value) { SetTypeBit(DistributorBit, value); }
    void SetIsDealer(bool value) { SetTypeBit(DealerBit, value); }
    QString ShopId() const { return FShopId; }

    void ListModifiedSkus(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                          IOrderItemsPtr &orders) override;
    void ReplaceWaybillNo(const QString &orderId, const std::vector<TOrderSimpleWaybillData> &waybills) override;
    void ReportOaidMerge(const QStringList &orderIds, QStringList &resultIds) override;
    QStringList SearchByReceivers(const std::vector<TReceiverSearch> &searches) override;
    QStringList SearchByReceiver(const QString &name, const QString &mobile, const TDateTime &start,
                                 const TDateTime &stop, const QString &phone, const QString &buyerNick) override;
    void DecryptOrderReceiver(const IOrderItemPtr &order) override;
    QString GetPrivacyKeyValue(const QString &text) override { return text; }
    QString GetPrivacyKeyName() override { return QStringLiteral("oaid"); }
    bool HasPrivacyKey(const IOrderItemPtr &order) override;
    void PrepareKey() override;
    void ListUrges(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                   IOrderItemsPtr &orders) override;
    bool GetAddressChangeEnabled() override;
    void ListModifiedAddresses(int pageNo, int pageSize, const TDateTime &start, const TDateTime &end,
                               IOrderItemsPtr &orders) override;

    TOrderShipResult ShipOrder(const IOrderItemPtr &order, qint64 companyId, const QString &waybillNo) override;
    void UpdateSellerMemo(const IOrderItemPtr &order, const QString &memo, TOrderFlag flag) override;

    // Qimen warehouse events and trade users.
    bool ProduceEvent(const TTaobaoQimenEvent &event) override;
    void ProduceEvents(const std::vector<TTaobaoQimenEvent> &events, std::vector<TTaobaoBatchResult> &results) override;
    TDateTime AddTradeUser(QString &memo) override;
    bool DeleteTradeUser() override;

    void RouteOrder(const QString &orderCode) override;
    std::shared_ptr<IShopStoreItem> GetStores(int index) override;
    int GetStoreCount() override;
    void LoadStores() override;

    QByteArray GetSecurityKey(TTaobaoKeyType type) override;
    QString GetSecurityKeyBase64(TTaobaoKeyType type) override;
    QString DecryptBase64(const QString &text, TTaobaoKeyType type, TOrderEncryptPart part) override;

    // A protected value split into its prefix, cipher bytes and key version; false when S has no cipher form.
    static bool ParseCipher(const QString &text, TOrderEncryptPart part, QString &prefix, QByteArray &cipher,
                            int &version);
    // 11 digits, optionally after +86, with blanks and hyphens allowed between them.
    static bool IsMobileNumber(const QString &text);
    // The wire text of a Qimen source and state.
    static QString QimenSource(quint8 source);
    static QString QimenState(TTaobaoQimenEventState state);

private:
    static constexpr int NormalBit = 1 << 1;
    static constexpr int TmallBit = 1 << 2;
    static constexpr int DistributorBit = 1 << 3;
    static constexpr int DealerBit = 1 << 4;

    void SetTypeBit(int bit, bool on) { SetShopType(on ? (TBaseShopItem::GetShopType() | bit) : (TBaseShopItem::GetShopType() & ~bit)); }
    QByteArray AesKey(TTaobaoKeyType type);
    // The field IV of the settings, read once per shop: a download decrypts three fields of every order.
    QByteArray FieldIv();
    TJson CallChangeList(const QString &method, int pageNo, int pageSize, const TDateTime &start, const TDateTime &end);
    IOrderItemsPtr NewOrderList();
    IOrderItemPtr NewOrder(const IOrderItemsPtr &orders, const QString &orderId);
    void ReadSellerAddress();
    // Refresh under FRefreshLock, held by the caller.
    void RefreshLocked();

    QString FStateId;
    QString FAuthCode;
    QString FShopId;
    std::mutex FKeyLock;
    std::array<QString, 2> FSecurityKeyBase64;
    std::array<QByteArray, 2> FSecurityKey;
    std::array<qint32, 2> FSecurityVersion{};
    std::array<TDateTime, 2> FSecurityTimeout;
    QByteArray FFieldIv;
    std::vector<std::shared_ptr<IShopStoreItem>> FStores;
    std::mutex FWaybillLock;
    // One refresh at a time: the shop is read by whichever thread first needs its seller id or type.
    mutable std::mutex FRefreshLock;
    bool FStoresLoaded = false;
    bool FAddressChanged = false;
    TAddressChangeNotifyStatus FAddressChangesNotifyStatus = TAddressChangeNotifyStatus::ansUnknown;
};
