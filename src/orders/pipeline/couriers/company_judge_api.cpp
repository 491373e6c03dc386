/*
 * Picks a courier for an order by trying pieces of evidence in a fixed sequence and stopping at
 * the first that decides. Judge holds that sequence; Assign and UpdateTradeCompanyCodeNameTargetId
 * reach it with other argument shapes. AssignAll cuts a list into transactions, and for each slice
 * creates FRun, has ReadSlice and ReadDesignated fill it, judges the orders and lets StoreMarks
 * write the queued decisions. Whether FRun is set is what switches the helpers between cached and
 * direct reads, and Judge between queueing a decision and writing it at once.
 */
#include "orders/pipeline/couriers/company_judge_api.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/query/planner_statistics.h"
#include "data/trades/trade_search_index.h"
#include "orders/pipeline/audit/do_exception_tid_api.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/courier_coverage.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

// Bound as type_id in both look-ups of the designated courier, the single order's and the slice's;
// the two must use the same value or an order could be decided differently alone and in a run.
constexpr int JudgeDesignatedAttr = 14;
// 450 orders make slices of 200, 200 and 50. The size also sets how many parameters one statement
// binds: ReadSlice binds one per order, StoreMarks five per mark, so a full slice reaches 1000.
// Check the database's parameter limit before raising it.
constexpr int JudgeOrdersPerTransaction = 200;

const QStringList &JudgeRuralWords()
{
    static const QStringList words{QStringLiteral("乡"), QStringLiteral("镇"), QStringLiteral("村"), QStringLiteral("庄")};
    return words;
}

// These codes mark a template as the EMS one in Judge; the match is exact, so a longer code that
// merely contains EMS does not count.
bool JudgeIsEmsCode(const QString &code)
{
    return code == QStringLiteral("EMS") || code == QStringLiteral("EYB") || code == QStringLiteral("GDEMS");
}

bool JudgeMentionsEms(const QString &text)
{
    // The search is case-sensitive, which is why both spellings of the E邮宝 form are listed.
    return text.contains(QStringLiteral("ems")) || text.contains(QStringLiteral("E邮宝")) ||
           text.contains(QStringLiteral("e邮宝"));
}

// The guaranteed-delivery test once the rural question is answered.
bool JudgeBaoPiao(const QString &delivery, bool rural)
{
    // Tested first so that a remark saying there is no outlet refuses the courier even for a town
    // address.
    if (delivery == CourierCoverage::NoOutlet)
        return false;
    // A full-coverage phrase settles it for rural orders too; only a remark without one makes the
    // answer depend on the rural flag.
    if (CourierCoverage::ContainsAny(delivery, TCompanyJudgeApi::FullCoverageWords()))
        return true;
    return !rural;
}

} // namespace

// The statements of one assignment object, prepared once and run again for every order.
struct TCompanyJudgeApi::TStatements {
    // The statements keep to the connection given here, so the object must not outlive it. Each
    // one is bound, opened and closed again per use.
    explicit TStatements(TDbConnection &db)
        : Templates(db), Order(db), Designated(db), Mark(db)
    {
        Templates.SetSql(QStringLiteral("SELECT top_company_code,top_company_name,top_company_short_name,"
                                        "top_company_enabled,top_judge_mode FROM top_logistics_company "
                                        "ORDER BY top_company_precedence,top_logistics_company_id"));
        Order.SetSql(QStringLiteral("SELECT top_xuhao,top_receiver_town FROM top_trade WHERE top_trade_id = :id"));
        // The designated courier of any order of the group applies to each of its orders. The group's orders
        // are read first (CROSS JOIN keeps that order on SQLite, whose planner would otherwise walk every
        // attribute row of top_trade for each order).
        Designated.SetSql(QStringLiteral("SELECT DISTINCT t.top_shop_kind,a.val FROM top_trade t CROSS JOIN top_attrs a "
                                         "WHERE t.top_xuhao = :xuhao AND a.src_table = 'top_trade' AND "
                                         "a.src_key = t.top_tid AND a.type_id = :type ORDER BY t.top_shop_kind,a.val"));
        // An order printed meanwhile (on another PC, say) keeps the courier its waybill was printed for.
        Mark.SetSql(QStringLiteral("UPDATE top_trade SET top_target_id = :target,top_company_code = :code,"
                                   "top_company_name = :name,top_company_reason = :reason WHERE top_trade_id = :id "
                                   "AND top_print_logistics_status = 0"));
    }
    TAqApi Templates;
    TAqApi Order;
    TAqApi Designated;
    TAqApi Mark;
};

