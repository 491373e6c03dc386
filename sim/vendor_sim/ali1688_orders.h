// ali1688_orders.h — the orders and products of vendor-sim's 1688 shops, in 1688's own JSON: orders with
// "baseInfo" (status, buyer, amounts in yuan, the discount in fen, times in the compact form
// "yyyymmddhhnnss000+0800"), the receiver masked in "receiverInfo" and "nativeLogistics" with its "caid",
// 1–3 "productItems" of the shop's products, and, on some orders, an invoice, extra services of a line
// (free ones as JSON, paid ones as JSON text), the Cainiao warehouse, a line that cannot be shipped, or
// goods that the list answers incomplete (the order itself answers them whole). The plain receivers
// (what the decryption answers) and the invoices behind the protected titles are kept apart from the
// orders, so that no list answer gives them away. The same shop, count and start give the same orders.
//
// Shop members (under "ali1688.shops.<id>"): "orders" {id: order}, "secrets" {id: {"contactPerson",
// "mobile", "telephone", "address", "province", "city", "area", "town", "caid"}}, "invoices" {id: invoice},
// "incomplete" [ids], "products" {productID: productInfo}.
#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct TSimState;

struct TSimAli1688Orders {
    static constexpr int DefaultCount = 20;
    static constexpr qint64 FirstOrderId = 3100000000000000000LL;
    static constexpr qint64 FirstProductId = 620000001;

    // The shop's orders anew: count of them, the first created at start, one every 7 s.
    static void Configure(TSimState &state, qint64 shopId, int count, const QDateTime &start);
    // The shop's products (Configure makes them too).
    static void SeedProducts(TJson &shop);
    // The order numbers of the shop in that status ("waitsellersend" …), oldest first.
    static QStringList Ids(const TSimState &state, qint64 shopId, const QString &status);
    // The compact time of 1688's answers and back; an invalid time for a text of neither form.
    static QString TimeText(const QDateTime &time);
    static QDateTime ParseTime(const QString &text);
};
