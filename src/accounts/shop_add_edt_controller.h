// shop_add_edt_controller.h — the shop editor "修改店铺信息" without its window: a shop's identity and the
// seller's contact and sender data (printed as the sender on waybills, and what the parcel pickup sends),
// saved into top_shop, pushed to the loaded shop and to the vendor's server, announced with
// "Shop.Changed"; the area drop-downs from the area table, the address import from the other shops, the
// Taobao options and the JD default warehouse. TfrmShopAddEdt shows it; tests drive it.
#pragma once

#include "server/global_api.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class IShopPrompts;
class TfrmClientDm;

// One shop whose address and seller data can be imported.
struct TShopData {
    QString Name;
    QString Province;
    QString City;
    QString County;
    QString Address;
    QString SellerName;
    QString SellerPhone;
    QString SellerMobile;
    QString SellerZipcode;
    QString Url;
};

// The editor's text fields, as the wizard prefills them.
struct TShopEditorFields {
    QString SellerNick;
    QString ShopKind;  // the display name ("淘宝、天猫、供销")
    QString ShopName;
    QString Province;
    QString City;
    QString District;
    QString Address;
    QString Zip;
    QString SellerName;
    QString SellerPhone;
    QString SellerMobile;
    QString ShopUrl;
};

class TShopAddEdtController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("修改店铺信息");
    static inline const QString Heading = QStringLiteral("以下信息打印在快递单上寄方信息那里");
    // The top_type bits of the Taobao options.
    static constexpr int TaobaoBit = 2, TmallBit = 4, DistributorBit = 8, DealerBit = 16;
    enum class TOptionsPage { None, Taobao, Jd };

    TShopAddEdtController(TfrmClientDm &dm, IShopPrompts &prompts, QObject *parent = nullptr);

    TDoTypeEnum MyDoType() const { return FMyDoType; }
    void SetMyDoType(TDoTypeEnum value) { FMyDoType = value; }
    // On behalf of the shop list: its current row is edited, and its rows follow the save.
    bool IsVClShow() const { return FIsVClShow; }
    void SetIsVClShow(bool value) { FIsVClShow = value; }
    QString MySellerId() const { return FMySellerId; }
    void SetMySellerId(const QString &value) { FMySellerId = value; }

    // The fields (the wizard fills them before the show; the window's edits write them).
    TShopEditorFields &Fields() { return FFields; }
    const TShopEditorFields &Fields() const { return FFields; }
    // Empties the seller id and every field.
    void ClearFields();
    // Loads the fields of a stored shop (an edit opened for a shop of another window); false without one.
    bool LoadShop(const QString &kind, const QString &nick);

    // The show: the shop list's row, the import list, the options page of the kind.
    void Show();
    TOptionsPage OptionsPage() const { return FPage; }
    bool TaobaoOption(int bit) const { return (FTaobaoBits & bit) != 0; }
    void SetTaobaoOption(int bit, bool on);

    // The drop-downs of the area.
    static const QStringList &BuiltInProvinces();
    QStringList ProvinceItems() const { return FProvinces; }
    QStringList CityItems() const { return FCities; }
    QStringList DistrictItems() const { return FDistricts; }
    // Opening a list fills it from the area table (the province list reloads an empty table from the
    // server first); false when its parent is not chosen yet (the message says so).
    bool OpenProvinceList();
    bool OpenCityList();
    bool OpenDistrictList();
    void SetProvince(const QString &province);
    void SetCity(const QString &city);
    void SetDistrict(const QString &district);

    // "导入地址和卖家信息": the other shops' names, and the import of one.
    const QList<TShopData> &ImportList() const { return FShopList; }
    bool CanImport() const { return !FShopList.isEmpty(); }
    void Import(int index);

    // The JD default warehouse: "number|name" entries, the chosen code and whether it may be typed.
    QStringList Warehouses() const { return FWarehouses; }
    QString WarehouseText() const { return FWarehouseText; }
    QString HouseCode() const { return FHouseCode; }
    void SetHouseCode(const QString &code) { FHouseCode = code; }
    bool HouseCodeEditable() const { return FHouseEditable; }
    void ChooseWarehouse(const QString &text);

    // "保  存": true (and the window closes with OK) when saved.
    bool Save();
    bool Saving() const { return FSaving; }
    // "退  出" or the window's close.
    void Close();

    // The setup.ini key of a shop's default JD warehouse (section "Jop").
    static QString DefaultHouseKey(const QString &nick) { return nick + QStringLiteral(".DefaultHouse"); }

signals:
    void Changed();

private:
    QString KindCode() const;
    // The stored row of the shop, column → text; empty when there is none.
    QVariantMap StoredRow(const QString &kind, const QString &nick);
    void LoadWarehouses(const QString &nick);
    void WriteListRow(const QString &code, int topType);

    TfrmClientDm &FDm;
    IShopPrompts &FPrompts;
    TDoTypeEnum FMyDoType = TDoTypeEnum::IsAddBtn;
    bool FIsVClShow = false;
    QString FMySellerId;
    TShopEditorFields FFields;
    QList<TShopData> FShopList;
    TOptionsPage FPage = TOptionsPage::None;
    int FTaobaoBits = 0;
    bool FLoadedTypeKnown = false;  // the options' bits came from a stored shop
    QStringList FProvinces;
    QStringList FCities;
    QStringList FDistricts;
    QStringList FWarehouses;
    QString FWarehouseText;
    QString FHouseCode;
    bool FHouseEditable = false;
    bool FSaving = false;
};
