// company_judge_api.h — the download console's courier auto-assignment: for one order it walks the
// evidence from the strongest (the marketplace's own courier choice) to the weakest (the seller's default
// courier), and the first piece that decides writes the courier's code and name, the reason and the
// order's area id into top_trade. The rules are the seller's courier templates, the area rules of
// top_area and the couriers' coverage remarks in top_logistics_partner; the seven switches come from
// setup.ini [DoTopCompanyJudge], read as they stand at each call. The batch recognition window decides
// by the background tasks' script instead (tasks/logistics_company_judgement), as the poller does.
#pragma once

#include "data/couriers/area_api.h"
#include "data/couriers/logistics_partner_api.h"
#include "orders/pipeline/download/download_console.h"
#include "tasks/logistics_company_judgement.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TAqApi;
class TDbConnection;
class TDoExceptionTidApi;
class TIniFile;

// One order as the assignment reads it (the columns of top_trade the caller passes).
struct TCompanyJudgeOrder {
    qint64 TradeId = 0;
    QString ShippingType;  // top_shipping_type
    QString Type;          // top_type
    QString ShopKind;
    QString Address;       // top_plain_recv_addr
    QString District;
    QString City;
    QString State;
    QString BuyerMessage;
    QString SellerMemo;
};

// What one decision wrote, and which step of the evidence list took it (1 no template … 11 nothing).
struct TCompanyJudgeDecision {
    int Step = 0;
    QString TargetId;
    QString Code;
    QString Name;
    QString Reason;
    QString Result;  // "how,courier" (one text without a comma when there is no template)
};

// One courier template as the assignment reads it, in precedence order.
struct TCompanyJudgeTemplate {
    QString Code;
    QString Name;
    QString ShortName;
    bool Enabled = false;
    QString JudgeMode;
};

class TCompanyJudgeApi : public ICourierAssigner {
public:
    static inline const QString Section = QStringLiteral("DoTopCompanyJudge");

    // connection nullptr: the data module's main connection; ini nullptr: the data folder's setup.ini.
    explicit TCompanyJudgeApi(TDbConnection *connection = nullptr, TIniFile *ini = nullptr);
    ~TCompanyJudgeApi() override;
    TCompanyJudgeApi(const TCompanyJudgeApi &) = delete;
    TCompanyJudgeApi &operator=(const TCompanyJudgeApi &) = delete;

    // Decides and stores the courier of the order with this top_trade_id; answers the result text.
    QString UpdateTradeCompanyCodeNameTargetId(qint64 tradeId, const QString &shippingType, const QString &orderType,
                                               const QString &shopKind, const QString &address,
                                               const QString &county, const QString &city,
                                               const QString &province, const QString &buyerMessage,
                                               const QString &sellerMemo);
    TCompanyJudgeDecision Judge(const TCompanyJudgeOrder &order);
    // The console's courier recognition hands each order here.
    QString Assign(const TCourierCandidate &order) override;

    // One UPDATE of the order's area id and courier.
    int MarkTargetIdCompanyCodeNameReasonByTradeId(qint64 tradeId, const QString &targetId, const QString &code,
                                                   const QString &name, const QString &reason);

    // The precise test and the guaranteed-delivery test on a courier's coverage remarks.
    static bool JingQueMode(const QString &delivery, const QString &nonDelivery);
    static bool BaoPiaoMode(const QString &delivery, const QString &nonDelivery, const QString &address);
    // 乡, 镇, 村 or 庄 in the detail address.
    static bool ContainsRuralWord(const QString &address);
    static const QStringList &FullCoverageWords();

    // The console's recognition: the orders decided in slices of 200, each slice one transaction whose
    // marks reach the keyword index at its end; report hears each order's answer once its slice is stored.
    int AssignAll(const std::vector<TCourierCandidate> &orders, const TAssignReport &report) override;

private:
    struct TStatements;
    struct TRunCache;
    TLogisticsCompanyJudgeSettings Switches();
    std::vector<TCompanyJudgeTemplate> Templates();
    TAreaCourierRule AreaRule(const QString &targetId);
    TCoverageRemarks Coverage(const QString &targetId, const QString &code);
    // Fills the run's orders of the slice [from, to) and the designated couriers of their groups.
    void ReadSlice(const std::vector<TCourierCandidate> &orders, int from, int to);
    void ReadDesignated(const std::vector<qint64> &groups);
    void StoreMarks();
    // 乡镇村 in the detail address, or the order's township a town or township (by its code where known).
    bool Rural(const TCompanyJudgeOrder &order, const QString &town);

    TDbConnection *FConnection;
    TIniFile *FIni;
    std::unique_ptr<TIniFile> FOwnIni;
    // The switches stay as read while the file is unchanged (by time and size).
    TLogisticsCompanyJudgeSettings FSwitches;
    QDateTime FIniTime;
    qint64 FIniSize = -1;
    bool FSwitchesRead = false;
    TAreaApi FAreas;
    TLogisticsPartnerApi FPartners;
    std::unique_ptr<TDoExceptionTidApi> FAudit;
    std::unique_ptr<TStatements> FSql;
    // While a run assigns a slice of orders: what the slice's orders share, read once for the slice.
    std::unique_ptr<TRunCache> FRun;
};

// The console's end step assigns couriers through this assignment object, which the caller keeps as long
// as the console.
std::unique_ptr<TCompanyJudgeApi> InstallCourierAssignment(TDownloadConsole &console);