// What the orders of one slice of a run share, read once for the slice instead of once an order: the
// templates, the orders' groups and townships (read with the orders), each group's designated courier, each
// area's rule and each area's coverage of a courier. A slice is one transaction, so what another PC changes
// meanwhile is seen from the next slice on.
struct TCompanyJudgeApi::TRunCache {
    // The optional tells "not read yet" from "read and empty", so an empty template table is
    // queried once per slice and not once per order.
    std::optional<std::vector<TCompanyJudgeTemplate>> Templates;
    std::unordered_map<qint64, std::pair<qint64, QString>> Orders;       // trade id → group, township
    std::unordered_map<qint64, std::pair<QString, QString>> Designated;  // group → shop kind, courier code
    QHash<QString, TAreaCourierRule> Rules;                              // by area id
    QHash<QString, TCoverageRemarks> Remarks;                            // by area id and courier code
    // Set by the slice's first call to Switches, which still checks the file; later calls in the
    // slice then skip the check.
    bool SwitchesSeen = false;
    // The slice's decisions, stored together at its end (no decision reads another's mark).
    struct TMark {
        // Holds what the single UPDATE would bind, because by the time StoreMarks runs the order
        // and its decision are out of reach.
        qint64 tradeId;
        QString targetId, code, name, reason;
    };
    std::vector<TMark> Marks;
};

// A settings object passed in stays the caller's and must outlive this one. Without one, FOwnIni
// owns the fallback and FIni merely points at it, so the rest of the class reads through FIni in
// both cases.
TCompanyJudgeApi::TCompanyJudgeApi(TDbConnection *connection, TIniFile *ini)
    : FConnection(connection), FIni(ini), FAreas(connection), FPartners(connection),
      FAudit(std::make_unique<TDoExceptionTidApi>(connection))
{
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
}

// Defined here and not in the header because the unique_ptr members need the full definitions of
// TStatements, TRunCache and TDoExceptionTidApi to delete them.
TCompanyJudgeApi::~TCompanyJudgeApi() = default;

const QStringList &TCompanyJudgeApi::FullCoverageWords()
{
    static const QStringList words{
        QStringLiteral("全镜"), QStringLiteral("全境"), QStringLiteral("全部"), QStringLiteral("全区"),
        QStringLiteral("市区"), QStringLiteral("市内"), QStringLiteral("市里"), QStringLiteral("县城"),
        QStringLiteral("县区"), QStringLiteral("县内"), QStringLiteral("县里"), QStringLiteral("城区"),
        QStringLiteral("城内"), QStringLiteral("城里"), QStringLiteral("区内")};
    return words;
}

bool TCompanyJudgeApi::ContainsRuralWord(const QString &address)
{
    return CourierCoverage::ContainsAny(address, JudgeRuralWords());
}

// Stricter than the guaranteed-delivery test: without a full-coverage phrase the courier passes
// only if its non-delivery remark counts as "none". The address plays no part, so a rural order
// gets the same answer as a city one.
bool TCompanyJudgeApi::JingQueMode(const QString &delivery, const QString &nonDelivery)
{
    if (delivery == CourierCoverage::NoOutlet)
        return false;
    if (CourierCoverage::ContainsAny(delivery, FullCoverageWords()))
        return true;
    return CourierCoverage::IsNoneRemark(nonDelivery);
}

// Judges rural by the address text alone. Judge calls JudgeBaoPiao directly with the answer of
// Rural, which also weighs the township, so the two can differ for an order whose address has no
// rural word.
bool TCompanyJudgeApi::BaoPiaoMode(const QString &delivery, const QString &, const QString &address)
{
    return JudgeBaoPiao(delivery, ContainsRuralWord(address));
}

