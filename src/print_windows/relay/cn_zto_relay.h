// cn_zto_relay.h — the client of the vendor's network-point relay server, where a courier outlet's customer
// is checked and every Cainiao waybill number printed with the outlet's account is recorded for its
// settlement: plain HTTP GETs of "CnZTO/CnZTO.php" ("YanZheng", "ShangChuan") and "CnZTO/CnZTO2.php"
// (the check that answers the outlet's Cainiao account, "top_jiekou_*"), each answering a JSON object whose
// Boolean "status" tells success. The server takes the customer's password in the query over plain HTTP,
// as it always has; no log line carries it (the addresses are logged masked).
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

// The outlet's customer at the relay.
struct TCnZtoAccount {
    QString WangDianName;  // the network point
    QString Uid;           // the customer name
    QString Password;      // plain
};

class TCnZtoRelay {
public:
    static inline const QString LogTag = QStringLiteral("菜鸟中转");
    // The local setting of the base addresses (a list or a comma text).
    static inline const QString ServersSetting = QStringLiteral("Servers.CnZTO");
    static inline const QString DefaultServer = QStringLiteral("http://cnzto.velmora.net:8003/");

    // The base addresses in order, each ending in "/".
    static QStringList Servers();
    // UTF-8 percent-encoding of everything but letters, digits and "-._~" (so a blank is "%20", "*" "%2A").
    static QString Encode(const QString &text);

    // The paths and queries, their items in the server's order.
    static QString CheckQuery(const TCnZtoAccount &account, const QString &companyCode);
    static QString RecordQuery(const TCnZtoAccount &account, const QString &waybillCode, const QString &sellerNick,
                               const QString &goodsJson, const QString &relayNick, const QString &companyCode);
    static QString AccountQuery(const TCnZtoAccount &account, const QString &companyCode);

    // GET of a path and query from the first base address that answers a JSON object; a request that
    // fails (no connection, an HTTP error, an answer that is no JSON object) goes to the next address, and
    // the last one's error is raised (EShopException).
    static TJson Get(const QString &pathAndQuery);
    // The three requests.
    static TJson Check(const TCnZtoAccount &account, const QString &companyCode) { return Get(CheckQuery(account, companyCode)); }
    static TJson Record(const TCnZtoAccount &account, const QString &waybillCode, const QString &sellerNick,
                        const QString &goodsJson, const QString &relayNick, const QString &companyCode)
    {
        return Get(RecordQuery(account, waybillCode, sellerNick, goodsJson, relayNick, companyCode));
    }
    static TJson Account(const TCnZtoAccount &account, const QString &companyCode) { return Get(AccountQuery(account, companyCode)); }
};
