/*
 * Holds the state of a shop editor: the form's fields, the area lists, the Taobao option bits and
 * the Jop warehouse choice, with Changed emitted when they are altered. LoadShop or ClearFields
 * prepares the fields, Show then builds the import list and chooses the options page, and the
 * setters keep dependent fields in step as the user edits. Save writes the database first, then
 * the shown list and the ini file, then the live shop object and the server, and finally tells the
 * workers. A shop is identified throughout saving by its nick together with its kind code.
 */
#include "accounts/shop_add_edt_controller.h"

#include "accounts/shop_prompts.h"
#include "accounts/shop_windows.h"
#include "data/client_dm.h"
#include "data/couriers/area_api.h"
#include "data/query/mem_table.h"
#include "data/shops/shop_api.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/open_api.h"
#include "server/vlm_helper.h"

namespace {

const QString ShopEditTag = QStringLiteral("店铺授权");
const QString JopSection = QStringLiteral("Jop");
// This text and the next are matched literally in ChooseWarehouse, so the entries offered to the
// user must read exactly the same.
const QString Custom = QStringLiteral("自定义");
const QString Default = QStringLiteral("默认");

QStringList Listed(const QString &commaText)
{
    // Splitting an empty string would give one empty item, and the isEmpty test in
    // OpenProvinceList would then never notice missing data.
    return commaText.isEmpty() ? QStringList() : commaText.split(u',');
}

// The shop list's current row, or nothing.
QVariant ListValue(TfrmClientDm &dm, const char *field)
{
    const TMemTable &rows = dm.ShopShowFmt();
    // The invalid QVariant of an empty list reads as an empty string or as 0, so callers need no
    // check of their own.
    return rows.IsEmpty() ? QVariant() : rows.Value(QString::fromLatin1(field));
}

} // namespace

// Starting from the built-in provinces gives the form a list to offer before OpenProvinceList has
// read the database.
TShopAddEdtController::TShopAddEdtController(TfrmClientDm &dm, IShopPrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts), FProvinces(BuiltInProvinces())
{
}

const QStringList &TShopAddEdtController::BuiltInProvinces()
{
    static const QStringList provinces = {
        QStringLiteral("北京"),         QStringLiteral("天津"),           QStringLiteral("河北省"),
        QStringLiteral("山西省"),       QStringLiteral("内蒙古自治区"),   QStringLiteral("辽宁省"),
        QStringLiteral("吉林省"),       QStringLiteral("黑龙江省"),       QStringLiteral("上海"),
        QStringLiteral("江苏省"),       QStringLiteral("浙江省"),         QStringLiteral("安徽省"),
        QStringLiteral("福建省"),       QStringLiteral("江西省"),         QStringLiteral("山东省"),
        QStringLiteral("河南省"),       QStringLiteral("湖北省"),         QStringLiteral("湖南省"),
        QStringLiteral("广东省"),       QStringLiteral("广西壮族自治区"), QStringLiteral("海南省"),
        QStringLiteral("重庆"),         QStringLiteral("四川省"),         QStringLiteral("贵州省"),
        QStringLiteral("云南省"),       QStringLiteral("西藏自治区"),     QStringLiteral("陕西省"),
        QStringLiteral("甘肃省"),       QStringLiteral("青海省"),         QStringLiteral("宁夏回族自治区"),
        QStringLiteral("新疆维吾尔自治区"), QStringLiteral("台湾省"),     QStringLiteral("香港特别行政区"),
        QStringLiteral("澳门特别行政区"), QStringLiteral("海外"),
    };
    return provinces;
}

void TShopAddEdtController::ClearFields()
{
    FMySellerId.clear();
    FFields = TShopEditorFields();
    emit Changed();
}