TLogisticsCompanyJudgeSettings TCompanyJudgeApi::Switches()
{
    // The switches are the file's as it stands: read again whenever it changed since the last read; within
    // a slice of a run, as they were at its first order.
    if (FRun && FSwitchesRead && FRun->SwitchesSeen)
        return FSwitches;
    if (FRun)
        FRun->SwitchesSeen = true;
    // A missing file is given an invalid time and size -1, so its appearing or vanishing counts as
    // a change like an edit does. While it stays missing, the settings loaded once are kept.
    const QFileInfo file(FIni->FileName());
    const QDateTime time = file.exists() ? file.lastModified() : QDateTime();
    const qint64 size = file.exists() ? file.size() : -1;
    if (!FSwitchesRead || time != FIniTime || size != FIniSize) {
        // Loading into a fresh judgement object starts from its defaults, so nothing from the
        // previous read lingers in FSwitches.
        TLogisticsCompanyJudgement judgement;
        judgement.LoadSettings(*FIni);
        FSwitches = judgement.Settings;
        FIniTime = time;
        FIniSize = size;
        FSwitchesRead = true;
    }
    return FSwitches;
}

// Returns disabled templates as well. A memo, an area rule or the EMS look-up may still pick one
// of those; steps 8 and 10 skip them themselves. The row order is the precedence that each loop in
// Judge relies on.
std::vector<TCompanyJudgeTemplate> TCompanyJudgeApi::Templates()
{
    if (FRun && FRun->Templates)
        return *FRun->Templates;
    std::vector<TCompanyJudgeTemplate> list;
    TAqApi &q = FSql->Templates;
    q.Open();
    // The braces fill TCompanyJudgeTemplate by position, so the column order of the SELECT and the
    // field order of the struct must change together.
    for (; !q.Eof(); q.Next())
        list.push_back({q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString(),
                        q.Data().Field(3).AsInteger() != 0, q.Data().Field(4).AsString()});
    q.Close();
    if (FRun)
        FRun->Templates = list;
    return list;
}

// In a run, whatever the area look-up answers is kept, including an answer that no rule was found,
// so orders of the same area cost one query per slice.
TAreaCourierRule TCompanyJudgeApi::AreaRule(const QString &targetId)
{
    if (!FRun)
        return FAreas.GetCourierRuleByTargetId(targetId);
    const auto found = FRun->Rules.constFind(targetId);
    if (found != FRun->Rules.constEnd())
        return *found;
    return *FRun->Rules.insert(targetId, FAreas.GetCourierRuleByTargetId(targetId));
}

TCoverageRemarks TCompanyJudgeApi::Coverage(const QString &targetId, const QString &code)
{
    if (!FRun)
        return FPartners.GetRemarksByTargetIdCompanyCode(targetId, code);
    // The separator keeps the two parts apart: without it, area "12" with code "3" and area "1"
    // with code "23" would both become "123" and share remarks.
    const QString key = targetId + u'\n' + code;
    const auto found = FRun->Remarks.constFind(key);
    if (found != FRun->Remarks.constEnd())
        return *found;
    return *FRun->Remarks.insert(key, FPartners.GetRemarksByTargetIdCompanyCode(targetId, code));
}

// Fills FRun->Designated, so a run must be active. A group with no designated courier gets no
// entry, and Judge reads that absence as "none" without asking the database again.
void TCompanyJudgeApi::ReadDesignated(const std::vector<qint64> &groups)
{
    // The designated courier of each group of the slice in one statement; per group the first of its
    // shop kinds and codes in order, as the single order's look-up takes it.
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TDbParams params;
    QStringList marks;
    for (const qint64 group : groups) {
        // The name takes the list's size before the append, giving :g0, :g1 and so on, in step
        // with the parameters.
        const QString name = QStringLiteral(":g%1").arg(marks.size());
        marks << name;
        params.append({name, group});
    }
    // An empty list would produce "IN ()", which not every database accepts.
    if (marks.isEmpty())
        return;
    params.append({QStringLiteral(":type"), JudgeDesignatedAttr});
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT DISTINCT t.top_xuhao,t.top_shop_kind,a.val FROM top_trade t CROSS JOIN top_attrs a "
                            "WHERE t.top_xuhao IN (") +
             marks.join(u',') +
             QStringLiteral(") AND a.src_table = 'top_trade' AND a.src_key = t.top_tid AND a.type_id = :type "
                            "ORDER BY t.top_xuhao,t.top_shop_kind,a.val"));
    q.Bind(params).Open();
    for (; !q.Eof(); q.Next())
        FRun->Designated.try_emplace(q.Data().Field(0).AsInt64(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString());
    q.Close();
}

