// logistics_company_judgement.h — picks the express company of an order before its waybill is printed, by a
// fixed order of rules: what a partly sent order was already shipped with, what the marketplace imposes,
// courier keywords in the seller's memo and the buyer's message, the buyer's shipping type, and the
// courier coverage tables of the database (default couriers of the area, coverage of the enabled couriers,
// a courier for rural addresses, a default courier). Each order adds one step to a batch; running the batch
// writes the courier into the order's row unless its waybill has been printed, and answers it.
#pragma once

#include "data/connection/db_connection.h"
#include "platform/orders/order_item.h"

#include <QString>

#include <vector>

class TIniFile;

struct TLogisticsCompanyJudgeSettings {
    bool BySellerRemark = false;
    bool ByBuyerRemark = false;
    bool ByShippingType = false;
    bool ByArea = false;
    bool ByCompany = false;
    bool ByVillage = false;
    bool ByDefault = false;

    bool AnyDatabaseRule() const { return ByArea || ByCompany || ByVillage || ByDefault; }
};

// What the batch recognised for one order. Judged false: no step of the order found a courier (the
// caller reads three nulls).
struct TCompanyJudgeResult {
    QString Tid;
    bool Judged = false;
    QString CompanyCode;
    QString CompanyName;
    QString Reason;
};

// The recognition steps of the selected orders, run together in one transaction.
class TCompanyJudgeBatch {
public:
    int Count() const { return int(FSteps.size()); }
    bool IsEmpty() const { return FSteps.empty(); }
    void Clear() { FSteps.clear(); }

    // One result per step, in the order the steps were added.
    std::vector<TCompanyJudgeResult> Run(TDbConnection &connection) const;

    // A courier fixed before the database is asked; an empty name is looked up in "top_logistics_company".
    void AddFixed(const QString &tid, const QString &code, const QString &name, const QString &reason);
    // The coverage tables decide, by the order's area code.
    void AddByDatabase(const QString &tid, const TLogisticsCompanyJudgeSettings &settings, const QString &areaCode,
                       bool rural);

private:
    struct TStep {
        QString Tid;
        bool Fixed = true;
        QString Code;
        QString Name;
        QString Reason;
        TLogisticsCompanyJudgeSettings Settings;
        QString AreaCode;
        bool Rural = false;
    };
    static TCompanyJudgeResult RunFixed(TDbConnection &connection, const TStep &step);
    static TCompanyJudgeResult RunByDatabase(TDbConnection &connection, const TStep &step);
    static void WriteCompany(TDbConnection &connection, const TCompanyJudgeResult &result);

    std::vector<TStep> FSteps;
};

struct TLogisticsCompanyJudgement {
    TLogisticsCompanyJudgeSettings Settings;

    // The seven switches of section "DoTopCompanyJudge" (every default false): from the given settings
    // file, or from "setup.ini".
    void LoadSettings(const TIniFile &ini);
    void LoadSettings();

    // Adds the order's step to the batch; false when no rule applies to the order (nothing added).
    static bool Append(const TLogisticsCompanyJudgeSettings &settings, TCompanyJudgeBatch &batch,
                       const IOrderItemPtr &order);
    bool Append(TCompanyJudgeBatch &batch, const IOrderItemPtr &order) const { return Append(Settings, batch, order); }

    // Whether the address counts as rural (乡, 镇, 旗, 村, 庄 or 屯 in it).
    static bool IsRuralAddress(const QString &address);
};
