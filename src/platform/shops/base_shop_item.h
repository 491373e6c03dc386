// base_shop_item.h — the base of every adapter's shop: identity, tokens and their expiry, contact data,
// status and flags, and the marketplace call through the vendor's gateway with the shop's id and its own
// rule for failed replies.
#pragma once

#include <atomic>

#include "platform/shops/shop_item.h"

#include <QByteArray>

#include <memory>
#include <mutex>

class TBaseShopItem : public TExtendableObject, public virtual IShopItem {
public:
    // The shop list is held without keeping it alive; it owns the shop. security: the marketplace
    // requires encrypted receiver data for this shop.
    TBaseShopItem(const IShopServicePtr &shops, bool security);
    ~TBaseShopItem() override;

    qint64 GetId() const override { return FId; }
    // 0 is refused: a shop's id is never reset.
    void SetId(qint64 value) override;
    QString GetName() const override { return FName; }
    void SetName(const QString &value) override { FName = value; }
    QString GetPlatformAccount() const override { return FPlatformAccount; }
    qint64 GetPlatformAccountId() const override { return FPlatformAccountId.load(); }
    // Stored last by a shop that reads its seller: whoever sees the id sees the seller's fields.
    void SetPlatformAccountId(qint64 value) override { FPlatformAccountId.store(value); }
    void SetPlatformAccount(const QString &value) override { FPlatformAccount = value; }

    QString GetAccessToken() const override;
    // Asks the platform whether the token has its form; raises -6 with the token masked when not.
    void SetAccessToken(const QString &value) override;
    QString GetRefreshToken() const override { return FRefreshToken; }
    void SetRefreshToken(const QString &value) override { FRefreshToken = value; }
    TDateTime GetAccessTokenExpireTime() const override { return FAccessTokenExpireTime; }
    void SetAccessTokenExpireTime(const TDateTime &value) override { FAccessTokenExpireTime = value; }
    TDateTime GetRefreshTokenExpireTime() const override { return FRefreshTokenExpireTime; }
    void SetRefreshTokenExpireTime(const TDateTime &value) override { FRefreshTokenExpireTime = value; }

    QString GetIMToolName() const override;
    QString GetIMUserId() const override { return FIMUserId; }
    void SetIMUserId(const QString &value) override { FIMUserId = value; }
    QString GetAreaCode() const override { return FAreaCode; }
    void SetAreaCode(const QString &value) override { FAreaCode = value; }
    QString GetAddress() const override { return FAddress; }
    void SetAddress(const QString &value) override { FAddress = value; }
    TContactData &GetSeller() const override { return *FSeller; }
    QString GetShopUrl() const override { return FUrl; }
    void SetShopUrl(const QString &value) override;

    // The services an adapter's shop created and keeps in the fields below; adapters make theirs on first
    // use. The base has none of its own: a shop without an order or goods service answers nullptr.
    IOrderServicePtr GetOrderService() override { return FOrderService; }
    IGoodsServicePtr GetGoodsService() override { return FGoodsService; }
    IShopServicePtr GetShopService() const override { return FShopService.lock(); }

    QString GetLogoUrl() const override { return FLogoUrl; }
    void SetLogoUrl(const QString &value) override { FLogoUrl = value; }
    QString GetBrandName() const override { return FBrandName; }
    void SetBrandName(const QString &value) override { FBrandName = value; }
    QString GetSlogan() const override { return FSlogan; }
    void SetSlogan(const QString &value) override { FSlogan = value; }

