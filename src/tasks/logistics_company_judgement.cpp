/*
 * Chooses a courier for an order and writes it to top_trade, in two stages. Append runs no SQL
 * itself: it takes a courier from sent lines, platform rules, remarks or the shipping type and
 * queues it as a fixed step, or else queues a step for the database rules. Run then works through
 * the queue in one transaction, completing missing names of fixed steps and trying area, company,
 * village and default rules for the others. In both stages the first rule that yields a courier
 * wins; the settings switch rules on or off but do not reorder them.
 */
#include "tasks/logistics_company_judgement.h"

#include "data/query/aq_api.h"
#include "platform/couriers/courier_coverage.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/ini_api.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"

#include <optional>

namespace {

const QString Section = QStringLiteral("DoTopCompanyJudge");
// The value of this attribute is used as a courier code, for both the Top and the Pdd platform.
constexpr int DesignatedLogisticsAttr = 14;
constexpr int PddSfFreeShippingAttr = 201;

const QStringList &CoverageKeywords()
{
    // Matched as parts of the remark, so a longer phrase around one of these words still counts as
    // coverage.
    static const QStringList keywords{
        QStringLiteral("全境"), QStringLiteral("全区"), QStringLiteral("市区"), QStringLiteral("市内"),
        QStringLiteral("市里"), QStringLiteral("县城"), QStringLiteral("县区"), QStringLiteral("县内"),
        QStringLiteral("县里"), QStringLiteral("城区"), QStringLiteral("城内"), QStringLiteral("城里"),
        QStringLiteral("区内")};
    return keywords;
}

bool CoversByRemark(const QString &coverRemark)
{
    return CourierCoverage::ContainsAny(coverRemark, CoverageKeywords());
}

// Fixed mode wins over precise mode, which wins over the rest.
int ModeRank(const QString &mode)
{
    // Only the first letter counts, in either case: "GuDing" gives 0, "JingQue" 1, anything else
    // 2. An empty mode yields a null character and so also ranks 2.
    const QChar first = mode.isEmpty() ? QChar() : mode.at(0).toUpper();
    return first == u'G' ? 0 : first == u'J' ? 1 : 2;
}

// Endings put after the courier's name to form the stored reason; each of the two coverage queries
// passes its own set.
struct TReasonTexts {
    QString Fixed;
    QString Precise;
    QString Guaranteed;
};

// The reason a coverage row gives for its courier; empty when the row does not count.
QString CoverageReason(const QString &name, const QString &mode, const QString &cover, const QString &uncover,
                       bool rural, bool withFixedMode, const TReasonTexts &texts)
{
    // A fixed courier is accepted without looking at its remarks. With withFixedMode off, such a
    // row is not precise either, so it is decided by the last rule of this function.
    if (withFixedMode && mode.compare(QStringLiteral("GuDing"), Qt::CaseInsensitive) == 0)
        return name + texts.Fixed;
    if (mode.compare(QStringLiteral("JingQue"), Qt::CaseInsensitive) == 0) {
        // Has to come before the uncover check, which would otherwise accept a courier without an
        // outlet whose uncover remark says there are no exceptions.
        if (cover == CourierCoverage::NoOutlet)
            return QString();
        // Either condition is enough: nothing is listed as uncovered, or the cover remark names a
        // whole area.
        if (CourierCoverage::IsNoneRemark(uncover.trimmed()) || CoversByRemark(cover))
            return name + texts.Precise;
        // Ends here so that a rejected precise row cannot be accepted by the looser rule below,
        // which a rural address alone satisfies.
        return QString();
    }
    if (rural || CoversByRemark(cover))
        return name + texts.Guaranteed;
    return QString();
}

// One courier offered by a query row. An empty Reason means the row was rejected, and a lower Rank
// is preferred.
struct TCandidate {
    QString Code;
    QString Name;
    QString Reason;
    int Rank = 2;
};

// The first candidate of the best mode among those with a reason.
std::optional<TCandidate> BestCandidate(const std::vector<TCandidate> &candidates)
{
    std::optional<TCandidate> best;
    for (const TCandidate &candidate : candidates) {
        if (candidate.Reason.isEmpty())
            continue;
        // The strict comparison keeps the earlier of two equal ranks, so the ORDER BY of the query
        // settles ties. With ranks 2, 1, 1 the second candidate is returned.
        if (!best || candidate.Rank < best->Rank)
            best = candidate;
    }
    return best;
}

// Gives an empty code when the shop has no platform service; Append then matches none of its
// platform branches and goes on with the general rules.
QString ShopPlatformCode(const IShopItemPtr &shop)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform ? platform->GetCode() : QString();
}

