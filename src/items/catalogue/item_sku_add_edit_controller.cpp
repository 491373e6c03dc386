/*
 * Holds the texts of one SKU between loading and saving, apart from the widgets that show them.
 * Start has to run first: it sets the mode and fills the public boxes from the grid's current row
 * or with blanks and zeros. The caller then changes the boxes, Ok checks and writes them, and
 * Close brings the grid up to date after an addition. An update of an existing SKU also goes on to
 * the open order lines. Hooks, where set, replace the rights, settings and date lookups.
 */
#include "items/catalogue/item_sku_add_edit_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/items/item_open_lines.h"
#include "data/items/item_sku_api.h"
#include "items/item_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"

TItemSkuAddEditController::TItemSkuAddEditController(TfrmClientDm &dm, IItemPrompts &prompts) : FDm(dm), FPrompts(prompts) {}

TGridModel &TItemSkuAddEditController::Skus() const
{
    return *FDm.GridModel(TTableNameEnum::top_item_sku);
}

bool TItemSkuAddEditController::HasRight(TRight right) const
{
    return FHooks.HasRight ? FHooks.HasRight(right) : TGlobalApi::HasRight(right);
}

void TItemSkuAddEditController::Start(const QString &params)
{
    const TJson json = TJson::Parse(params);
    FMode = json.ValueByName(QStringLiteral("MyDoType"));
    OuterIid = json.ValueByName(QStringLiteral("top_outer_iid"));
    FPricesMasked = FSupplierMasked = false;
    if (Editing()) {
        OuterSid = json.ValueByName(QStringLiteral("top_outer_sid"));
        // Edit mode takes the two codes from the parameters but everything else from the grid's
        // current row, so that row must already be the SKU being edited.
        TGridModel &skus = Skus();
        const int row = skus.CurrentRow();
        const auto text = [&](const char *column) { return row < 0 ? QString() : skus.Value(row, QString::fromLatin1(column)).toString(); };
        const auto number = [&](const char *column) {
            // Prices, weight and volume pass through the currency type, so the boxes get its text
            // form; with no current row they read 0.
            return row < 0 ? QStringLiteral("0") : TSqlDialect::CurrencyFromDb(skus.Value(row, QString::fromLatin1(column))).ToString();
        };
        PropertiesName = text("top_properties_name");
        BarCode = text("top_bar_code");
        WarningValue = QString::number(skus.Value(row, QStringLiteral("top_warning_value")).toLongLong());
        RealNum = QString::number(skus.Value(row, QStringLiteral("top_real_num")).toLongLong());
        LastInPrice = number("top_last_inprice");
        LastOutPrice = number("top_last_outprice");
        AvgInPrice = number("top_avg_inprice");
        AvgOutPrice = number("top_avg_outprice");
        Weight = number("top_item_weight");
        Volume = number("top_item_size");
        Supplier = text("top_supply_company");
        SupplyIsd = text("top_supply_isd");
        House = text("top_item_house");
        Location = text("top_location_code");
        ValidDate = QDate::fromString(text("top_valid_date"), QStringLiteral("yyyy-MM-dd"));
        ZuHeList = text("top_zuhe_list");
        Memo = text("top_admin_memo");
        SkuShortTitle = text("top_sku_short_title");
        // Masking applies in edit mode only. The true values stay in the boxes here, so that Ok
        // can write them back unchanged.
        FPricesMasked = !HasRight(TRight::itemInprice);
        FSupplierMasked = !HasRight(TRight::itemSupply);
    } else {
        for (QString *empty : {&OuterSid, &PropertiesName, &BarCode, &SkuShortTitle, &Supplier, &SupplyIsd, &House, &Location,
                               &ZuHeList, &Memo})
            empty->clear();
        for (QString *zero : {&WarningValue, &RealNum, &LastInPrice, &LastOutPrice, &AvgInPrice, &AvgOutPrice, &Weight, &Volume})
            *zero = QStringLiteral("0");
        ValidDate = FHooks.Today ? FHooks.Today() : QDate::currentDate();
    }
}

