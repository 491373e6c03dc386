// top_api.h — the base of the Taobao open-platform clients: one Taobao method for a seller's shop through
// the vendor's gateway, with the marketplace's busy retry and the translation of its errors, and the
// Taobao code tables the order and print windows use (order types and statuses, seller flags, refund
// statuses, distribution statuses, Cainiao standard-template ids).
#pragma once

#include "platform/shops/shop_servers.h"
#include "server/open_api.h"

#include <QString>
#include <QStringList>

class TTopApi : public TOpenApi {
public:
    static constexpr int Attempts = 3;
    // The longest wait after a busy reply, exclusive, in milliseconds.
    static constexpr int BusyWaitMs = 15000;

    // Sends rest_url for the shop whose platform account is sellerNick; the parameter lines are
    // "name=value" members of a JSON body ("shopId" is set to the shop's id). Answers the reply's data
    // as compact JSON; the session key is not sent: the gateway knows the shop by its id.
    static QString MyPostGoApi(QStringList canShuList, const QString &sellerNick, const QString &sessionKey,
                               const QString &restUrl, const QString &gateway = QStringLiteral("taobao-v8"));
    // The vendor's Taobao relay servers: "Servers.Top" of the local settings, else the built-in six.
    static IShopServersPtr GetServers();

    static QString GetTypeEnByCn(const QString &name);
    static QString GetStatusEnByCn(const QString &name);
    static QString GetStatusCnByEn(const QString &code);
    static QString GetSellerFlagEnByCn(const QString &name);
    static QString GetSellerFlagCnByEn(const QString &code);
    static QString GetRefundStatusEnByCn(const QString &name);
    static QString GetRefundStatusCnByEn(const QString &code);
    static QString GetTradeStatusByFenXiao(const QString &status);
    static QString GetOrderStatusByFenXiao(const QString &status);
    static QString GetOrderRefundStatusByFenXiao(const QString &status);
    // The built-in pairs first, then the couriers' own templates in "top_logistics_company".
    static QString getCaiNiaoStdTemplateIdByTemplateCode(const QString &templateCode);
    static QString getTemplateCodeByCaiNiaoStdTemplateId(const QString &templateId);
};
