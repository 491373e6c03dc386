// jop_api.h — the JD courier (provider) codes that JD waybill requests name, for a JD template code or for
// a courier of the local courier table, and the older JD calls, which the vendor no longer relays: they
// fail with -98 "方法不再受支持" and send nothing (JD traffic goes through the JD adapter).
#pragma once

#include "server/open_api.h"

#include <QString>

class TJopApi : public TOpenApi {
public:
    [[noreturn]] static void MyJopGo(const QString &ACanShu);
    [[noreturn]] static void MyJopYunDingInvoke(const QString &ACanShu);
    // Exact, case-sensitive; empty for a code outside the table.
    static QString getJopProviderCodeByTemplateCode(const QString &Atemplate_code);
    // The first code the courier's JD template rows of "top_logistics_company" give; empty without one.
    static QString GetJopProviderCodeByCompanyName(const QString &AName);
};

class TJopTradeApi : public TJopApi {
public:
    [[noreturn]] static void JopOrderPrintDataGet(const QString &jop_access_token, const QString &jop_order_id);
};

class TJopLogisticsApi : public TJopApi {
public:
    [[noreturn]] static void JopOverseasOrderSopOutstorage(const QString &jop_access_token, const QString &jop_order_id,
                                                           const QString &jop_trade_no);
    [[noreturn]] static void JopOverseasOrderSopDelivery(const QString &jop_access_token, const QString &jop_order_id,
                                                         const QString &jop_logistics_id, const QString &jop_waybill,
                                                         const QString &jop_trade_no);
};