int TCompanyJudgeApi::MarkTargetIdCompanyCodeNameReasonByTradeId(qint64 tradeId, const QString &targetId,
                                                                 const QString &code, const QString &name,
                                                                 const QString &reason)
{
    // This method can be called before any Judge, so it prepares the statements as well; whichever
    // call comes first fixes the connection they use from then on.
    if (!FSql)
        FSql = std::make_unique<TStatements>(FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection());
    return FSql->Mark.Bind(":target", targetId)
        .Bind(":code", code)
        .Bind(":name", name)
        .Bind(":reason", reason)
        .Bind(":id", tradeId)
        .ExecSql();
}

QString TCompanyJudgeApi::UpdateTradeCompanyCodeNameTargetId(qint64 tradeId, const QString &shippingType,
                                                             const QString &orderType, const QString &shopKind,
                                                             const QString &address, const QString &county,
                                                             const QString &city, const QString &province,
                                                             const QString &buyerMessage, const QString &sellerMemo)
{
    // The order is built by position from mostly QString values, so swapping two of them compiles
    // without complaint. County goes to District and province to State.
    return Judge({tradeId, shippingType, orderType, shopKind, address, county, city, province, buyerMessage, sellerMemo})
        .Result;
}

QString TCompanyJudgeApi::Assign(const TCourierCandidate &order)
{
    // The candidate's id is text here; toLongLong turns text that is no number into 0.
    return UpdateTradeCompanyCodeNameTargetId(order.TradeId.toLongLong(), order.ShippingType, order.Type,
                                              order.ShopKind, order.Address, order.District, order.City,
                                              order.State, order.BuyerMessage, order.SellerMemo);
}