// Shops without a logistics service of their own borrow the table of the "Top" platform. The
// result can still be null, so callers have to check it.
ILogisticsServicePtr CourierTable(const IShopItemPtr &shop)
{
    if (const ILogisticsServicePtr own = PlatformLogisticsService(shop))
        return own;
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    return taobao ? taobao->GetLogisticsService() : nullptr;
}

// The first courier of the table with a keyword the text contains.
ILogisticsCompanyPtr CourierByKeyword(const ILogisticsServicePtr &couriers, const QString &text)
{
    if (!couriers || text.isEmpty())
        return nullptr;
    // The order of the table decides, not the position in the text: if a remark names two
    // couriers, the one listed earlier in the table is taken. Empty keywords are skipped because
    // every text contains the empty string.
    for (int i = 0; i < couriers->GetCount(); ++i) {
        const ILogisticsCompanyPtr company = couriers->GetItems(i);
        for (const QString &keyword : company->GetKeywords())
            if (!keyword.isEmpty() && text.contains(keyword))
                return company;
    }
    return nullptr;
}

} // namespace

// The batch

void TCompanyJudgeBatch::AddFixed(const QString &tid, const QString &code, const QString &name, const QString &reason)
{
    // Name may be empty; RunFixed then looks it up by code. Fixed is not set here, so the step
    // relies on its default, while AddByDatabase clears it.
    TStep step;
    step.Tid = tid;
    step.Code = code;
    step.Name = name;
    step.Reason = reason;
    FSteps.push_back(std::move(step));
}

void TCompanyJudgeBatch::AddByDatabase(const QString &tid, const TLogisticsCompanyJudgeSettings &settings,
                                       const QString &areaCode, bool rural)
{
    TStep step;
    step.Tid = tid;
    step.Fixed = false;
    step.Settings = settings;
    step.AreaCode = areaCode;
    step.Rural = rural;
    FSteps.push_back(std::move(step));
}

std::vector<TCompanyJudgeResult> TCompanyJudgeBatch::Run(TDbConnection &connection) const
{
    std::vector<TCompanyJudgeResult> results;
    TDbTransaction::Run(connection, [&] {
        // Starting from an empty list keeps one result per step, in the order of adding, even if
        // the work is run more than once.
        results.clear();
        for (const TStep &step : FSteps)
            results.push_back(step.Fixed ? RunFixed(connection, step) : RunByDatabase(connection, step));
    });
    return results;
}

// Shared last step of both kinds of judgement. The returned results report what was judged, not
// whether the condition on the print status let the row be updated.
void TCompanyJudgeBatch::WriteCompany(TDbConnection &connection, const TCompanyJudgeResult &result)
{
    // A printed waybill keeps the courier it was printed for.
    TAqApi q(connection);
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = :code, top_company_name = :name, "
                            "top_company_reason = :reason WHERE top_tid = :tid AND top_print_logistics_status = 0"))
        .Bind(":code", result.CompanyCode)
        .Bind(":name", result.CompanyName)
        .Bind(":reason", result.Reason)
        .Bind(":tid", result.Tid)
        .ExecSql();
}

TCompanyJudgeResult TCompanyJudgeBatch::RunFixed(TDbConnection &connection, const TStep &step)
{
    TCompanyJudgeResult result{step.Tid, true, step.Code, step.Name, step.Reason};
    TAqApi q(connection);
    // Only a step queued without a name needs the query. If several rows carry the code, the
    // lowest id supplies the name; if none does, the name stays empty and the next block handles
    // it.
    if (result.CompanyName.isEmpty()) {
        q.SetSql(QStringLiteral("SELECT top_company_name FROM top_logistics_company WHERE ")
                 + connection.Dialect().TextEquals(QStringLiteral("top_company_code"), QStringLiteral(":code"))
                 + QStringLiteral(" ORDER BY top_logistics_company_id") + connection.Dialect().Limit(1))
            .Bind(":code", step.Code)
            .Open();
        if (!q.Eof())
            result.CompanyName = q.Data().Field(0).AsString();
        q.Close();
    }
    if (result.CompanyName.isEmpty()) {
        // A courier the database does not know marks the order for the seller to look at.
        result.CompanyName = CourierCoverage::UnsupportedCourierName(step.Code);
        // This update does not depend on the print status, unlike WriteCompany, which still runs
        // afterwards and stores the code with the substitute name.
        q.SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = :memo "
                                "WHERE top_tid = :tid"))
            .Bind(":memo", CourierCoverage::UnsupportedCourierMemo(step.Code))
            .Bind(":tid", step.Tid)
            .ExecSql();
    }
    WriteCompany(connection, result);
    return result;
}

