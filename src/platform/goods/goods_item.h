// goods_item.h — a marketplace goods item in one shape for every marketplace. The same class is an item
// on sale (title, images, stock, SKUs) and a line of an order (ordered SKU, quantity, paid amount, refund
// state, parcel and courier).
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/goods/goods_states.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_enums.h"
#include "platform/model/shop_ident.h"
#include "platform/shops/shop_store_item.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QString>

// Named here only through references, so the declaration is enough; code that calls its methods
// includes runtime/json.h.
class TJson;
// Declared rather than included because goods_list.h includes this header. The shared and weak
// pointers below work with the incomplete type.
class IGoodsList;
using IGoodsListPtr = std::shared_ptr<IGoodsList>;
// The item only stores and hands out a shared pointer to it, which an incomplete type allows.
class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;

// What the rest of the program sees of an item. Plain values can only be read here; their setters
// are on TBaseGoodsItem, so code that fills an item needs the concrete class. The exceptions are
// the cache time, which the goods service stamps through this interface, and the parts handed out
// for editing, such as the attributes.
class IGoodsItem : public virtual IExtendableObject {
public:
    VELMORA_INTERFACE_ID(IGoodsItem, "{6D3A8E15-2F9C-4B70-A4D3-9E1B7C5F2A97}")

    virtual QString GetId() const = 0;
    virtual QString GetSerialNo() const = 0;
    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual IGoodsTypePtr GetGoodsType() const = 0;
    // Created empty on first read.
    virtual IGoodsSpecPtr GetSpec() = 0;
    virtual QString GetCategory() const = 0;
    virtual QString GetBrandId() const = 0;
    virtual QString GetSn() const = 0;
    virtual TGoodsQuality GetQuality() const = 0;
    // Zero means that no state is set; GoodsStates({...}) builds a value from single states.
    virtual TGoodsStates GetStates() const = 0;
    // The main image, else the HD thumbnail, else the thumbnail.
    virtual QString GetImage() const = 0;
    virtual QString GetThumbUrl() const = 0;
    virtual QString GetHDThumbUrl() const = 0;
    // The marketplace's time limit for shipping, in seconds.
    virtual quint32 GetMaxDeliveryDelay() const = 0;
    virtual TDateTime GetLatestCollectTime() const = 0;
    // Stock of an item on sale; the number ordered on an order line.
    virtual quint32 GetQuantity() const = 0;
    virtual quint32 GetGroupRequireNum() const = 0;
    virtual QString GetSkuId() const = 0;
    // Separate from GetQuantity: the base amount is worked out from the quantity and takes no
    // notice of this number.
    virtual quint32 GetSkuQuantity() const = 0;
    virtual QString GetUserId() const = 0;
    virtual QString GetSkuImage() const = 0;
    virtual Currency GetGroupPrice() const = 0;
    // The price of one unit, as GetAmount multiplies it by the quantity.
    virtual Currency GetPrice() const = 0;
    // Price times quantity.
    virtual Currency GetAmount() const = 0;
    // A stored value, not one worked out from price and quantity; the discount is derived from it.
    virtual Currency GetPayment() const = 0;
    // Amount minus payment.
    virtual Currency GetDiscount() const = 0;
    // Created empty on first read.
    virtual IGoodsSkuListPtr GetSkus() = 0;
    // The goods list that holds the item; not kept alive by the item.
    virtual IGoodsListPtr GetOwner() const = 0;
    virtual QString GetBarcode() const = 0;
    virtual QString GetWarehouse() const = 0;
    virtual QString GetLocationCode() const = 0;
    virtual QString GetAdminMemo() const = 0;
    virtual QString GetSupplyIsd() const = 0;
    virtual QString GetPackageId() const = 0;
    virtual QString GetPackageName() const = 0;
    virtual QString GetRefundId() const = 0;
    // Fetches the full item from the marketplace.
    virtual void Refresh() = 0;
    // The adapter's JSON form, also the goods cache's.
    virtual void FromJson(const TJson &root) = 0;
    // Adds members to root, which the caller has made an object. The goods service leaves an item
    // out of the cache file when root is still empty afterwards.
    virtual void ToJson(TJson &root) const = 0;
    virtual Currency GetPostFee() const = 0;
    virtual TRefundStatus GetRefundStatus() const = 0;
    virtual TRefundStep GetRefundStep() const = 0;
    virtual Currency GetRefundFee() const = 0;
    virtual Currency GetRefundPostFee() const = 0;
    virtual TOrderStatus GetStatus() const = 0;
    virtual double GetWeight() const = 0;
    // nullptr until a company has been set.
    virtual ILogisticsCompanyPtr GetCompany() const = 0;
    virtual IShopItemPtr GetShop() const = 0;
    virtual TDateTime GetCacheTime() const = 0;
    // Part of the interface because the goods service stamps items of whatever class as it caches
    // them.
    virtual void SetCacheTime(const TDateTime &value) = 0;
    // Neither creates anything.
    virtual bool HasAttrs() const = 0;
    // Created on first read and owned by the item.
    virtual TItemAttrs &GetAttrs() = 0;
    // Ask this before GetSkus when the item should stay untouched: GetSkus would create a list
    // just to find it empty.
    virtual bool HasSkus() const = 0;
};