// Steps are numbered 1 to 11 and each returns as soon as it decides, so moving a block changes
// which evidence wins. Whatever the outcome, set is called once per order, which gives one mark
// per order.
TCompanyJudgeDecision TCompanyJudgeApi::Judge(const TCompanyJudgeOrder &order)
{
    if (!FSql)
        FSql = std::make_unique<TStatements>(FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection());
    const TLogisticsCompanyJudgeSettings switches = Switches();
    TCompanyJudgeDecision d;
    // Worked out before any step because the area id is stored with the decision even when the
    // courier came from elsewhere.
    d.TargetId = TAreaApi::GetTargetIdByStateCityDistrict(order.State, order.City, order.District);
    auto set = [&](int step, const QString &code, const QString &name, const QString &reason, const QString &result) {
        d.Step = step;
        d.Code = code;
        d.Name = name;
        d.Reason = reason;
        d.Result = result;
        // In a run the mark only joins the queue, and top_trade still holds the old courier until
        // StoreMarks. Outside a run the UPDATE happens right here.
        if (FRun)
            FRun->Marks.push_back({order.TradeId, d.TargetId, code, name, reason});
        else
            MarkTargetIdCompanyCodeNameReasonByTradeId(order.TradeId, d.TargetId, code, name, reason);
        return d;
    };

    const std::vector<TCompanyJudgeTemplate> templates = Templates();
    // Tests for no templates at all, enabled or not. The result text has no comma because there is
    // no courier to put behind one.
    if (templates.empty()) {
        const QString text = QStringLiteral("错误核查,没有快递单模板");
        return set(1, QString(), QString(), text, text);
    }
    // Code and name are fixed texts, so this step works without a matching template and comes
    // before the marketplace's designated courier.
    if (order.ShopKind == QStringLiteral("Jop") && order.Type == QStringLiteral("cod")) {
        const QString text = QStringLiteral("订单类型中提取,京东快递");
        return set(2, QStringLiteral("JopCodHot"), QStringLiteral("京东快递"), text, text);
    }

    // The group and township of the order.
    bool known = false;
    qint64 group = 0;
    QString town;
    // Outside a run this is an empty iterator that must not be compared or read; that is why each
    // later test asks for FRun first.
    const auto ran = FRun ? FRun->Orders.find(order.TradeId) : decltype(FRun->Orders)::iterator();
    if (FRun && ran != FRun->Orders.end()) {
        known = true;
        group = ran->second.first;
        town = ran->second.second;
    } else {
        TAqApi &row = FSql->Order;
        // Reached for a single order, and in a run for an order that ReadSlice did not find. An
        // order still not found skips the designated courier and has no township, but goes on
        // through the remaining steps.
        row.Bind(":id", order.TradeId).Open();
        known = !row.Eof();
        group = known ? row.Data().Field(0).AsInt64() : 0;
        town = known ? row.Data().Field(1).AsString() : QString();
        row.Close();
    }

    if (known) {
        bool designated = false;
        QString kind, code;
        if (FRun && ran != FRun->Orders.end()) {
            const auto found = FRun->Designated.find(group);
            designated = found != FRun->Designated.end();
            if (designated)
                std::tie(kind, code) = found->second;
        } else {
            TAqApi &q = FSql->Designated;
            // Takes only the first row of the ordered result, the same choice ReadDesignated makes
            // for a slice.
            q.Bind(":xuhao", group).Bind(":type", JudgeDesignatedAttr).Open();
            designated = !q.Eof();
            kind = designated ? q.Data().Field(0).AsString() : QString();
            code = designated ? q.Data().Field(1).AsString() : QString();
            q.Close();
        }
        if (designated) {
            QString name;
            QString courierCode = code;
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
            // The shop kind has no platform service, so nothing can translate the code: the raw
            // code is stored with a placeholder name and the order is still decided here.
            if (!platform) {
                name = QStringLiteral("<未支持的平台>");
            } else {
                const ILogisticsServicePtr couriers = platform->GetLogisticsService();
                // A platform without a logistics service and a code its service does not know end
                // the same way, with a null courier.
                const ILogisticsCompanyPtr courier = couriers ? couriers->Find(code) : nullptr;
                if (courier) {
                    name = courier->GetFullName();
                    courierCode = courier->GetCode();
                } else {
                    name = CourierCoverage::UnsupportedCourierName(code);
                    // Written immediately and not queued with the marks. The raw code stays in
                    // courierCode, so the order keeps what the marketplace asked for while being
                    // flagged.
                    FAudit->MarkExceptionStatusMemoByTradeId(1, CourierCoverage::UnsupportedCourierMemo(code),
                                                             order.TradeId);
                }
            }
            return set(3, courierCode, name, QStringLiteral("指定物流,") + name, QStringLiteral("约定物流,") + name);
        }
    }

    // Used when no template carries an EMS code. Otherwise the first such template by precedence
    // replaces it, so an order whose text asks for EMS may be stored under EYB or GDEMS.
    TCompanyJudgeTemplate ems{QStringLiteral("EMS"), QStringLiteral("EMS"), QString(), false, QString()};
    for (const TCompanyJudgeTemplate &t : templates)
        if (JudgeIsEmsCode(t.Code)) {
            ems = t;
            break;
        }
    // Steps 4 and 5: the first template is tried before the EMS words, the EMS words before the others.
    auto byText = [&](int step, const QString &text, const QString &how) -> bool {
        for (const TCompanyJudgeTemplate &t : templates) {
            // The empty check matters because contains is true for an empty string: a template
            // without a short name would match any text.
            if (!t.ShortName.isEmpty() && text.contains(t.ShortName)) {
                set(step, t.Code, t.Name, how + t.Name, how + t.Name);
                return true;
            }
            // With templates A then B, a text naming both B and "ems" gives EMS: A fails, then the
            // EMS words are tried before B. A text naming A and "ems" gives A.
            if (JudgeMentionsEms(text)) {
                set(step, ems.Code, ems.Name, how + QStringLiteral("EMS"), how + QStringLiteral("EMS"));
                return true;
            }
        }
        return false;
    };
    // byText has already stored the decision through set when it returns true, so d is complete
    // and is only handed back.
    if (switches.BySellerRemark && byText(4, order.SellerMemo, QStringLiteral("卖家备注中提取,")))
        return d;
    if (switches.ByBuyerRemark && byText(5, order.BuyerMessage, QStringLiteral("买家留言中提取,")))
        return d;

    // Other shipping types fall through to the area rules. The virtual and post codes are fixed
    // texts; ems goes through the template found above.
    if (switches.ByShippingType) {
        if (order.ShippingType == QStringLiteral("virtual"))
            return set(6, QStringLiteral("VIRTUAL"), QStringLiteral("虚拟发货"), QStringLiteral("买家拍时选择,虚拟发货"),
                       QStringLiteral("虚拟发货,虚拟发货"));
        if (order.ShippingType == QStringLiteral("post"))
            return set(6, QStringLiteral("POST"), QStringLiteral("中国邮政平邮"), QStringLiteral("买家拍时选择,中国邮政平邮"),
                       QStringLiteral("买家拍时选择,中国邮政平邮"));
        if (order.ShippingType == QStringLiteral("ems"))
            return set(6, ems.Code, ems.Name, QStringLiteral("买家拍时选择,EMS"), QStringLiteral("买家拍时选择,EMS"));
    }

    // Worked out once, as it may search the area tree, and shared by steps 7, 8 and 9.
    const bool rural = Rural(order, town);
    // Compares full names exactly and returns an empty code when no template has the name.
    auto codeOfName = [&](const QString &name) {
        for (const TCompanyJudgeTemplate &t : templates)
            if (t.Name == name)
                return t.Code;
        return QString();
    };
    // The rule serves steps 7 and 9, so the look-up is spared when both switches are off.
    const TAreaCourierRule area = switches.ByArea || switches.ByVillage ? AreaRule(d.TargetId) : TAreaCourierRule();
    if (switches.ByArea && area.Found && !area.CompanyNames.isEmpty()) {
        // Names typed with a full-width comma are two couriers as well.
        static const QRegularExpression commas(QStringLiteral("[,，]"));
        // The couriers are tried in the order they were typed, and empty parts are dropped: "A，,B"
        // gives A, then B.
        for (const QString &name : area.CompanyNames.split(commas,
                                                          Qt::SkipEmptyParts)) {
            const QString code = codeOfName(name);
            // The fixed mode asks for no coverage, so the first name always decides and later ones
            // are not reached. Its code may be empty if no template bears that name.
            if (area.JudgeMode == QStringLiteral("GuDing"))
                return set(7, code, name, name + QStringLiteral("_省市区默认快递"),
                           QStringLiteral("省市区默认快递(固定模式),") + name);
            const TCoverageRemarks remarks = Coverage(d.TargetId, code);
            // Without remarks for this area the courier cannot be tested, so the next name gets
            // its turn. If no name passes, step 8 follows.
            if (!remarks.Found)
                continue;
            // An empty mode means guaranteed delivery. A mode that is none of the three known
            // words accepts no courier, so such a rule decides nothing in this step.
            if (area.JudgeMode == QStringLiteral("JingQue")) {
                if (JingQueMode(remarks.Cover, remarks.Uncover))
                    return set(7, code, name, name + QStringLiteral("_省市区默认快递深度识别(精确模式)"),
                               QStringLiteral("省市区默认快递(精确模式),") + name);
            } else if (area.JudgeMode.isEmpty() || area.JudgeMode == QStringLiteral("BaoPiao")) {
                if (JudgeBaoPiao(remarks.Cover, rural))
                    return set(7, code, name, name + QStringLiteral("_省市区默认快递深度识别(包票模式)"),
                               QStringLiteral("省市区默认快递(包票模式),") + name);
            }
        }
    }

    if (switches.ByCompany) {
        // Uses the same two tests as step 7, but each template brings its own mode and there is no
        // fixed one. The first enabled template whose coverage passes wins.
        for (const TCompanyJudgeTemplate &t : templates) {
            if (!t.Enabled)
                continue;
            const TCoverageRemarks remarks = Coverage(d.TargetId, t.Code);
            if (!remarks.Found)
                continue;
            if (t.JudgeMode == QStringLiteral("JingQue")) {
                if (JingQueMode(remarks.Cover, remarks.Uncover))
                    return set(8, t.Code, t.Name,
                               t.Name + QStringLiteral("_软件地址库(精确模式)派送范围里含全境/全区/市区等关键词,或不派送范围为空"),
                               QStringLiteral("软件地址库自动识别(精确模式),") + t.Name);
            } else if (t.JudgeMode.isEmpty() || t.JudgeMode == QStringLiteral("BaoPiao")) {
                if (JudgeBaoPiao(remarks.Cover, rural))
                    return set(8, t.Code, t.Name,
                               t.Name + QStringLiteral("_软件地址库(包票模式)派送范围里含全境/全区/市区等关键词,或非乡镇村订单"),
                               QStringLiteral("软件地址库自动识别(包票模式),") + t.Name);
            }
        }
    }

    // Needs a rule row for the area even if that row names no rural courier. A name of spaces only
    // is trimmed to nothing, and the order is then stored under the TownShip placeholder.
    if (switches.ByVillage && rural && area.Found) {
        const QString name = area.RuralCompany.trimmed();
        if (!name.isEmpty())
            return set(9, codeOfName(name), name, QStringLiteral("乡镇村订单_指定快递"),
                       QStringLiteral("乡镇村订单_指定快递,") + name);
        return set(9, QStringLiteral("TownShip"), QStringLiteral("乡镇村订单"), QStringLiteral("地址含乡镇村庄关键词"),
                   QStringLiteral("地址含乡镇村庄关键词,乡镇村庄"));
    }

    // Ignores coverage: the first enabled template by precedence takes whatever is left.
    if (switches.ByDefault) {
        for (const TCompanyJudgeTemplate &t : templates)
            if (t.Enabled)
                return set(10, t.Code, t.Name, t.Name + QStringLiteral("_默认优先快递"),
                           QStringLiteral("默认优先快递,") + t.Name);
    }
    // Storing the empty code and name is deliberate work, not a skip: an unprinted order loses a
    // courier from an earlier pass and carries this reason instead.
    return set(11, QString(), QString(), QStringLiteral("无法识别_请手工核查"), QStringLiteral("无法识别,无法识别"));
}