TCompanyJudgeResult TCompanyJudgeBatch::RunByDatabase(TDbConnection &connection, const TStep &step)
{
    const TLogisticsCompanyJudgeSettings &settings = step.Settings;
    // The two coverage queries compare areas by the first six characters, so 330106005 is looked
    // up as 330106. The village rule below binds the full code instead.
    const QString area = step.AreaCode.left(6);
    std::optional<TCandidate> found;
    TAqApi q(connection);

    // Runs one coverage query and picks its best row. The SQL must return the column aliases read
    // here; company_names is needed only when checkNames is set, which is why the second query can
    // omit it.
    auto candidates = [&](const QString &sql, const TReasonTexts &texts, bool withFixedMode, bool checkNames) {
        q.SetSql(sql).Bind(":area", area).Open();
        std::vector<TCandidate> list;
        for (; !q.Eof(); q.Next()) {
            const QString name = q.FieldByName(QStringLiteral("company_name")).AsString();
            if (checkNames) {
                const QString defaults = q.FieldByName(QStringLiteral("company_names")).AsString();
                // The courier must be named in the area's list of defaults. The empty name is
                // refused explicitly, since contains would accept it for any list.
                if (name.isEmpty() || !defaults.contains(name, Qt::CaseInsensitive))
                    continue;
            }
            const QString mode = q.FieldByName(QStringLiteral("judge_mode")).AsString();
            // Rejected rows are listed too, with an empty reason; BestCandidate passes over them.
            list.push_back({q.FieldByName(QStringLiteral("company_code")).AsString(), name,
                            CoverageReason(name, mode, q.FieldByName(QStringLiteral("cover_remark")).AsString(),
                                           q.FieldByName(QStringLiteral("uncover_remark")).AsString(), step.Rural,
                                           withFixedMode, texts),
                            ModeRank(mode)});
        }
        q.Close();
        return BestCandidate(list);
    };

    if (settings.ByArea) {
        found = candidates(
            QStringLiteral("SELECT pn.top_company_code company_code, pn.top_company_name company_name, "
                           "pn.top_cover_remark cover_remark, pn.top_uncover_remark uncover_remark, "
                           "cp.top_judge_mode judge_mode, cp.top_company_names company_names "
                           "FROM top_area cp, top_logistics_partner pn WHERE pn.top_target_id = :area "
                           "AND pn.top_target_id = cp.top_target_id ORDER BY pn.top_logistics_partner_id"),
            {QStringLiteral("_省市区默认快递(固定模式)"), QStringLiteral("_省市区默认快递深度识别(精确模式)"),
             QStringLiteral("_省市区默认快递深度识别(包票模式)")},
            true, true);
    }
    // The coverage of the enabled couriers is asked only while the area's default couriers gave none.
    if (settings.ByCompany && !found) {
        // Fixed mode is honoured here only if the area rule is on as well. With it off, a "GuDing"
        // courier must qualify by a rural address or a cover remark and gets the third text, yet
        // it keeps rank 0 and still beats a "JingQue" courier.
        found = candidates(
            QStringLiteral("SELECT cp.top_company_code company_code, cp.top_company_name company_name, "
                           "pn.top_cover_remark cover_remark, pn.top_uncover_remark uncover_remark, "
                           "cp.top_judge_mode judge_mode FROM top_logistics_company cp, top_logistics_partner pn "
                           "WHERE cp.top_company_code = pn.top_company_code AND pn.top_target_id = :area "
                           "AND cp.top_company_enabled = 1 ORDER BY cp.top_logistics_company_id, "
                           "pn.top_logistics_partner_id"),
            {QStringLiteral("_软件地址库自动识别(固定模式)"), QStringLiteral("_软件地址库自动识别(精确模式)"),
             QStringLiteral("_软件地址库自动识别(包票模式)")},
            settings.ByArea, false);
    }
    // This block always sets found: without a rural courier for the area the order gets the
    // placeholder "TownShip". The default rule is therefore not reached for rural orders while
    // ByVillage is on.
    if (settings.ByVillage && step.Rural && !found) {
        q.SetSql(QStringLiteral("SELECT a.top_rural_company, cp.top_company_name FROM top_area a, top_logistics_company cp "
                                "WHERE a.top_rural_company = cp.top_company_code AND a.top_target_id = :area "
                                "ORDER BY a.top_area_id, cp.top_logistics_company_id")
                 + connection.Dialect().Limit(1))
            .Bind(":area", step.AreaCode)
            .Open();
        if (!q.Eof())
            found = TCandidate{q.Data().Field(0).AsString(), q.Data().Field(1).AsString(),
                               QStringLiteral("乡镇村订单_指定快递")};
        else
            found = TCandidate{QStringLiteral("TownShip"), QStringLiteral("乡镇村订单"),
                               QStringLiteral("地址含乡镇村庄关键词")};
        q.Close();
    }
    // Takes the enabled courier with the lowest id. With no enabled courier, found stays empty and
    // the order ends up with the text for manual checking.
    if (settings.ByDefault && !found) {
        q.SetSql(QStringLiteral("SELECT top_company_code, top_company_name FROM top_logistics_company "
                                "WHERE top_company_enabled = 1 ORDER BY top_logistics_company_id")
                 + connection.Dialect().Limit(1))
            .Open();
        if (!q.Eof()) {
            const QString name = q.Data().Field(1).AsString();
            found = TCandidate{q.Data().Field(0).AsString(), name, name + QStringLiteral("_默认优先快递")};
        }
        q.Close();
    }
    TCompanyJudgeResult result;
    result.Tid = step.Tid;
    // Set even when no rule matched; an empty CompanyCode is what tells that case apart.
    result.Judged = true;
    if (found) {
        result.CompanyCode = found->Code;
        result.CompanyName = found->Name;
        result.Reason = found->Reason;
    } else {
        // Code and name stay empty and are written that way, so a courier stored earlier on an
        // unprinted order is cleared.
        result.Reason = QStringLiteral("无法识别_请手工核查");
    }
    WriteCompany(connection, result);
    return result;
}