// Returns the columns as text, or an empty map when no shop has this nick and kind. Should several
// rows match, the lowest top_shop_id wins through the ORDER BY.
QVariantMap TShopAddEdtController::StoredRow(const QString &kind, const QString &nick)
{
    QVariantMap row;
    TDataSetPtr ds = FDm.NewDataSet(QStringLiteral("SELECT * FROM top_shop WHERE top_seller_nick = :nick AND top_shop_kind = :kind "
                                                   "ORDER BY top_shop_id"),
                                    {{QStringLiteral(":nick"), nick}, {QStringLiteral(":kind"), kind}});
    if (!ds->Eof())
        for (const char *column : {"top_shop_id", "top_poll_order", "top_type", "top_seller_id", "top_seller_nick",
                                   "top_shop_kind", "top_shop_name", "top_seller_state", "top_seller_city",
                                   "top_seller_district", "top_seller_address", "top_seller_zip", "top_seller_name",
                                   "top_seller_phone", "top_seller_mobile", "top_shop_url"})
            row.insert(QString::fromLatin1(column), ds->FieldByName(QString::fromLatin1(column)).AsString());
    // The values were copied into the map above, so the row outlives the data set.
    FDm.ReleaseDataSet(ds);
    return row;
}

// Fills the fields from the database; when the shop is not found it returns false and leaves the
// fields as they were.
bool TShopAddEdtController::LoadShop(const QString &kind, const QString &nick)
{
    const QVariantMap row = StoredRow(kind, nick);
    if (row.isEmpty())
        return false;
    const auto text = [&row](const char *name) { return row.value(QString::fromLatin1(name)).toString(); };
    FMySellerId = text("top_seller_id");
    FFields.SellerNick = text("top_seller_nick");
    // The table holds the kind as a code and the form shows its Chinese name; KindCode turns it
    // back.
    FFields.ShopKind = TOpenApi::GetShopKindCnByEn(text("top_shop_kind"));
    FFields.ShopName = text("top_shop_name");
    FFields.Province = text("top_seller_state");
    FFields.City = text("top_seller_city");
    FFields.District = text("top_seller_district");
    FFields.Address = text("top_seller_address");
    FFields.Zip = text("top_seller_zip");
    FFields.SellerName = text("top_seller_name");
    FFields.SellerPhone = text("top_seller_phone");
    FFields.SellerMobile = text("top_seller_mobile");
    FFields.ShopUrl = text("top_shop_url");
    FTaobaoBits = text("top_type").toInt();
    // Tells the next Show that the option bits belong to this shop. Without it Show would reset
    // them to 0 and lose the stored options.
    FLoadedTypeKnown = true;
    emit Changed();
    return true;
}

