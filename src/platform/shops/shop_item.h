// shop_item.h — a shop: one seller account on one marketplace, as every layer sees it.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/helpers/flow_controler.h"
#include "platform/model/http_pair.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>
#include <utility>
#include <vector>

class IShopService;
using IShopServicePtr = std::shared_ptr<IShopService>;
class TContactData;
class IOrderService;
using IOrderServicePtr = std::shared_ptr<IOrderService>;
class IGoodsService;
using IGoodsServicePtr = std::shared_ptr<IGoodsService>;
class IWaybillShopService;
using IWaybillShopServicePtr = std::shared_ptr<IWaybillShopService>;
class IRefundService;
using IRefundServicePtr = std::shared_ptr<IRefundService>;

enum class TShopStatus : quint8 { ssLoading = 0, ssReady = 1, ssTobeExpire = 2, ssExpired = 3 };

// Bits of one byte.
enum class TShopItemFlag : quint8 { sifFake = 0, sifEncrypted = 1, sifClient = 2, sifDeleting = 3 };
using TShopItemFlags = quint8;

// Where the background order pollers stand for one shop; they update it in place.
struct TShopPollState {
    int SeqNo = 0;
    TDateTime LastStart;
    TDateTime LastStop;
    TDateTime BlockStart;
    TDateTime BlockStop;
    TDateTime LastRefundStop;
    int BlockPage = 0;
};

class IShopItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IShopItem, "{B8AA6C48-AC1F-4043-9630-CDA3CB016E1C}")

    // The shop's id at the vendor's server; 0 while it is not authorised there.
    virtual qint64 GetId() const = 0;
    virtual void SetId(qint64 value) = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &value) = 0;
    // The seller's account name on the marketplace (the nick) and its numeric id.
    virtual QString GetPlatformAccount() const = 0;
    virtual qint64 GetPlatformAccountId() const = 0;
    virtual void SetPlatformAccountId(qint64 value) = 0;
    virtual void SetPlatformAccount(const QString &value) = 0;

    // A shop without a stored token answers its platform account.
    virtual QString GetAccessToken() const = 0;
    virtual void SetAccessToken(const QString &value) = 0;
    virtual QString GetRefreshToken() const = 0;
    virtual void SetRefreshToken(const QString &value) = 0;
    virtual TDateTime GetAccessTokenExpireTime() const = 0;
    virtual void SetAccessTokenExpireTime(const TDateTime &value) = 0;
    virtual TDateTime GetRefreshTokenExpireTime() const = 0;
    virtual void SetRefreshTokenExpireTime(const TDateTime &value) = 0;
    virtual void RetrieveToken() = 0;

    // The name of the marketplace's buyer chat tool.
    virtual QString GetIMToolName() const = 0;
    virtual QString GetIMUserId() const = 0;
    virtual void SetIMUserId(const QString &value) = 0;
    virtual QString GetAreaCode() const = 0;
    virtual void SetAreaCode(const QString &value) = 0;
    virtual QString GetAddress() const = 0;
    virtual void SetAddress(const QString &value) = 0;
    // The seller's contact and sender data, owned by the shop.
    virtual TContactData &GetSeller() const = 0;
    virtual QString GetShopUrl() const = 0;
    virtual void SetShopUrl(const QString &value) = 0;

    // The shop's services; each belongs to the shop and holds it without keeping it alive.
    virtual IOrderServicePtr GetOrderService() = 0;
    virtual IGoodsServicePtr GetGoodsService() = 0;
    // The owning shop list; not kept alive by the shop.
    virtual IShopServicePtr GetShopService() const = 0;
    // The marketplace's common request parameters as name=value text.
    virtual QString GetPlatformCommonParams() const = 0;

    virtual QString GetLogoUrl() const = 0;
    virtual void SetLogoUrl(const QString &value) = 0;
    virtual QString GetBrandName() const = 0;
    virtual void SetBrandName(const QString &value) = 0;
    virtual QString GetSlogan() const = 0;
    virtual void SetSlogan(const QString &value) = 0;

    // The common parameters, then "&" and extra when given, signed by the platform.
    virtual QString GetSignedCommonParams(const QString &extra) const = 0;
    // One marketplace call through the vendor's gateway on behalf of this shop; the reply's data.
    virtual TJson Rest(const QString &method, const THttpPairs &params, const QString &gateway = QString()) = 0;
    virtual TJson Rest(const QString &method, const TJson &params, const QString &gateway = QString()) = 0;
    // nullptr where the marketplace has none.
    virtual IWaybillShopServicePtr GetWaybillService() = 0;
    virtual IRefundServicePtr GetRefundService() = 0;
    // Reloads the shop's data from the marketplace.
    virtual void Refresh() = 0;

    // The shop's position in its list; -1 when it has none or is not in it.
    virtual int GetIndex() const = 0;
    virtual bool GetIsFake() const = 0;
    virtual void SetIsFake(bool value) = 0;
    // Field values the marketplace hands out enciphered with the shop's keys.
    virtual QString DecryptBase64(const QString &base64Data) = 0;
    virtual QString EncryptBase64(const QString &text) = 0;
    // The marketplace requires encrypted receiver data for this shop.
    virtual bool GetIsSecurity() const = 0;
    // Switch the marketplace's order push for the shop on or off.
    virtual void EnablePush() = 0;
    virtual void DisablePush() = 0;
    virtual TShopStatus GetStatus() const = 0;
    // The shop belongs to this client and may be used for calls.
    virtual bool GetIsClient() const = 0;
    virtual void SetIsClient(bool value) = 0;
    // The shop is being removed from its list.
    virtual bool GetIsDeleting() const = 0;
    virtual void SetIsDeleting(bool value) = 0;
    // Updated in place by the pollers.
    virtual TShopPollState *GetPollState() = 0;
    virtual int GetShopType() const = 0;
    virtual void SetShopType(int value) = 0;
    // The shop's own call budget.
    virtual IFlowControlerPtr GetFlowControler() = 0;
    virtual void BeginLoading() = 0;
    virtual void EndLoading() = 0;
    // The marketplace's decrypt reason number for a scene; 0 when the shop has none.
    virtual int GetDecryptReason(int scene) = 0;
};
using IShopItemPtr = std::shared_ptr<IShopItem>;

// A marketplace that asks why a receiver is decrypted implements this on its shops: the reason number it
// wants for a scene of the system's (printing, shipping, the edit window ...).
class IDecryptReasonService : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IDecryptReasonService, "{F38DE429-946B-4A51-A041-F0D791E86398}")
    virtual int DecryptReasonOf(int scene) = 0;
    // The purposes a seller may choose before a real number is shown (code, text).
    virtual std::vector<std::pair<int, QString>> DecryptReasons() { return {}; }
    // The purpose of the next decryption of the order.
    virtual void SetNextDecryptReason(const QString &orderId, int reason) { (void)orderId, (void)reason; }
};
using IDecryptReasonServicePtr = std::shared_ptr<IDecryptReasonService>;