// The rules

void TLogisticsCompanyJudgement::LoadSettings(const TIniFile &ini)
{
    // Each switch defaults to false, so a key absent from the settings leaves its rule off.
    Settings.BySellerRemark = ini.ReadBool(Section, QStringLiteral("CompanyJudgeSellerMemoEnable"), false);
    Settings.ByBuyerRemark = ini.ReadBool(Section, QStringLiteral("CompanyJudgeBuyerMessageEnable"), false);
    Settings.ByShippingType = ini.ReadBool(Section, QStringLiteral("CompanyJudgeShippingTypeEnable"), false);
    Settings.ByArea = ini.ReadBool(Section, QStringLiteral("CompanyJudgeStateCityDistrictDefaultCompanyEnable"), false);
    Settings.ByCompany = ini.ReadBool(Section, QStringLiteral("CompanyJudgeSoftAutoEnable"), false);
    Settings.ByVillage = ini.ReadBool(Section, QStringLiteral("CompanyJudgeTownshipVillageAutonomousRegionEnable"), false);
    Settings.ByDefault = ini.ReadBool(Section, QStringLiteral("CompanyJudgeDefaultPriorityCompanyEnable"), false);
}

void TLogisticsCompanyJudgement::LoadSettings()
{
    const TIniApi ini;
    LoadSettings(ini);
}

bool TLogisticsCompanyJudgement::IsRuralAddress(const QString &address)
{
    // One of these characters anywhere in the address is enough: 中关村大街 counts as rural through 村.
    for (const QChar c : QStringView(u"乡镇旗村庄屯"))
        if (address.contains(c))
            return true;
    return false;
}