bool TItemSkuAddEditController::Ok()
{
    if (!HasRight(TRight::itemEdt)) {
        FPrompts.Inform(ItemTexts::NoRight);
        return false;
    }
    // Trimming comes first because the same texts serve the duplicate check, the record and the
    // order lines, and Close later compares the codes with the grid.
    for (QString *box : {&OuterIid, &OuterSid, &PropertiesName, &BarCode, &WarningValue, &RealNum, &LastInPrice, &LastOutPrice,
                         &AvgInPrice, &AvgOutPrice, &Weight, &Volume, &Supplier, &SupplyIsd, &House, &Location, &ZuHeList, &Memo,
                         &SkuShortTitle})
        *box = box->trimmed();
    // Weight and volume are numbers in both modes; a box that is none stops the save before anything is
    // written.
    TItemSkuApi::Number(Weight);
    TItemSkuApi::Number(Volume);
    TItemSkuRecord sku;
    sku.OuterIid = OuterIid;
    sku.OuterSid = OuterSid;
    sku.PropertiesName = PropertiesName;
    sku.LocationCode = Location;
    sku.WarningValue = WarningValue;
    sku.RealNum = RealNum;
    sku.LastInPrice = LastInPrice;
    sku.AvgInPrice = AvgInPrice;
    sku.LastOutPrice = LastOutPrice;
    sku.AvgOutPrice = AvgOutPrice;
    sku.BarCode = BarCode;
    sku.SupplyCompany = Supplier;
    sku.SupplyIsd = SupplyIsd;
    sku.ItemHouse = House;
    sku.ItemWeight = Weight;
    sku.ItemSize = Volume;
    // An invalid date becomes an empty text here.
    sku.ValidDate = ValidDate.toString(QStringLiteral("yyyy-MM-dd"));
    sku.AdminMemo = Memo;
    sku.ZuHeList = ZuHeList;
    sku.SkuShortTitle = SkuShortTitle;
    TItemSkuApi skus;
    if (Editing()) {
        // The row is found by its key and not by its codes, so the second code can itself be
        // edited. Without a key nothing is written and the dialog stays open.
        const QVariant key = Skus().CurrentKey();
        if (key.isNull())
            return false;
        skus.UpdateById(key.toLongLong(), sku);
        Skus().Reload();
        UpdateOpenLines();
    } else if (skus.CheckOuterIidSidExist(OuterIid, OuterSid)) {
        // Adding a code pair that already exists updates that SKU instead of making a second row.
        skus.UpdateByOuterIidSid(sku);
        UpdateOpenLines();
    } else {
        skus.Insert(sku);
    }
    FPrompts.Inform(ItemTexts::Done);
    return true;
}

void TItemSkuAddEditController::UpdateOpenLines()
{
    TItemOpenLines::TSkuValues values;
    const bool barCode = FHooks.CopyBarCode ? FHooks.CopyBarCode()
                                            : TIniApi().ReadBool(QStringLiteral("TradeCaiJi"), QStringLiteral("CaiJiShiGetBarCodeEnabled"), false);
    TLocalSettings *settings = TLocalSettings::Current();
    // A hook wins over the stored setting; without a settings object weight and volume are not
    // copied.
    const bool weight = FHooks.CopyWeight ? FHooks.CopyWeight()
                                          : settings && settings->BoolByPath(QStringLiteral("Trade.UpdateWeightAndVolumn"), false);
    if (barCode)
        values.BarCode = BarCode;
    if (weight) {
        // Ok has already parsed both boxes, so a bad number does not first turn up here, after the
        // SKU was written.
        values.Weight = TItemSkuApi::Number(Weight);
        values.Volume = TItemSkuApi::Number(Volume);
    }
    TItemOpenLines().SetSkuValues(OuterIid, OuterSid, values);
}

void TItemSkuAddEditController::Close()
{
    // After a saved edit the grid was already reloaded by Ok.
    if (Editing())
        return;
    TGridModel &skus = Skus();
    if (!skus.Active())
        return;
    skus.Reload();
    // Codes match without regard to case and the first match becomes current; with none, the row
    // stays where the reload left it.
    for (int row = 0; row < skus.rowCount(); ++row)
        if (skus.Value(row, QStringLiteral("top_outer_iid")).toString().compare(OuterIid, Qt::CaseInsensitive) == 0
            && skus.Value(row, QStringLiteral("top_outer_sid")).toString().compare(OuterSid, Qt::CaseInsensitive) == 0) {
            skus.SetCurrentRow(row);
            break;
        }
}