bool TCompanyJudgeApi::Rural(const TCompanyJudgeOrder &order, const QString &town)
{
    // The address text is asked first, so a rural word there wins whatever the township's code
    // says.
    if (ContainsRuralWord(order.Address))
        return true;
    if (town.isEmpty())
        return false;
    // The order's township: by its code where the area tree knows it, else by its name.
    const TAreaItemPtr root = TAreaItem::Root();
    const IAreaItemPtr found = root ? root->ByTownship(order.State, order.City, order.District, town, false) : nullptr;
    // Once a nine-character township code is found, its answer is final: a township whose name
    // contains 镇 is not rural if its code says otherwise. The name decides only when no such code
    // is found.
    if (found && found->GetLevel() == ailTownship && found->GetCode().size() == 9)
        return CourierCoverage::IsRuralTownshipCode(found->GetCode());
    return ContainsRuralWord(town);
}

void TCompanyJudgeApi::ReadSlice(const std::vector<TCourierCandidate> &orders, int from, int to)
{
    // The slice's groups and townships in one statement, then the groups' designated couriers in one.
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TDbParams params;
    QStringList marks;
    for (int i = from; i < to; ++i) {
        // Numbered from the slice's start, so the slice beginning at 200 again binds :i0, :i1 and
        // onwards.
        const QString name = QStringLiteral(":i%1").arg(i - from);
        marks << name;
        params.append({name, orders[size_t(i)].TradeId.toLongLong()});
    }
    if (marks.isEmpty())
        return;
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_trade_id,top_xuhao,top_receiver_town FROM top_trade WHERE top_trade_id IN (") +
             marks.join(u',') + u')');
    q.Bind(params).Open();
    std::vector<qint64> groups;
    for (; !q.Eof(); q.Next()) {
        const qint64 group = q.Data().Field(1).AsInt64();
        // An id the query does not return gets no entry, and Judge then looks that order up by
        // itself.
        FRun->Orders.try_emplace(q.Data().Field(0).AsInt64(), group, q.Data().Field(2).AsString());
        groups.push_back(group);
    }
    q.Close();
    // unique removes only neighbours that are equal, so the sort has to come first: 7, 3, 7
    // becomes 3, 7, 7 and then 3, 7. Each group is then bound once.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    ReadDesignated(groups);
}