// Returns true when exactly one step was queued for the order and false when the batch was left
// untouched. The rules are tried from the most specific to the most general, and the first hit
// returns.
bool TLogisticsCompanyJudgement::Append(const TLogisticsCompanyJudgeSettings &settings, TCompanyJudgeBatch &batch,
                                        const IOrderItemPtr &order)
{
    if (!order)
        return false;
    const QString tid = order->GetSerialNo();
    const TOrderStatus status = order->GetStatus();
    // A partly sent order goes with the courier its sent part went with.
    if (status == osPartSent) {
        const IGoodsListPtr lines = order->GetGoodsList();
        // The first line that has a courier decides, even if later lines went with another one.
        for (int i = 0; lines && i < lines->GetCount(); ++i) {
            if (const ILogisticsCompanyPtr company = lines->GetItems(i)->GetCompany()) {
                batch.AddFixed(tid, company->GetCode(), company->GetFullName(),
                               QStringLiteral("从已发货部分信息中识别,") + company->GetFullName());
                return true;
            }
        }
        // No sent line names a courier; the order is left alone instead of being judged by the
        // rules below.
        return false;
    }
    if (status != osBeforePay && status != osAfterPay)
        return false;

    const IShopItemPtr shop = order->GetShop();
    const ILogisticsServicePtr couriers = CourierTable(shop);
    // Always returns true, so that "return fixed(...)" both queues the step and ends Append with
    // success.
    auto fixed = [&](const QString &code, const QString &name, const QString &reason) {
        batch.AddFixed(tid, code, name, reason);
        return true;
    };
    // A courier given by code only takes its name from the courier table when the table knows it.
    auto fixedByCode = [&](const QString &code, const QString &reason) {
        // For a code the table lacks, the name is left empty so that RunFixed can look it up in
        // the database or mark the order.
        const ILogisticsCompanyPtr known = couriers ? couriers->Find(code) : nullptr;
        return known ? fixed(known->GetCode(), known->GetFullName(), reason) : fixed(code, QString(), reason);
    };

    const QString platform = ShopPlatformCode(shop);
    const QString memo = order->GetSellerRemark();
    TItemAttrs &attrs = order->GetAttrs();
    // The platform rules do not depend on the settings and come before the switchable ones. Here
    // an amount to collect above zero forces JD.
    if (platform == QStringLiteral("Jop")) {
        if (order->GetCollectionAmount() > Currency())
            return fixed(QStringLiteral("JD"), QStringLiteral("京东快递"), QStringLiteral("订单类型中提取,京东快递"));
    } else if (platform == QStringLiteral("Top")) {
        for (int i = 0; i < attrs.Count(); ++i) {
            const TItemAttr attr = attrs.GetItems(i);
            if (attr.Attr && attr.Attr->GetTypeId() == DesignatedLogisticsAttr)
                return fixedByCode(attr.Value, QStringLiteral("约定物流"));
        }
    } else if (platform == QStringLiteral("Pdd")) {
        // The memo is checked before the attributes, so this surcharge note outranks a designated
        // courier.
        if (memo.contains(QStringLiteral("顺丰加价")))
            return fixed(QStringLiteral("SF"), QStringLiteral("顺丰快递"), QStringLiteral("拼多多顺丰加价"));
        for (int i = 0; i < attrs.Count(); ++i) {
            const TItemAttr attr = attrs.GetItems(i);
            if (!attr.Attr)
                continue;
            // Whichever of the two attributes comes first in the list wins. A free-shipping
            // attribute with a value other than "1" is passed over and the search continues.
            if (attr.Attr->GetTypeId() == PddSfFreeShippingAttr && attr.Value == QStringLiteral("1"))
                return fixed(QStringLiteral("SF"), QStringLiteral("顺丰快递"), QStringLiteral("拼多多顺丰包邮"));
            if (attr.Attr->GetTypeId() == DesignatedLogisticsAttr)
                return fixedByCode(attr.Value, QStringLiteral("约定物流"));
        }
    }

    if (settings.BySellerRemark) {
        if (const ILogisticsCompanyPtr company = CourierByKeyword(couriers, memo))
            return fixed(company->GetCode(), company->GetFullName(), QStringLiteral("卖家备注中提取"));
    }
    // The buyer's own message names a courier as often as the seller's memo does.
    if (settings.ByBuyerRemark) {
        if (const ILogisticsCompanyPtr company = CourierByKeyword(couriers, order->GetRemark()))
            return fixed(company->GetCode(), company->GetFullName(), QStringLiteral("买家留言中提取"));
    }
    if (settings.ByShippingType) {
        // Works without a courier table too: the internal code then serves as the courier code,
        // with the given fallback name.
        auto byInternal = [&](const QString &internalCode, const QString &fallbackName) {
            const ILogisticsCompanyPtr company = couriers ? couriers->ByInternalCode(internalCode) : nullptr;
            return company ? fixed(company->GetCode(), company->GetFullName(), QStringLiteral("买家拍时选择"))
                           : fixed(internalCode, fallbackName, QStringLiteral("买家拍时选择"));
        };
        switch (order->GetShipType()) {
        case TShipType::stPost: return byInternal(QStringLiteral("POSTB"), QStringLiteral("中国邮政"));
        case TShipType::stEMS: return byInternal(QStringLiteral("EMS"), QStringLiteral("中国邮政"));
        case TShipType::stVirtual: return fixed(QStringLiteral("VIRTUAL"), QStringLiteral("虚拟发货"), QStringLiteral("买家拍时选择"));
        // Other shipping types name no courier and leave the order to the database rules.
        default: break;
        }
    }
    // Without this check, an order with no database rule switched on would be queued anyway, and
    // RunByDatabase would overwrite its courier with an empty one.
    if (!settings.AnyDatabaseRule())
        return false;
    batch.AddByDatabase(tid, settings, order->GetAreaCode(), IsRuralAddress(order->GetAddress()));
    return true;
}
