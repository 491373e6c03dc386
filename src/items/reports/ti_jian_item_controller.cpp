/*
 * Both searches get a statement from TStockReports and open it in the one FModel, so each new
 * result replaces the rows of the last. Every row carries top_item_sku_id, the key the model is
 * built on and the id by which Post finds the SKU row to update. Input errors go to the prompts,
 * while errors from a write come back as text.
 */
#include "items/reports/ti_jian_item_controller.h"

#include "data/client_dm.h"
#include "data/items/item_sku_api.h"
#include "data/stock/stock_reports.h"
#include "items/item_prompts.h"
#include "platform/model/shop_exception.h"

TTiJianItemController::TTiJianItemController(TfrmClientDm &dm, IItemPrompts &prompts)
    : FDm(dm), FPrompts(prompts), FQuery(QString(), QStringLiteral("top_item_sku_id")),
      FModel(FQuery, dm.MainConnection(), QStringLiteral("top_item_sku_id"))
{
}

bool TTiJianItemController::HasRightNamed(const QString &right) const
{
    return ::HasRightNamed(right, FHooks.HasRight);
}

QList<TDBGridColumn> TTiJianItemController::Columns()
{
    // The id column is hidden but has to stay in the list of fields the grid knows, next to the
    // key of the same name that the model and Post use.
    TDBGridColumn id = ItemGridColumn("top_item_sku_id", "编号", 50);
    id.Visible = false;
    TDBGridColumn iid = ItemGridColumn("top_outer_iid", "商家编码", 110);
    iid.ReadOnly = true;
    TDBGridColumn stock = ItemGridColumn("top_real_num", "真实库存", 70);
    stock.FooterSum = true;
    return {id,
            ItemGridColumn("top_properties_name", "销售属性", 140),
            iid,
            ItemGridColumn("top_outer_sid", "二级商家编码", 110),
            stock,
            ItemGridColumn("top_supply_company", "供应商", 100),
            ItemGridColumn("top_location_code", "货位号", 70),
            ItemGridColumn("top_last_inprice", "最近进价", 70, "itemInprice"),
            ItemGridColumn("top_avg_inprice", "平均进价", 70, "itemInprice"),
            ItemGridColumn("top_last_outprice", "最近售价", 70),
            ItemGridColumn("top_avg_outprice", "平均售价", 70),
            ItemGridColumn("top_bar_code", "条形码", 110),
            ItemGridColumn("top_item_house", "商品仓库", 80),
            ItemGridColumn("top_warning_value", "警戒值", 60),
            ItemGridColumn("top_item_weight", "商品重量", 70),
            ItemGridColumn("top_item_size", "商品体积", 70),
            ItemGridColumn("top_admin_memo", "备注", 120),
            ItemGridColumn("top_valid_date", "过期时间", 90),
            ItemGridColumn("top_supply_isd", "供应商货号", 90)};
}

// An empty or blank box searches with 1 and " 5 " with 5, while "5.5" or "abc" fails the
// conversion. On failure the model is not reopened, so the grid keeps its earlier rows.
bool TTiJianItemController::Query(const QString &threshold)
{
    const QString text = threshold.trimmed();
    qint64 number = 1;
    if (!text.isEmpty()) {
        bool ok = false;
        number = text.toLongLong(&ok);
        if (!ok) {
            FPrompts.Inform(QStringLiteral("请输入有效的库存数量值"));
            return false;
        }
    }
    const TItemStatement s = TStockReports::StockAtMost(number);
    FModel.Open(s.Sql, s.Params);
    return true;
}

void TTiJianItemController::LowStock()
{
    const TItemStatement s = TStockReports::BelowWarning();
    FModel.Open(s.Sql, s.Params);
}

QString TTiJianItemController::Post(int row, const QString &field, const QVariant &value)
{
    const qint64 id = FModel.Value(row, QStringLiteral("top_item_sku_id")).toLongLong();
    // A missing or non-numeric id converts to 0, and no update is sent for such a row.
    if (id == 0)
        return QString();
    try {
        TItemSkuApi().UpdateColumnById(id, field, value);
    } catch (const EShopException &e) {
        return e.Message();
    }
    return QString();
}
