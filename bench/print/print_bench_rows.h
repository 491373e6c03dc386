// print_bench_rows.h — the selection the print benches print: one shop, a catalogue of items with SKUs,
// and groups of orders with goods lines, every order selected by the user "bench"; bulk-inserted in one
// transaction into a database that has the shipped tables.
#pragma once

#include "data/connection/db_connection.h"
#include "data/query/bulk_insert.h"

#include <QString>

// The tables must exist, and items must be above zero because the goods lines take a remainder by
// it. Groups of 1,000 with 2 orders of 2 lines give 2,000 orders and 4,000 lines.
inline void LoadPrintBenchRows(TDbConnection &c, int groups, int tradesPerGroup, int linesPerTrade, int items)
{
    TDbTransaction t(c);
    TBulkInsert shops(c, QStringLiteral("top_shop"), {"top_shop_kind", "top_seller_nick", "top_shop_name", "top_seller_state"});
    // The kind and seller nick return in each order below, and print_engine_bench.cpp registers a
    // shop of the same name, so change them together.
    shops.AddRow({QStringLiteral("Top"), QStringLiteral("基准店"), QStringLiteral("基准旗舰店"), QStringLiteral("浙江省")});
    shops.Finish();
    TBulkInsert itemRows(c, QStringLiteral("top_item"), {"top_outer_iid", "top_title", "top_pic_name"});
    for (int i = 0; i < items; ++i)
        itemRows.AddRow({QStringLiteral("I%1").arg(i), QStringLiteral("基准商品%1").arg(i), QString()});
    itemRows.Finish();
    TBulkInsert skus(c, QStringLiteral("top_item_sku"),
                     {"top_outer_iid", "top_outer_sid", "top_location_code", "top_item_weight", "top_real_num"});
    // Each item has a single SKU, always called "S", so only the pair of item and SKU code tells
    // them apart.
    for (int i = 0; i < items; ++i)
        skus.AddRow({QStringLiteral("I%1").arg(i), QStringLiteral("S"), QStringLiteral("A-%1").arg(i), QStringLiteral("0.35"), qint64(100)});
    skus.Finish();
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_status", "top_plain_recv_name",
                        "top_plain_recv_mobile", "top_receiver_state", "top_receiver_city", "top_receiver_district",
                        "top_plain_recv_addr", "top_buyer_message", "top_seller_memo", "top_post_fee", "top_payment",
                        "top_xuanzhong", "top_lock_uid"});
    // Groups count from 1. All orders of a group get g as top_xuhao and the same receiver, which
    // makes them one shipment.
    for (int g = 1; g <= groups; ++g)
        for (int o = 0; o < tradesPerGroup; ++o)
            trades.AddRow({QStringLiteral("T%1-%2").arg(g).arg(o), qint64(g), QStringLiteral("Top"), QStringLiteral("基准店"),
                           QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("收件人%1").arg(g),
                           QStringLiteral("136%1").arg(g, 8, 10, QChar('0')), QStringLiteral("广东省"), QStringLiteral("深圳市"),
                           QStringLiteral("南山区"), QStringLiteral("广东省深圳市南山区科技园南区深南大道%1号").arg(g),
                           o ? QString() : QStringLiteral("请尽快发货"), QStringLiteral("包装好一点"), QStringLiteral("6"),
                           QStringLiteral("126.5"), 1, QStringLiteral("bench")});
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"),
                      {"top_tid", "top_xuhao", "top_oid", "top_title", "top_short_title", "top_outer_iid", "top_outer_sid",
                       "top_sku_properties_name", "top_num", "top_price", "top_shifu", "top_status"});
    for (int g = 1; g <= groups; ++g)
        for (int o = 0; o < tradesPerGroup; ++o)
            for (int l = 0; l < linesPerTrade; ++l) {
                // Spreads the lines over the catalogue: group 1 with two orders of two lines takes
                // items 7, 8, 10 and 11. With 200 items, group 28 reaches 196 + 3 + 1 = 200 in its
                // last line and wraps to item 0.
                const int item = (g * 7 + o * 3 + l) % items;
                // The first two values must equal those of the order above, since they tie the
                // line to it. The third adds the line index, as in "T1-0-1", and so is unique.
                lines.AddRow({QStringLiteral("T%1-%2").arg(g).arg(o), qint64(g), QStringLiteral("T%1-%2-%3").arg(g).arg(o).arg(l),
                              QStringLiteral("基准商品%1").arg(item), QStringLiteral("简称%1").arg(item),
                              QStringLiteral("I%1").arg(item), QStringLiteral("S"), QStringLiteral("颜色:红色;尺码:XL"),
                              qint64(1 + l), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("WAIT_SELLER_SEND_GOODS")});
            }
    lines.Finish();
    // Commits only after all five inserts have finished, so the rows become visible to other
    // connections together.
    t.Commit();
}