void TCompanyJudgeApi::StoreMarks()
{
    // One statement for the slice; an order printed meanwhile keeps its courier, as with a single mark.
    if (FRun->Marks.empty())
        return;
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TDbParams params;
    QStringList rows;
    // An empty text is stored as empty, never as NULL.
    const auto text = [](const QString &value) { return QVariant(value.isNull() ? QStringLiteral("") : value); };
    for (const TRunCache::TMark &mark : FRun->Marks) {
        const QString n = QString::number(rows.size());
        // arg replaces each %1 with the same number, so the first row reads (CAST(:i0 AS
        // BIGINT),:t0,:c0,:n0,:r0). The cast gives the id column an integer type to compare with
        // top_trade_id.
        rows << QStringLiteral("(CAST(:i%1 AS BIGINT),:t%1,:c%1,:n%1,:r%1)").arg(n);
        params.append({QStringLiteral(":i") + n, mark.tradeId});
        params.append({QStringLiteral(":t") + n, text(mark.targetId)});
        params.append({QStringLiteral(":c") + n, text(mark.code)});
        params.append({QStringLiteral(":n") + n, text(mark.name)});
        params.append({QStringLiteral(":r") + n, text(mark.reason)});
    }
    TAqApi q(db);
    // column1 to column5 are the names a VALUES list gets by position, so the tuple order above
    // (id, area, code, name, reason) must match these assignments.
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_target_id = v.column2,top_company_code = v.column3,"
                            "top_company_name = v.column4,top_company_reason = v.column5 FROM (VALUES ") +
             rows.join(u',') +
             QStringLiteral(") AS v WHERE top_trade.top_trade_id = v.column1 AND top_trade.top_print_logistics_status = 0"));
    q.Bind(params).ExecSql();
    FRun->Marks.clear();
}