// Holds the values behind the interface, mostly as plain fields that an adapter fills through the
// setters. Amount, discount and image are worked out at each call, so they follow later changes to
// the fields they use. Spec, SKU list and attributes come into being on first access and are kept
// from then on. No lock is taken here, not even around those first accesses, so threads that share
// an item must agree on their own order.
class TBaseGoodsItem : public TExtendableObject, public virtual IShopChild, public virtual IGoodsItem {
public:
    // The shop is not kept alive by its goods.
    TBaseGoodsItem(const IShopItemPtr &shop, const QString &id);
    ~TBaseGoodsItem() override;

    QString GetId() const override { return FId; }
    // A goods list compares ids at lookup and so follows the change at once. The service's cache
    // files the item under the key given at caching time, so an item already there stays under its
    // old key.
    void SetId(const QString &value) { FId = value; }
    QString GetSerialNo() const override { return FSerialNo; }
    void SetSerialNo(const QString &value) { FSerialNo = value; }
    QString GetName() const override { return FName; }
    void SetName(const QString &value) { FName = value; }
    QString GetShortName() const override { return FShortName; }
    void SetShortName(const QString &value) { FShortName = value; }
    QString GetDescription() const { return FDescription; }
    void SetDescription(const QString &value) { FDescription = value; }
    IGoodsTypePtr GetGoodsType() const override { return FGoodsType; }
    void SetGoodsType(const IGoodsTypePtr &value) { FGoodsType = value; }
    // Not const because the first call stores the new spec. Later calls return the same object, so
    // edits made through it stay with the item.
    IGoodsSpecPtr GetSpec() override;
    QString GetCategory() const override { return FCategory; }
    void SetCategory(const QString &value) { FCategory = value; }
    QString GetBrandId() const override { return FBrandId; }
    void SetBrandId(const QString &value) { FBrandId = value; }
    QString GetSn() const override { return FSn; }
    void SetSn(const QString &value) { FSn = value; }
    TGoodsQuality GetQuality() const override { return FQuality; }
    void SetQuality(TGoodsQuality value) { FQuality = value; }
    TGoodsStates GetStates() const override { return FStates; }
    void SetStates(TGoodsStates value) { FStates = value; }
    // Tries the three fields in turn and takes the first that holds text; with all of them empty
    // the result is an empty string.
    QString GetImage() const override;
    // Setting an empty string brings the thumbnail fallback of GetImage back.
    void SetImage(const QString &value) { FImage = value; }
    QString GetThumbUrl() const override { return FThumbUrl; }
    void SetThumbUrl(const QString &value) { FThumbUrl = value; }
    QString GetHDThumbUrl() const override { return FHDThumbUrl; }
    void SetHDThumbUrl(const QString &value) { FHDThumbUrl = value; }
    quint32 GetMaxDeliveryDelay() const override { return FMaxDeliveryDelay; }
    void SetMaxDeliveryDelay(quint32 value) { FMaxDeliveryDelay = value; }
    TDateTime GetLatestCollectTime() const override { return FLatestCollectTime; }
    void SetLatestCollectTime(const TDateTime &value) { FLatestCollectTime = value; }
    quint32 GetQuantity() const override { return FQuantity; }
    void SetQuantity(quint32 value) { FQuantity = value; }
    quint32 GetGroupRequireNum() const override { return FGroupRequireNum; }
    void SetGroupRequireNum(quint32 value) { FGroupRequireNum = value; }
    QString GetSkuId() const override { return FSkuId; }
    void SetSkuId(const QString &value) { FSkuId = value; }
    quint32 GetSkuQuantity() const override { return FSkuQuantity; }
    void SetSkuQuantity(quint32 value) { FSkuQuantity = value; }
    QString GetUserId() const override { return FUserId; }
    void SetUserId(const QString &value) { FUserId = value; }
    QString GetSkuImage() const override { return FSkuImage; }
    void SetSkuImage(const QString &value) { FSkuImage = value; }
    Currency GetGroupPrice() const override { return FGroupPrice; }
    void SetGroupPrice(Currency value) { FGroupPrice = value; }
    Currency GetPrice() const override { return FPrice; }
    void SetPrice(Currency value) { FPrice = value; }
    // The quantity is unsigned 32-bit and can exceed a signed int, hence the widening to 64 bits
    // before the multiplication. There is no setter: change the price or the quantity instead.
    Currency GetAmount() const override { return FPrice * qint64(FQuantity); }
    Currency GetPayment() const override { return FPayment; }
    void SetPayment(Currency value) { FPayment = value; }
    // With a price of 10, a quantity of 3 and a payment of 25, the amount is 30 and the discount
    // 5. The post fee has no part in it.
    Currency GetDiscount() const override { return GetAmount() - FPayment; }
    // The list is made with a pointer to this item and kept, so each later call returns the same
    // one and never nullptr.
    IGoodsSkuListPtr GetSkus() override;
    // nullptr when no list has taken the item or that list is gone. An item removed from a living
    // list still reports it, so a result here doesn't prove membership.
    IGoodsListPtr GetOwner() const override { return FOwner.lock(); }
    QString GetBarcode() const override { return FBarcode; }
    void SetBarcode(const QString &value) { FBarcode = value; }
    QString GetWarehouse() const override { return FWarehouse; }
    void SetWarehouse(const QString &value) { FWarehouse = value; }
    // Another name for the warehouse: both pairs of accessors share one field, so setting either
    // changes what the other returns.
    QString GetStoreCode() const { return FWarehouse; }
    void SetStoreCode(const QString &value) { FWarehouse = value; }
    QString GetLocationCode() const override { return FLocationCode; }
    void SetLocationCode(const QString &value) { FLocationCode = value; }
    QString GetAdminMemo() const override { return FAdminMemo; }
    void SetAdminMemo(const QString &value) { FAdminMemo = value; }
    QString GetSupplyIsd() const override { return FSupplyIsd; }
    void SetSupplyIsd(const QString &value) { FSupplyIsd = value; }
    QString GetPackageId() const override { return FPackageId; }
    void SetPackageId(const QString &value) { FPackageId = value; }
    QString GetPackageName() const override { return FPackageName; }
    void SetPackageName(const QString &value) { FPackageName = value; }
    QString GetRefundId() const override { return FRefundId; }
    void SetRefundId(const QString &value) { FRefundId = value; }
    // Does nothing in the base, which has no marketplace to ask; an adapter that can fetch an item
    // overrides it.
    void Refresh() override {}
    // The base reads "cacheTime" (keeping the current value when it is missing); adapters add theirs.
    void FromJson(const TJson &root) override;
    // The base writes "cacheTime".
    void ToJson(TJson &root) const override;
    Currency GetPostFee() const override { return FPostFee; }
    void SetPostFee(Currency value) { FPostFee = value; }
    TRefundStatus GetRefundStatus() const override { return FRefundStatus; }
    void SetRefundStatus(TRefundStatus value) { FRefundStatus = value; }
    TRefundStep GetRefundStep() const override { return FRefundStep; }
    void SetRefundStep(TRefundStep value) { FRefundStep = value; }
    Currency GetRefundFee() const override { return FRefundFee; }
    void SetRefundFee(Currency value) { FRefundFee = value; }
    Currency GetRefundPostFee() const override { return FRefundPostFee; }
    void SetRefundPostFee(Currency value) { FRefundPostFee = value; }
    TOrderStatus GetStatus() const override { return FStatus; }
    void SetStatus(TOrderStatus value) { FStatus = value; }
    double GetWeight() const override { return FWeight; }
    void SetWeight(double value) { FWeight = value; }
    double GetVolume() const { return FVolume; }
    void SetVolume(double value) { FVolume = value; }
    QString GetLogisticsNo() const { return FLogisticsNo; }
    void SetLogisticsNo(const QString &value) { FLogisticsNo = value; }
    ILogisticsCompanyPtr GetCompany() const override { return FCompany; }
    void SetCompany(const ILogisticsCompanyPtr &value) { FCompany = value; }
    // nullptr once the shop has been destroyed, so callers must check before using it.
    IShopItemPtr GetShop() const override { return FShop.lock(); }
    void SetShop(const IShopItemPtr &value) { FShop = value; }
    TDateTime GetCacheTime() const override { return FCacheTime; }
    // Replaces whatever FromJson read: while the cache file loads, each item is parsed first and
    // stamped afterwards.
    void SetCacheTime(const TDateTime &value) override { FCacheTime = value; }
    // False both before the attributes exist and when they exist but are empty.
    bool HasAttrs() const override;
    // The base never replaces the object once made, so the reference holds as long as the item
    // does.
    TItemAttrs &GetAttrs() override;
    bool HasSkus() const override;