// Call it after the fields are prepared: the import list depends on FMySellerId, and the options
// page on the kind and nick in FFields.
void TShopAddEdtController::Show()
{
    // Only an edit started from the shop list takes its values from the current row; in the other
    // cases the fields stay as LoadShop or ClearFields left them.
    if (FMyDoType == TDoTypeEnum::IsEdtBtn && FIsVClShow && !FDm.ShopShowFmt().IsEmpty()) {
        const auto text = [this](const char *field) { return ListValue(FDm, field).toString(); };
        FMySellerId = text("top_seller_id");
        FFields.SellerNick = text("top_seller_nick");
        FFields.ShopKind = TOpenApi::GetShopKindCnByEn(text("top_shop_kind"));
        FFields.ShopName = text("top_shop_name");
        FFields.Province = text("top_seller_state");
        FFields.City = text("top_seller_city");
        FFields.District = text("top_seller_district");
        FFields.Address = text("top_seller_address");
        FFields.SellerName = text("top_seller_name");
        FFields.Zip = text("top_seller_zip");
        FFields.SellerPhone = text("top_seller_phone");
        FFields.SellerMobile = text("top_seller_mobile");
        FFields.ShopUrl = text("top_shop_url");
        FTaobaoBits = ListValue(FDm, "top_type").toInt();
        FLoadedTypeKnown = true;
    }
    // The import list: every other shop (the one edited is found by its seller id text).
    FShopList.clear();
    TDataSetPtr ds = FDm.NewDataSet(QStringLiteral("SELECT * FROM top_shop ORDER BY top_poll_order, top_shop_id"));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const auto text = [&ds](const char *field) { return ds->FieldByName(QString::fromLatin1(field)).AsString(); };
        // The first test matters for a new shop: its empty id would otherwise match, and hide,
        // every stored shop that has no seller id.
        if (!FMySellerId.isEmpty() && text("top_seller_id") == FMySellerId)
            continue;
        // The values are matched by position, so their order must follow the field order of
        // TShopData.
        FShopList.append({text("top_shop_name"), text("top_seller_state"), text("top_seller_city"),
                          text("top_seller_district"), text("top_seller_address"), text("top_seller_name"),
                          text("top_seller_phone"), text("top_seller_mobile"), text("top_seller_zip"),
                          text("top_shop_url")});
    }
    FDm.ReleaseDataSet(ds);

    const QString code = KindCode();
    // Emptied before the page is chosen, so the warehouses of a Jop shop shown earlier do not
    // linger on another shop.
    FWarehouses.clear();
    FWarehouseText.clear();
    FHouseEditable = false;
    if (code == QLatin1String("Top")) {
        FPage = TOptionsPage::Taobao;
        // A shop without options is a plain Taobao shop.
        if (!FLoadedTypeKnown)
            FTaobaoBits = 0;
        if (FTaobaoBits == 0)
            FTaobaoBits = TaobaoBit;
    } else if (code == QLatin1String("Jop")) {
        FPage = TOptionsPage::Jd;
        LoadWarehouses(FFields.SellerNick);
    } else {
        FPage = TOptionsPage::None;
    }
    // The flag holds for one Show only; the next one without a fresh load starts again from a
    // plain Taobao shop.
    FLoadedTypeKnown = false;
    emit Changed();
}

// Asks the shop for its warehouses, then reads the saved default from the ini file and looks for
// the matching entry. A shop that is not found just leaves the list empty, and the saved code is
// read all the same.
void TShopAddEdtController::LoadWarehouses(const QString &nick)
{
    if (const IShopItemPtr shop = ShopWindows::FindShop(QStringLiteral("Jop"), nick)) {
        // A failed request must not keep the editor from opening, so it is only logged and the
        // warehouses read so far stay.
        try {
            const TJson reply = shop->Rest(QStringLiteral("JingdongStoreFindPartitionWhByIdAndStatus"),
                                           THttpPairs{HttpPair(QStringLiteral("status"), qint64(1), true)});
            const TJson *result = reply.ItemByPath(QStringLiteral("findPartitionWarehouseResult"));
            // A reply without the result object or without a success flag counts as a failure and
            // adds nothing.
            if (result && result->BoolByName(QStringLiteral("success"), false)) {
                const TJson &list = (*result)[QStringLiteral("result")];
                for (int i = 0; i < list.Count(); ++i)
                    FWarehouses << list[i].ValueByName(QStringLiteral("seqNum")) + u'|' + list[i].ValueByName(QStringLiteral("name"));
            }
        } catch (const std::exception &e) {
            TLog::Warning(ShopEditTag, QStringLiteral("读取店铺 %1 的货仓失败：%2").arg(nick, ExceptionMessage(e)));
        }
    }
    // Save writes the code under this same section and key, so the two must change together.
    FHouseCode = TIniApi().ReadString(JopSection, DefaultHouseKey(nick));
    // The code is the part before the bar: "12|East" matches a saved "12". A saved code that
    // matches no entry stays in FHouseCode while the shown text stays empty.
    for (const QString &entry : FWarehouses)
        if (!FHouseCode.isEmpty() && entry.section(u'|', 0, 0) == FHouseCode)
            FWarehouseText = entry;
}

void TShopAddEdtController::ChooseWarehouse(const QString &text)
{
    FWarehouseText = text;
    FHouseEditable = text == Custom;
    // The default choice means an empty code, and a listed entry such as "12|East" gives "12". The
    // custom choice keeps the present code, which the user can then edit.
    if (text == Default)
        FHouseCode.clear();
    else if (!FHouseEditable)
        FHouseCode = text.section(u'|', 0, 0);
    emit Changed();
}