// Returns how many orders were handled, counted in whole slices. If report asks to stop at the
// tenth of 450 orders, the first slice is already stored, its other orders are still reported, and
// the answer is 200.
int TCompanyJudgeApi::AssignAll(const std::vector<TCourierCandidate> &orders, const TAssignReport &report)
{
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    // The courier's name is a word the seller searches by: a slice's marks go to the keyword index in one
    // go at the slice's end, not order by order.
    TSearchIndexPage indexPage(db);
    // The pass follows a download that may have just stored thousands of orders: planned by the counts of
    // the tables before it, a slice's look-up of its groups' designated couriers walked every order.
    if (!orders.empty())
        TPlannerStatistics::RefreshStale(db, {QStringLiteral("top_trade"), QStringLiteral("top_attrs")});
    const int count = int(orders.size());
    int done = 0;
    bool stopped = false;
    while (done < count && !stopped) {
        const int end = std::min(count, done + JudgeOrdersPerTransaction);
        std::vector<QString> results;
        // Reporting waits until Run has returned, so report does not hear of a courier whose slice
        // is still uncommitted.
        TDbTransaction::Run(db, [&] {
            // Clearing first keeps results aligned with the slice's orders should the body be run
            // again.
            results.clear();
            FRun = std::make_unique<TRunCache>();
            // The slice's cache ends with the slice, also when a statement of it raises.
            struct TEndRun {
                // Refers to FRun itself, so the reset returns the object to single-order
                // behaviour; a leftover cache would make a later Judge queue a mark that nobody
                // stores.
                std::unique_ptr<TRunCache> &run;
                ~TEndRun() { run.reset(); }
            } endRun{FRun};
            // Fifty slices of a pass waited fifty times for the server's disk; a slice lost to a crash is
            // decided again by the next pass.
            if (const QString lazy = db.Dialect().LazyCommitSql(); !lazy.isEmpty())
                TAqApi(db).SetSql(lazy).ExecSql();
            // Must come before the first Assign: it fills the cache from which Judge takes groups,
            // townships and designated couriers.
            ReadSlice(orders, done, end);
            indexPage.Open();
            for (int i = done; i < end; ++i)
                results.push_back(Assign(orders[size_t(i)]));
            // Has to run while FRun still exists and inside the transaction, and before indexPage
            // closes, since this UPDATE is where the courier names actually change.
            StoreMarks();
            indexPage.Close();
        });
        // Every order of a committed slice is told, also after a stop was asked for.
        for (int i = done; i < end; ++i)
            if (report && !report(orders[size_t(i)], results[size_t(i - done)]))
                stopped = true;
        done = end;
    }
    return done;
}

std::unique_ptr<TCompanyJudgeApi> InstallCourierAssignment(TDownloadConsole &console)
{
    auto assignment = std::make_unique<TCompanyJudgeApi>();
    // The console receives a bare pointer and the caller the ownership, so discarding the returned
    // object would leave the console pointing at a destroyed assigner.
    console.SetCourierAssigner(assignment.get());
    return assignment;
}