    // Set by the goods list that takes the item.
    void SetOwner(const IGoodsListPtr &value) { FOwner = value; }

protected:
    // Weak, so that an item left in a cache or a list cannot prolong the shop's life.
    std::weak_ptr<IShopItem> FShop;
    QString FName;
    QString FShortName;
    QString FDescription;
    QString FSkuImage;
    TGoodsStates FStates = 0;
    quint32 FMaxDeliveryDelay = 0;
    QString FSkuId;
    Currency FGroupPrice;
    Currency FPrice;
    Currency FPayment;
    quint32 FSkuQuantity = 0;
    quint32 FGroupRequireNum = 0;
    QString FUserId;
    // Only the image set explicitly; GetImage never stores its fallback here.
    QString FImage;
    IGoodsTypePtr FGoodsType;
    QString FId;
    quint32 FQuantity = 0;
    QString FSerialNo;
    QString FCategory;
    QString FBrandId;
    QString FSn;
    // An item whose quality was never set reports gqNew, not an unknown value.
    TGoodsQuality FQuality = TGoodsQuality::gqNew;
    IGoodsSpecPtr FSpec;
    // Null until GetSkus is first called; HasSkus relies on that to answer without creating
    // anything.
    IGoodsSkuListPtr FSkuList;
    // The list owns its items through shared pointers. A shared pointer back would form a cycle,
    // and neither would ever be freed.
    std::weak_ptr<IGoodsList> FOwner;
    // Backs both the warehouse and the store code.
    QString FWarehouse;
    QString FThumbUrl;
    QString FHDThumbUrl;
    QString FBarcode;
    QString FLocationCode;
    QString FAdminMemo;
    QString FSupplyIsd;
    QString FPackageId;
    QString FPackageName;
    QString FRefundId;
    Currency FPostFee;
    double FWeight = 0;
    // These three start at their none or unknown values, so an item that is not an order line
    // reads as having no refund and no known status.
    TRefundStatus FRefundStatus = TRefundStatus::rsNone;
    TRefundStep FRefundStep = TRefundStep::rsUnknown;
    TOrderStatus FStatus = osUnknown;
    ILogisticsCompanyPtr FCompany;
    // The one field that the base JSON methods read and write. Any other value that should outlive
    // a restart, the id included, has to be handled by the adapter's overrides.
    TDateTime FCacheTime;
    double FVolume = 0;
    QString FLogisticsNo;
    Currency FRefundFee;
    Currency FRefundPostFee;
    // Sole ownership also makes the class non-copyable; items are passed around by shared pointer.
    std::unique_ptr<TItemAttrs> FAttrs;
    TDateTime FLatestCollectTime;
};
using TBaseGoodsItemPtr = std::shared_ptr<TBaseGoodsItem>;

// The date-time text of the model's JSON files: local time "yyyy-mm-ddThh:nn:ss.zzz", a value without
// time of day as "yyyy-mm-dd".
QString JsonDateTimeText(const TDateTime &value);
// A member written that way (or any text TDateTime reads); def when it is missing or unreadable.
TDateTime JsonDateTime(const TJson &root, const QString &name, const TDateTime &def);