void TShopAddEdtController::SetTaobaoOption(int bit, bool on)
{
    // Only the given bit changes: with bits 5, switching 4 off gives 1, and switching 2 on gives
    // 7.
    FTaobaoBits = on ? (FTaobaoBits | bit) : (FTaobaoBits & ~bit);
    emit Changed();
}

// Translates the form's kind name into its code. Text that is neither a known name nor a known
// code gives an empty string, which Save refuses.
QString TShopAddEdtController::KindCode() const
{
    const QString kind = FFields.ShopKind.trimmed();
    const QString code = TOpenApi::GetShopKindEnByCn(kind);
    // A kind given by its code (an offline shop named by the code) stands as it is.
    return code.isEmpty() && !TOpenApi::GetShopKindCnByEn(kind).isEmpty() ? kind : code;
}

// ---- the area

bool TShopAddEdtController::OpenProvinceList()
{
    TAreaApi areas(&FDm.MainConnection());
    QStringList provinces = Listed(areas.GetStateListStr());
    // An empty answer means the area data is not there yet, so it is set up again and read a
    // second time.
    if (provinces.isEmpty()) {
        TVlmHelper::GetCurrent().ReinitAreas(FDm);
        provinces = Listed(areas.GetStateListStr());
    }
    // If the second read is empty too, the earlier list stays, so the user still has provinces to
    // choose from.
    if (!provinces.isEmpty())
        FProvinces = provinces;
    emit Changed();
    return true;
}

// A false return means no province is chosen and the list was not read; the user has already been
// told why.
bool TShopAddEdtController::OpenCityList()
{
    if (FFields.Province.trimmed().isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请先选择省份"));
        return false;
    }
    // The result replaces the old list even when it is empty, so cities of another province cannot
    // remain.
    FCities = Listed(TAreaApi(&FDm.MainConnection()).GetCityListStrByState(FFields.Province.trimmed()));
    emit Changed();
    return true;
}

// The lookup needs both names, and the province is asked for first because the city depends on it.
bool TShopAddEdtController::OpenDistrictList()
{
    if (FFields.Province.trimmed().isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请先选择省份"));
        return false;
    }
    if (FFields.City.trimmed().isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请先选择城市"));
        return false;
    }
    FDistricts = Listed(TAreaApi(&FDm.MainConnection()).GetDistrictListStrByStateCity(FFields.Province.trimmed(),
                                                                                      FFields.City.trimmed()));
    emit Changed();
    return true;
}

void TShopAddEdtController::SetProvince(const QString &province)
{
    // Choosing the same province again must not wipe the city and district. It also stops a loop
    // if a handler of Changed sets the value back.
    if (province == FFields.Province)
        return;
    FFields.Province = province;
    // City, district and zip belong to the old province, so they go together with the lists they
    // came from.
    FCities.clear();
    FDistricts.clear();
    FFields.City.clear();
    FFields.District.clear();
    FFields.Zip.clear();
    emit Changed();
}

void TShopAddEdtController::SetCity(const QString &city)
{
    if (city == FFields.City)
        return;
    FFields.City = city;
    FDistricts.clear();
    FFields.District.clear();
    // Uses the province already in the fields, so SetProvince has to come first. The zip found
    // here holds for the city until a district refines it.
    FFields.Zip = TAreaApi(&FDm.MainConnection()).GetZipByStateCity(FFields.Province.trimmed(), city.trimmed());
    emit Changed();
}

void TShopAddEdtController::SetDistrict(const QString &district)
{
    if (district == FFields.District)
        return;
    FFields.District = district;
    // Replaces the zip of the city, and one typed by hand as well, with that of the district.
    FFields.Zip = TAreaApi(&FDm.MainConnection())
                      .GetZipByStateCityDistrict(FFields.Province.trimmed(), FFields.City.trimmed(), district.trimmed());
    emit Changed();
}