    QString GetSignedCommonParams(const QString &extra) const override;
    // Raises -104 for a shop without id; "shopId" is always the last parameter; an empty gateway means
    // GetGateway. A failed reply goes through CheckRestError.
    TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) override;
    // The members become pairs (JsonToHttpPairs), then the pairs form is called.
    TJson Rest(const QString &method, const TJson &params, const QString &gateway = QString()) override;
    // The base has no waybill service; the refund service is the one an adapter stored.
    IWaybillShopServicePtr GetWaybillService() override { return nullptr; }
    IRefundServicePtr GetRefundService() override { return FRefundService; }
    void Refresh() override {}

    int GetIndex() const override;
    bool GetIsFake() const override { return HasFlag(TShopItemFlag::sifFake); }
    void SetIsFake(bool value) override { SetFlag(TShopItemFlag::sifFake, value); }
    // The base hands the text back unchanged.
    QString DecryptBase64(const QString &base64Data) override { return base64Data; }
    QString EncryptBase64(const QString &text) override { return text; }
    bool GetIsSecurity() const override { return HasFlag(TShopItemFlag::sifEncrypted); }
    void EnablePush() override {}
    void DisablePush() override {}
    TShopStatus GetStatus() const override { return FStatus; }
    void SetStatus(TShopStatus value);

    bool GetIsClient() const override { return HasFlag(TShopItemFlag::sifClient); }
    void SetIsClient(bool value) override { SetFlag(TShopItemFlag::sifClient, value); }
    bool GetIsDeleting() const override { return HasFlag(TShopItemFlag::sifDeleting); }
    void SetIsDeleting(bool value) override { SetFlag(TShopItemFlag::sifDeleting, value); }
    TShopPollState *GetPollState() override { return &FPollState; }
    int GetShopType() const override { return FShopType; }
    void SetShopType(int value) override { FShopType = value; }
    // Created on first use, also when several threads ask at once.
    IFlowControlerPtr GetFlowControler() override;
    void BeginLoading() override { SetStatus(TShopStatus::ssLoading); }
    void EndLoading() override { SetStatus(TShopStatus::ssReady); }
    int GetDecryptReason(int scene) override;

    // The gateway a call goes to when it names none.
    virtual QString GetGateway() const;
    // The rule for a reply that did not report success: action starts at 0 (raise); 1 accepts the reply,
    // 2 waits 1–3 s and sends once more. The base retries while fewer than 3 re-sends were made.
    virtual void CheckRestError(const QString &method, const TJson &data, quint8 &action, int retryTimes);

    TShopItemFlags Flags() const { return FFlags.load(std::memory_order_relaxed); }
    // Separate from the sifFake flag: adapters consult it to use their test credentials.
    bool IsFake() const { return FIsFake; }
    void SetFake(bool value) { FIsFake = value; }

    // Standard Base64 of at least one byte; false for other text.
    static bool TryDecodeBase64(const QString &input, QByteArray &bytes);
    // The same by the general decoder alone, for every form the Base64 test lets through; TryDecodeBase64
    // reads the one form an encoder writes directly and gives what this gives.
    static bool TryDecodeAnyBase64(const QString &input, QByteArray &bytes);
    // The token as an error message may show it: the first two and last two characters kept.
    static QString MaskToken(const QString &token);

protected:
    IOrderServicePtr FOrderService;
    IGoodsServicePtr FGoodsService;
    IWaybillShopServicePtr FWaybillService;
    IRefundServicePtr FRefundService;

    bool HasFlag(TShopItemFlag flag) const { return (Flags() & (1u << quint8(flag))) != 0; }
    void SetFlag(TShopItemFlag flag, bool on);

private:
    QString FAreaCode;
    QString FRefreshToken;
    QString FName;
    QString FUrl;
    QString FAccessToken;
    qint64 FId = 0;
    TShopPollState FPollState;
    QString FIMUserId;
    TDateTime FAccessTokenExpireTime;
    std::unique_ptr<TContactData> FSeller;
    QString FAddress;
    TDateTime FRefreshTokenExpireTime;
    QString FPlatformAccount;
    std::atomic<qint64> FPlatformAccountId{0};
    std::weak_ptr<IShopService> FShopService;
    std::once_flag FFlowControlerOnce;
    IFlowControlerPtr FFlowControler;
    TShopStatus FStatus = TShopStatus::ssLoading;
    QString FLogoUrl;
    QString FBrandName;
    QString FSlogan;
    // Set on the GUI thread (sifDeleting while a poller may be looking at the shop), read anywhere.
    std::atomic<TShopItemFlags> FFlags{0};
    int FShopType = 0;
    bool FIsFake = false;
};
