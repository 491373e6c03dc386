// cainiao_guoguo_service.h — Cainiao's parcel pickup (菜鸟裹裹) for one Taobao shop: every call through the
// gateway "taobao-v8" with the pickup's own retry and error rules, the preview and booking of the selected
// orders, the record of each booked parcel in "top_guoguo" (one row per waybill number), reprint, cancel,
// status, and the paged lists. The process-wide current service and the preview that follows the order
// selection live here too.
#pragma once

#include "platform/pickup/guoguo_service.h"

#include <QString>

#include <map>
#include <mutex>

class TCaiNiaoGuoGuoSettings : public IGuoGuoServiceSettings {
public:
    explicit TCaiNiaoGuoGuoSettings(IGuoGuoService *service) : FService(service) {}

    double GetPackageWeight() const override { return FPackageWeight; }
    void SetPackageWeight(double value) override { FPackageWeight = value < MinWeight ? MinWeight : value; }
    // The address typed for the pickup, else the shop's own sender address as the shop holds it now (the
    // shop editor's changes show at once).
    QString GetSenderAddress() override;
    // An address equal to the shop's own is not kept as typed: it follows the shop.
    void SetSenderAddress(const QString &value) override;
    TGuoGuoPrintType GetPrintType() const override { return FPrintType; }
    void SetPrintType(TGuoGuoPrintType value) override { FPrintType = value; }
    bool GetEnabled() const override { return FEnabled; }
    void SetEnabled(bool value) override { FEnabled = value; }
    bool GetSendAfterPrint() const override { return FSendAfterPrint; }
    void SetSendAfterPrint(bool value) override { FSendAfterPrint = value; }
    QStringList GetAcceptBenefits() const override { return FAcceptBenefits; }
    void SetAcceptBenefits(const QStringList &keys) override { FAcceptBenefits = keys; }

    static constexpr double MinWeight = 1.0;

private:
    QString ShopAddress() const;

    IGuoGuoService *FService = nullptr;  // the owner
    double FPackageWeight = MinWeight;
    QString FSenderAddress;
    TGuoGuoPrintType FPrintType = TGuoGuoPrintType::ByUser;
    bool FEnabled = false;
    bool FSendAfterPrint = false;
    QStringList FAcceptBenefits;
};

class TCainiaoGuoGuoService : public virtual IGuoGuoService {
public:
    static constexpr int MaxPackages = 30;
    static constexpr int MaxRetries = 3;
    // A busy pickup service is asked again after a random wait below this many milliseconds.
    static constexpr int RetryWaitMs = 15000;

    // The shop keeps the service in its extension list; the service does not keep the shop alive.
    explicit TCainiaoGuoGuoService(const IShopItemPtr &shop);
    ~TCainiaoGuoGuoService() override;

    IAdResourcePtr GetAdResource(const QString &location) override;
    void PickupAndCall(const std::vector<IOrderItemPtr> &orders) override;
    std::vector<IOrderItemPtr> PickupAndCall() override;
    ICouponItemListPtr GetCoupons() override;
    std::vector<TGuoguoCancelResult> Cancel(const std::vector<TGuoguoCancelItem> &items) override;
    IGuoGuoOrderStatusPtr GetStatus(const QString &orderId) override;
    IGuoguoPrecheckResultPtr Precheck() override;
    IGuoguoOrderPreviewPtr PreviewOrders(const std::vector<IOrderItemPtr> &orders) override;
    IGuoguoOrderPreviewPtr PreviewSelectedOrders() override;
    std::vector<TStringPair> GetCancelReasons() override;
    IGuoGuoServiceItemPtr GetUsableServices() override;
    IPageViewAdapterPtr GetPaymentOrders() override;
    IPageViewAdapterPtr GetTieredPrices(const QString &senderAddress) override;
    IPageViewAdapterPtr GetToBeUseTieredPrices(const QString &senderAddress) override;
    IGuoGuoServiceSettingsPtr GetSettings() override;
    IPageViewAdapterPtr GetLocalOrders() override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }
    std::vector<IOrderItemPtr> Reprint(const QString &guoGuoOrderId) override;

    // The service's one way to the gateway: shopId appended, the reply judged by the pickup's rules
    // (its "result" member, else Taobao's error object); returns the reply's data.
    TJson Rest(const QString &method, THttpPairs params);
    // The mobile number of the shop's seller contact.
    QString SellerMobile() const;
    // The seller's mobile, which every pickup call names; raises the system's message that points to the
    // shop editor when the shop has none.
    QString RequireSellerMobile() const;
    // The message of a shop without the seller's mobile.
    static QString MissingMobileText(const QString &shopName);
    // The preview the selection last produced (for the panel that reacts to the ready signal).
    IGuoguoOrderPreviewPtr LastPreview() const;
    void SetLastPreview(IGuoguoOrderPreviewPtr preview);

    // province + city + county + township + detail, without separators.
    static QString FullAddress(const IOrderItem &order);
    static constexpr const char *Gateway = "taobao-v8";

private:
    // The orders of the signed-in user's selected Taobao rows (at most 30 parcels).
    std::vector<IOrderItemPtr> SelectedOrders(bool forBooking);
    void SavePickups(const std::vector<IOrderItemPtr> &orders);

    std::weak_ptr<IShopItem> FShop;
    IGuoGuoServiceSettingsPtr FSettings;
    mutable std::mutex FCacheLock;  // the caches, the settings and the last preview
    std::map<QString, IAdResourcePtr> FBannerAds;
    std::vector<TStringPair> FCancelReasons;
    IGuoguoOrderPreviewPtr FLastPreview;
};

// The pickup notice of Cainiao (no shop needed); nullptr when the reply has none.
INoticeResourcePtr FetchGuoGuoNotice();
// Raises "CaiNiaoGuoGuo.Ad.Notice" with the notice's texts when there is one; errors are logged.
void PostGuoGuoNotice();

// The pickup service the user picked; empty at start. Setting one reads its advertising, cancel reasons
// and usable services on a worker and raises "CaiNiaoGuoGuo.Service.Ready".
void SetGuoGuoService(const IGuoGuoServicePtr &service);
IGuoGuoServicePtr CurrentGuoGuoService();
// The pickup service of a shop (kept in its extension list).
IGuoGuoServicePtr GuoGuoServiceOf(const IShopItemPtr &shop);
// The handler of "Order.Selection.Changed": with a current, enabled service the selection is previewed
// ("CaiNiaoGuoGuo.Order.Preview.Loading", then ".Ready", or ".Error" with "errorMsg").
void DoCalcGuoGuoPreview();
// Subscribes DoCalcGuoGuoPreview to the selection signal (once per process).
void RegisterGuoGuoPreview();
