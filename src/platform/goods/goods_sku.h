// goods_sku.h — one SKU of a marketplace item: its properties, codes, stock, prices and parcel data.
// Setting the quantity through the interface is where a marketplace SKU pushes new stock.
#pragma once

#include "platform/model/extendable_object.h"
#include "platform/goods/goods_spec.h"
#include "platform/goods/goods_states.h"
#include "platform/shops/shop_store_item.h"
#include "platform/model/size_3d.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QString>

class TJson;
class IGoodsItem;
using IGoodsItemPtr = std::shared_ptr<IGoodsItem>;
class IGoodsSkuList;
using IGoodsSkuListPtr = std::shared_ptr<IGoodsSkuList>;

class IGoodsSku : public virtual IShopChild {
public:
    VELMORA_INTERFACE_ID(IGoodsSku, "{8C1F5A26-3E9B-4D74-A0B8-5F2D6E1C9A53}")

    // Created empty on first read.
    virtual IGoodsSpecPtr GetSpec() = 0;
    virtual QString GetId() const = 0;
    virtual QString GetName() const = 0;
    virtual quint32 GetQuantity() const = 0;
    virtual void SetQuantity(quint32 value) = 0;
    virtual QString GetOuterId() const = 0;
    virtual TGoodsStates GetStates() const = 0;
    virtual QString GetImage() const = 0;
    // The item whose SKU list holds this SKU; nullptr without one.
    virtual IGoodsItemPtr GetGoodsItem() const = 0;
    virtual Currency GetGroupPrice() const = 0;
    virtual Currency GetPrice() const = 0;
    virtual TSize3D GetSize() const = 0;
    virtual qint32 GetWeight() const = 0;
    virtual QString GetBarcode() const = 0;
    virtual QString GetStoreCode() const = 0;
    virtual TDateTime GetModifiedTime() const = 0;
    virtual TDateTime GetCachedTime() const = 0;
    virtual void FromJson(const TJson &root) = 0;
    virtual void ToJson(TJson &root) const = 0;
};
using IGoodsSkuPtr = std::shared_ptr<IGoodsSku>;

class TBaseGoodsSku : public TExtendableObject, public virtual IGoodsSku {
public:
    // A new SKU of a list: modified now.
    explicit TBaseGoodsSku(const IGoodsSkuListPtr &owner);
    // A known SKU: its id, and no modification time.
    TBaseGoodsSku(const IGoodsSkuListPtr &owner, const QString &id);
    ~TBaseGoodsSku() override = default;

    // The shop of the item that owns the list; nullptr without one.
    IShopItemPtr GetShop() const override;
    IGoodsSpecPtr GetSpec() override;
    void SetSpec(const IGoodsSpecPtr &value) { FSpec = value; }
    QString GetId() const override { return FId; }
    void SetId(const QString &value) { FId = value; }
    QString GetName() const override { return FName; }
    void SetName(const QString &value) { FName = value; }
    quint32 GetQuantity() const override { return FQuantity; }
    // Stores the value when it differs; marketplace SKUs push it to the marketplace.
    void SetQuantity(quint32 value) override;
    QString GetOuterId() const override { return FOuterId; }
    void SetOuterId(const QString &value) { FOuterId = value; }
    TGoodsStates GetStates() const override { return FStates; }
    void SetStates(TGoodsStates value) { FStates = value; }
    QString GetImage() const override { return FImage; }
    void SetImage(const QString &value) { FImage = value; }
    IGoodsItemPtr GetGoodsItem() const override;
    IGoodsSkuListPtr GetOwner() const { return FOwner.lock(); }
    Currency GetGroupPrice() const override { return FGroupPrice; }
    void SetGroupPrice(Currency value) { FGroupPrice = value; }
    Currency GetPrice() const override { return FPrice; }
    void SetPrice(Currency value) { FPrice = value; }
    quint32 GetMaxQuantity() const { return FMaxQuantity; }
    void SetMaxQuantity(quint32 value) { FMaxQuantity = value; }
    TSize3D GetSize() const override { return FSize; }
    void SetSize(const TSize3D &value) { FSize = value; }
    qint32 GetWeight() const override { return FWeight; }
    void SetWeight(qint32 value) { FWeight = value; }
    QString GetBarcode() const override { return FBarcode; }
    void SetBarcode(const QString &value) { FBarcode = value; }
    QString GetStoreCode() const override { return FStoreCode; }
    void SetStoreCode(const QString &value) { FStoreCode = value; }
    TDateTime GetModifiedTime() const override { return FModifiedTime; }
    void SetModifiedTime(const TDateTime &value) { FModifiedTime = value; }
    TDateTime GetCachedTime() const override { return FCachedTime; }
    void SetCachedTime(const TDateTime &value) { FCachedTime = value; }
    // The base reads and writes nothing; adapters add their members.
    void FromJson(const TJson &) override {}
    void ToJson(TJson &) const override {}

protected:
    QString FName;
    TGoodsStates FStates = 0;
    IGoodsSpecPtr FSpec;
    QString FImage;
    QString FId;
    QString FOuterId;
    // Written directly by the adapters while reading; the interface's setter is the one that pushes.
    quint32 FQuantity = 0;
    std::weak_ptr<IGoodsSkuList> FOwner;
    Currency FGroupPrice;
    Currency FPrice;
    quint32 FMaxQuantity = 0;
    TSize3D FSize;
    qint32 FWeight = 0;
    QString FBarcode;
    QString FStoreCode;
    TDateTime FModifiedTime;
    TDateTime FCachedTime;
};
