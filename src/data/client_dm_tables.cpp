// client_dm_tables.cpp — the data module's two in-memory tables: the shop list window's shops and the
// staff accounts with their rights.
#include "data/client_dm.h"

namespace {

// The three helpers here turn a plain literal into a field definition. Only text needs a size;
// flags and numbers pass 0.
TMemFieldDef Text(const char *name, int size)
{
    return {QString::fromLatin1(name), TMemFieldType::String, size};
}

TMemFieldDef Flag(const char *name)
{
    return {QString::fromLatin1(name), TMemFieldType::Boolean, 0};
}

TMemFieldDef Number(const char *name)
{
    return {QString::fromLatin1(name), TMemFieldType::Integer, 0};
}

} // namespace

// The names are those of "top_shop" columns where the loader reads the same data. The nick is the
// one field declared as wide text, and "top_session_end" is held as text, not as a time.
QList<TMemFieldDef> TfrmClientDm::ShopShowFields()
{
    return {
        Flag("top_xuanzhong"),
        Text("top_seller_id", 100),
        Text("top_shop_kind", 50),
        Text("top_shop_status", 50),
        Text("top_session_end", 255),
        {QStringLiteral("top_seller_nick"), TMemFieldType::WideString, 200},
        Text("top_seller_name", 255),
        Text("top_seller_phone", 255),
        Text("top_seller_mobile", 255),
        Text("top_seller_state", 255),
        Text("top_seller_city", 255),
        Text("top_seller_district", 255),
        Text("top_seller_address", 2000),
        Text("top_seller_zip", 50),
        Text("top_shop_name", 500),
        Text("top_shop_url", 500),
        Flag("top_trace_on"),
        Text("top_jcod_uid", 500),
        Number("top_poll_order"),
        Number("top_shop_id"),
        Number("top_type"),
    };
}

// Four text fields describe the account, followed by one Boolean field for each right.
QList<TMemFieldDef> TfrmClientDm::UserShowFields()
{
    QList<TMemFieldDef> fields{Text("top_uid", 50), Text("top_mobile", 100), Text("top_user_memo", 500),
                               Text("top_repeat_key", 50)};
    // The loop makes every name in this list a field of its own, so a right added here needs no
    // other change in this function.
    for (const char *right : {"top_shop_add", "top_shop_edt", "top_trade_add", "top_trade_edt", "top_trade_del",
                              "top_trade_confirm", "top_trade_xiazai", "top_trade_import", "top_trade_export",
                              "top_trade_purchase", "top_trade_count", "top_print_logistics", "top_print_invoice",
                              "top_template_edt", "top_fahuo_batch", "top_fahuo_scan", "top_fahuo_check",
                              "top_item_add", "top_item_edt", "top_item_del", "top_item_inprice", "top_item_supply",
                              "top_item_ruku", "top_item_chuku", "top_item_caiji", "top_item_profit",
                              "top_item_count", "top_crm_manager"})
        fields << Flag(right);
    return fields;
}

// Tells the handler after each scroll whether the current shop can move up or down. An empty
// handler ends the reports.
void TfrmClientDm::SetShopMoveButtons(std::function<void(bool upEnabled, bool downEnabled)> handler)
{
    // Wrapping an empty function would throw at the first scroll, so the callback is removed
    // instead.
    if (!handler) {
        FShopShowFmt.SetAfterScroll(nullptr);
        return;
    }
    // The closure owns the handler, so the caller's copy may go.
    FShopShowFmt.SetAfterScroll([handler = std::move(handler)](const TMemTable &table) {
        // In a table of three rows the first gives (false, true), the middle one (true, true) and
        // the last (true, false). A single row or an empty table gives false for both.
        handler(!table.IsEmpty() && !table.IsFirst(), !table.IsEmpty() && !table.IsLast());
    });
}