// Copies the address and contact of another shop; the nick, kind, name, link and seller id of the
// edited shop stay its own.
void TShopAddEdtController::Import(int index)
{
    if (index < 0 || index >= FShopList.size())
        return;
    const TShopData &shop = FShopList[index];
    // The fields are set directly because SetProvince and SetCity would clear the parts below them
    // and look up a zip instead of taking the imported one.
    FFields.Province = shop.Province;
    FFields.City = shop.City;
    FFields.District = shop.County;
    FFields.Address = shop.Address;
    FFields.SellerName = shop.SellerName;
    FFields.Zip = shop.SellerZipcode;
    FFields.SellerPhone = shop.SellerPhone;
    FFields.SellerMobile = shop.SellerMobile;
    emit Changed();
}

// ---- saving

void TShopAddEdtController::WriteListRow(const QString &code, int topType)
{
    TMemTable &rows = FDm.ShopShowFmt();
    const TShopEditorFields &f = FFields;
    // These columns serve both an edit and a new row. Nick and kind are left out because they are
    // the key an existing row is found by; a new row gets them below.
    QVariantMap values{
        {QStringLiteral("top_seller_id"), FMySellerId},          {QStringLiteral("top_shop_url"), f.ShopUrl},
        {QStringLiteral("top_shop_name"), f.ShopName},           {QStringLiteral("top_seller_mobile"), f.SellerMobile},
        {QStringLiteral("top_seller_phone"), f.SellerPhone},     {QStringLiteral("top_seller_name"), f.SellerName},
        {QStringLiteral("top_seller_zip"), f.Zip},               {QStringLiteral("top_seller_address"), f.Address},
        {QStringLiteral("top_seller_district"), f.District},     {QStringLiteral("top_seller_city"), f.City},
        {QStringLiteral("top_seller_state"), f.Province},        {QStringLiteral("top_type"), topType},
    };
    for (int row = 0; row < rows.RecordCount(); ++row)
        if (rows.Value(row, QStringLiteral("top_seller_nick")).toString() == f.SellerNick &&
            rows.Value(row, QStringLiteral("top_shop_kind")).toString() == code) {
            // The row has to become the current one before Edit is called.
            rows.MoveTo(row);
            rows.Edit(values);
            return;
        }
    // A new row stands where its polling place puts it.
    const QVariantMap stored = StoredRow(code, f.SellerNick);
    values.insert(QStringLiteral("top_xuanzhong"), false);
    values.insert(QStringLiteral("top_seller_nick"), f.SellerNick);
    values.insert(QStringLiteral("top_shop_kind"), code);
    values.insert(QStringLiteral("top_shop_id"), stored.value(QStringLiteral("top_shop_id")).toLongLong());
    values.insert(QStringLiteral("top_poll_order"), stored.value(QStringLiteral("top_poll_order")).toInt());
    values.insert(QStringLiteral("top_trace_on"), false);
    rows.Append(values);
}

bool TShopAddEdtController::Save()
{
    // Refuses a second call while the first is still running, for instance one made from a handler
    // of Changed.
    if (FSaving)
        return false;
    FSaving = true;
    emit Changed();
    // Its destructor runs on every way out, early returns and exceptions included, so the editor
    // cannot stay stuck in the saving state.
    struct TRestore {
        TShopAddEdtController &c;
        ~TRestore()
        {
            // Cleared before the signal, so handlers already see that saving is over.
            c.FSaving = false;
            emit c.Changed();
        }
    } restore{*this};

    TShopEditorFields &f = FFields;
    // Trimming in place lets the checks, the key and all the written copies use the same text, and
    // makes a field of blanks count as empty.
    for (QString *field : {&f.SellerNick, &f.ShopKind, &f.ShopName, &f.Province, &f.City, &f.District, &f.Address,
                           &f.Zip, &f.SellerName, &f.SellerPhone, &f.SellerMobile, &f.ShopUrl})
        *field = field->trimmed();
    FHouseCode = FHouseCode.trimmed();
    const QString code = KindCode();
    // District, address, zip and the seller's contact may stay empty. An empty code means that
    // KindCode did not recognise the kind.
    if (f.ShopName.isEmpty() || f.SellerNick.isEmpty() || f.Province.isEmpty() || f.City.isEmpty() || code.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("信息输入不完整,请核查！"));
        return false;
    }
    // Option bits apply to Taobao shops only. If the kind was changed to Jop after Show had opened
    // the Taobao page, the code no longer is "Top" and 0 is stored.
    const int topType = FPage == TOptionsPage::Taobao && code == QLatin1String("Top") ? FTaobaoBits : 0;

    TShopApi shops(&FDm.MainConnection());
    const TShopSellerRecord seller{FMySellerId, f.Province, f.City,        f.District,    f.Address, f.Zip,
                                   f.SellerName, f.SellerPhone, f.SellerMobile, f.ShopName, f.ShopUrl};
    // Nick and kind code decide between changing a row and adding one.
    if (shops.CheckExistBySellerNickShopKind(f.SellerNick, code))
        shops.UpdateBySellerNickShopKind(f.SellerNick, code, seller, topType);
    else
        shops.Insert(f.SellerNick, code, seller, topType);
    if (FIsVClShow)
        WriteListRow(code, topType);
    // An empty code is written too, so that choosing the default replaces a warehouse saved
    // earlier.
    TIniApi().WriteString(JopSection, DefaultHouseKey(f.SellerNick), FHouseCode);

    const TAreaItemPtr root = TAreaItem::Root();
    IAreaItemPtr area = root ? root->ByCounty(f.Province, f.City, f.District, false) : nullptr;
    // The district may be empty or unknown in the area tree, and the city's area then stands in.
    // If that fails as well, area stays null and the server is not called.
    if (!area && root)
        area = root->ByCity(f.Province, f.City, false);

    // A new shop is normally not found yet, since AddShops runs further down; the block below is
    // then skipped and only the stored data changes.
    const IShopItemPtr shop = ShopWindows::FindShop(code, f.SellerNick);
    if (shop) {
        shop->SetName(f.ShopName);
        shop->SetShopUrl(f.ShopUrl);
        // A reference, so the setters change the shop's own contact data rather than a copy.
        TContactData &contact = shop->GetSeller();
        contact.SetAddress(f.Province, f.City, f.District, f.Address);
        contact.SetMobile(f.SellerMobile);
        contact.SetName(f.SellerName);
        contact.SetPhone(f.SellerPhone);
        contact.SetPostCode(f.Zip);
        // Only a shop the server knows has sender data there.
        if (area && shop->GetId() > 0)
            TVlmHelper::GetCurrent()
                .SetShopData(shop->GetId(), f.ShopName, f.ShopUrl, f.SellerName, area->GetCode(), f.Address, f.Zip,
                             f.SellerMobile, f.SellerPhone, FHouseCode, QString::number(topType))
                ->CheckSuccess();
        // Comes after the server call, so the live shop keeps its old type if that call throws.
        shop->SetShopType(topType);
    }
    // The shop lists read top_shop again: a new shop joins its platform's list, and every list and poller
    // sees the new data from now on.
    FDm.AddShops();
    // Must follow AddShops: a shop that was not found before is looked up again here, when its
    // list has been read anew.
    Workers().Signal(QStringLiteral("Shop.Changed"),
                     ShopWindows::ShopChangedParams(shop ? shop : ShopWindows::FindShop(code, f.SellerNick), code, f.SellerNick));
    TLog::Info(ShopEditTag, QStringLiteral("店铺 %1(%2) 的信息已保存").arg(f.SellerNick, code));
    // The message appears while FSaving is still set; the flag falls only when the function
    // returns.
    FPrompts.Inform(Caption, QStringLiteral("保存成功"));
    return true;
}

// Leaves the fields, lists and option bits as they are; only the shop table is refreshed.
void TShopAddEdtController::Close()
{
    TShopApi(&FDm.MainConnection()).MyRefreshTable(false);
}
