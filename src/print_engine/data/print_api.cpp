/*
 * Decides what kind of print a template code stands for, checks and releases the user's selected
 * orders in the database, and keeps the state of the job being printed. Statements run on the
 * connection Conn resolves at each call, with caller-supplied values bound as parameters. Settings
 * and extra attributes are made at their first use and then kept. Group data lives in two slots:
 * one held between BeginGroup and EndGroup, and a scratch one replaced at each request the held
 * one does not answer. A reference to scratch data therefore lasts only until the next such
 * request.
 */
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_values.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/table_api.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/data/print_sort.h"
#include "report/report_engine.h"
#include "runtime/log.h"

#include <QSet>

using PrintValues::Text;

namespace {

// The position of a name is the numeric value of its enum entry: PrintTypeName indexes with it and
// FromName casts the index back. A new kind needs its name at the same position here and in
// ProviderNames.
const char *const PrintTypeNames[] = {"PuTongDan", "CaiNiaoOldHot", "CaiNiaoNewHot", "KuaiDiHot",  "JopHot",     "NoneHot",
                                      "JingDongRemin", "PddHot",    "Jdwl",          "DouyinHot", "KuaiShouHot"};
// In the order of TKdHotTypeEnum, for the same reason. "StoHot" is not among them, so that kind
// name from KdHotTable converts to none.
const char *const KdHotTypeNames[] = {"EmsHot", "YunDaHot", "TTKDEXHot", "YtoHot", "SfHot", "HtoHot", "UnKnownHot"};

// N is deduced from the array, so the search covers exactly its entries. The three outcomes
// differ: an empty name gives def, a known name its entry, an unknown name none even when def
// holds a value.
template <class E, size_t N>
std::optional<E> FromName(const char *const (&names)[N], const QString &name, std::optional<E> def)
{
    if (name.isEmpty())
        return def;
    for (size_t i = 0; i < N; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return E(i);
    return std::nullopt;
}

// The Provider value of a template row names its print kind; searched from the last entry, so "CaiNiao"
// names the newer Cainiao kind.
const char *const ProviderNames[] = {"Normal", "CaiNiao", "CaiNiao", "Company", "Jd",      "None",
                                     "JingDong", "Pdd",   "Jdwl",    "Dou",     "KuaiShou"};

// The courier thermal templates and the kind of each.
const QList<QPair<QString, QString>> &KdHotTable()
{
    // Built once, at the first call; later calls share the same list.
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> pairs;
        const QString text = QStringLiteral(
            "EmsHot=EmsHot,EybHot=EmsHot,EmsDaiShouHot=EmsHot,EmsShouFuHot=EmsHot,TTKDEXHot=TTKDEXHot,StoHot=StoHot,"
            "YunDaHot=YunDaHot,SfHotTwo=SfHot,SfHotTwoCluster=SfHot,SfHotThr=SfHot,SfHotThrCluster=SfHot, SfHotOld=SfHot,"
            "YtoHot=YtoHot,YtoHot18Cm=YtoHot,YtoHot22Cm=YtoHot");
        // Splitting at blanks as well as commas keeps the blank before "SfHotOld" out of its code;
        // SkipEmptyParts drops the empty piece between that comma and the blank.
        for (const QString &entry : text.split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts)) {
            // "SfHotTwo=SfHot" has its sign at 8: the left 8 characters are the code, the text
            // from 9 on is the kind.
            const qsizetype equals = entry.indexOf(u'=');
            pairs.append({entry.left(equals), entry.mid(equals + 1)});
        }
        return pairs;
    }();
    return table;
}

bool InList(const QString &code, const char *list)
{
    // Entries are compared whole, so "CnSTO1" does not match "CnSTO15". They are not trimmed: a
    // blank put into a list would become part of the code.
    for (const QString &entry : QString::fromLatin1(list).split(u','))
        if (entry.compare(code, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ":k0,:k1,…" for the values, appended to params.
QString Placeholders(const QString &prefix, const QStringList &values, TDbParams &params)
{
    // An empty list gives an empty text, which would leave "IN ()" in the statement, so callers
    // test for that first. The prefix must not produce a mark already in params, such as ":uid".
    QStringList marks;
    for (int i = 0; i < values.size(); ++i) {
        marks << QStringLiteral(":%1%2").arg(prefix).arg(i);
        params.append({marks.last(), Text(values[i])});
    }
    return marks.join(u',');
}

} // namespace

QString PrintTypeName(TPrintTypeEnum type)
{
    // No range check: type must be a declared value with an entry in the table.
    return QString::fromLatin1(PrintTypeNames[int(type)]);
}

std::optional<TPrintTypeEnum> PrintTypeFromName(const QString &name, std::optional<TPrintTypeEnum> def)
{
    return FromName<TPrintTypeEnum>(PrintTypeNames, name, def);
}

QString KdHotTypeName(TKdHotTypeEnum type)
{
    return QString::fromLatin1(KdHotTypeNames[int(type)]);
}

std::optional<TKdHotTypeEnum> KdHotTypeFromName(const QString &name, std::optional<TKdHotTypeEnum> def)
{
    return FromName<TKdHotTypeEnum>(KdHotTypeNames, name, def);
}

QList<qint64> TPrintList::Groups() const
{
    QList<qint64> groups;
    QSet<qint64> seen;
    // The set answers whether a group was met, the list keeps the order: rows 5, 3, 5, 8 give 5,
    // 3, 8.
    for (const qint64 group : Rows)
        if (!seen.contains(group)) {
            seen.insert(group);
            groups.append(group);
        }
    return groups;
}

TPrintSettings TPrintSettings::Read()
{
    // One reader serves three sections: the invoice sort has a section of its own, the five Sf
    // values come from SfHotPrint, the rest from PrintTopLogisticsCompany.
    const TIniApi ini;
    const QString print = QStringLiteral("PrintTopLogisticsCompany");
    const QString sf = QStringLiteral("SfHotPrint");
    TPrintSettings s;
    s.XuhaoOrderByField = ini.ReadString(print, QStringLiteral("PrintXuhaoOrderByField"));
    s.LogisticsCompanyOrderByField = ini.ReadString(print, QStringLiteral("PrintTopLogisticsCompanyOrderByField"));
    s.InvoiceOrderByField = ini.ReadString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrintTopOrderInvoiceOrderByField"));
    s.OrderListEnabled = ini.ReadBoolean(print, QStringLiteral("PrintTopOrderListEnabled"));
    s.OrderListFormat = ini.ReadString(print, QStringLiteral("PrintTopOrderListFormatStr"));
    s.OrderListNotWrap = ini.ReadBoolean(print, QStringLiteral("PrintTopOrderListNotWrapEnabled"));
    s.OrderListDelimiter = ini.ReadString(print, QStringLiteral("PrintTopOrderListDelimiterChar"));
    s.OrderListFrontXuhao = ini.ReadBoolean(print, QStringLiteral("PrintTopOrderListDetailFrontXuhaoEnabled"));
    s.TitleIfOuterIidEmpty = ini.ReadBoolean(print, QStringLiteral("PrintTopTitleIfTopOuterIidEmptyEnabled"));
    s.OuterIidIfOuterSidEmpty = ini.ReadBoolean(print, QStringLiteral("PrintTopOuterIidIfTopOuterSidEmptyEnabled"));
    s.BuyerMessageEnabled = ini.ReadBoolean(print, QStringLiteral("PrintTopBuyerMessageEnabled"));
    s.SellerMemoEnabled = ini.ReadBoolean(print, QStringLiteral("PrintTopSellerMemoEnabled"));
    s.MemoWithTid = ini.ReadBoolean(print, QStringLiteral("PrintMemoWithTid"));
    s.SfExpressTypeName = ini.ReadString(sf, QStringLiteral("SfExpressTypeName"));
    s.SfPayMethod = ini.ReadString(sf, QStringLiteral("SfPayMethod"));
    s.SfOriginCode = ini.ReadString(sf, QStringLiteral("SfOriginCode"));
    s.SfDestCode = ini.ReadString(sf, QStringLiteral("SfDestCode"));
    s.SfCustid = ini.ReadString(sf, QStringLiteral("SfCustid"));
    return s;
}

// The connection is not owned and must outlive this object.
TPrintApi::TPrintApi(TDbConnection *connection) : FConnection(connection)
{
}

TPrintApi::~TPrintApi() = default;

QString TPrintApi::UserId() const
{
    // Asked anew at each call, so without a set id a change of the signed-in account takes effect
    // at once.
    return FUserId.isEmpty() ? TableApiSession::CurrentUserId() : FUserId;
}

const TPrintSettings &TPrintApi::Settings()
{
    // SetSettings before the first use keeps setup.ini from being read. ReloadSettings empties the
    // optional, so a reference obtained earlier must not be used after it.
    if (!FSettings)
        FSettings = TPrintSettings::Read();
    return *FSettings;
}

TDbConnection &TPrintApi::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TPrintApi::SetPrintType(TPrintTypeEnum type)
{
    // Setting the same kind again leaves the extra attributes alone, so a real reply stored there
    // is not overwritten by the sample.
    if (type == FPrintType)
        return;
    FPrintType = type;
    if (type != TPrintTypeEnum::KuaiDiHot)
        return;
    // A courier thermal template is designed against the reply an SF order gives.
    TJson sample = TJson::Object();
    const std::pair<const char *, const char *> values[] = {
        {"service", "OrderService"},
        {"Head", "OK"},
        {"Body.OrderResponse.orderid", "281646444680864403"},
        {"Body.OrderResponse.origincode", "020"},
        {"Body.OrderResponse.rls_info.invoke_result", "OK"},
        {"Body.OrderResponse.rls_info.rls_code", "1000"},
        {"Body.OrderResponse.rls_info.rls_detail.sourceCityCode", "020"},
        {"Body.OrderResponse.rls_info.rls_detail.expressTypeCode", "B1"},
        {"Body.OrderResponse.rls_info.rls_detail.waybillNo", "254280416623"},
        {"Body.OrderResponse.rls_info.rls_detail.proCode", "T4"},
        {"Body.OrderResponse.rls_info.rls_detail.cargoTypeCode", "SP330"},
        {"Body.OrderResponse.rls_info.rls_detail.limitTypeCode", "T4"},
        {"Body.OrderResponse.rls_info.rls_detail.destRouteLabel", "572"},
        {"Body.OrderResponse.rls_info.rls_detail.destCityCode", "572"},
        {"Body.OrderResponse.rls_info.rls_detail.destTeamCode", "018"},
        {"Body.OrderResponse.destcode", "572"},
        {"Body.OrderResponse.mailno", "254280416623"},
        {"Body.OrderResponse.filter_result", "2"},
    };
    // The table lists only leaf values, so ForcePath has to make the objects between, such as Body
    // and OrderResponse. Values stay text, which keeps the leading zero of "020".
    for (const auto &[path, value] : values)
        sample.ForcePath(QString::fromLatin1(path)) = TJson(QString::fromLatin1(value));
    // Replaces whatever attributes were there. A later change to another kind does not remove the
    // sample.
    GetExtAttrs() = std::move(sample);
}

TJson &TPrintApi::GetExtAttrs()
{
    // Even a mere look through this method creates the object, and HasExtAttrs is true from then
    // on.
    if (!FExtAttrs)
        FExtAttrs = std::make_unique<TJson>(TJson::Object());
    return *FExtAttrs;
}

// The first rule that matches wins: the Provider of the stored template row, then the fixed code
// lists, then parts of the code's name. An unknown or empty code without a usable Provider ends as
// PuTongDan.
TPrintTypeEnum TPrintApi::GetPrintTypeByTemplateCode(const QString &templateCode)
{
    TAqApi q(Conn());
    // Of several rows with the code, the one with the lowest id decides.
    q.SetSql(QStringLiteral("SELECT top_exts FROM top_logistics_company WHERE top_template_code = :code "
                            "ORDER BY top_logistics_company_id") +
             Conn().Dialect().Limit(1))
        .Bind(":code", templateCode)
        .Open();
    if (!q.Eof()) {
        TJsonParseError error;
        // Text that does not parse to an object is passed over, and the code itself decides below.
        const TJson exts = TJson::Parse(q.FieldByName(QStringLiteral("top_exts")).AsString(), &error);
        if (exts.IsObject()) {
            const QString provider = exts.ValueByName(QStringLiteral("Provider"));
            // 10 is the last index of ProviderNames. "CaiNiao" is met at 2 before 1 and gives
            // CaiNiaoNewHot.
            for (int i = 10; i >= 0; --i) {
                if (provider.compare(QLatin1String(ProviderNames[i]), Qt::CaseInsensitive) == 0) {
                    // "Normal" does not settle the kind: the search stops and the code rules below
                    // still apply.
                    if (TPrintTypeEnum(i) != TPrintTypeEnum::PuTongDan)
                        return TPrintTypeEnum(i);
                    break;
                }
            }
        }
    }
    if (InList(templateCode, "CnSTO,CnSTO15,CnYTO,CnYTO22,CnZTO,CnSF,CnHTKY,CnYUNDA,CnEMS,CnEYB,CnPOSTB,CnTTKDEX,"
                             "CnZJS,CnGTO,CnQFKD,CnFAST,CnUC,CnDBKD,CjSTO,CjYTO,CjZTO,CjSF,CjHTKY,CjYUNDA,CjEMS,"
                             "CjEYB,CjPOSTB,CjTTKDEX,CjZJS,CjGTO,CjQFKD,CjFAST,CjUC,CjDBKD"))
        return TPrintTypeEnum::CaiNiaoOldHot;
    if (InList(templateCode, "CxSTO,CxYTO,CxZTO,CxSF,CxHTKY,CxYUNDA,CxEMS,CxEYB,CxPOSTB,CxTTKDEX,CxZJS,CxGTO,CxQFKD,"
                             "CxFAST,CxUC,CxDBKD,C3STO,C3YTO,C3ZTO,C3SF,C3HTKY,C3YUNDA,C3EMS,C3EYB,C3POSTB,C3TTKDEX,"
                             "C3ZJS,C3GTO,C3QFKD,C3FAST,C3UC,C3DBKD,CxANE56,C3ANE56,C3KuaYue,CxKuaYue,C3XFWL,CxXFWL,"
                             "cxDBKDCluster,cxANE56Cluster,C3BESTQJT,C3BESTQJTCluster"))
        return TPrintTypeEnum::CaiNiaoNewHot;
    for (const auto &entry : KdHotTable())
        if (entry.first.compare(templateCode, Qt::CaseInsensitive) == 0)
            return TPrintTypeEnum::KuaiDiHot;
    if (InList(templateCode, "JopCodHot,JopPayHot,JopCodNew,JopPayNew") || templateCode == QLatin1String("JopHot"))
        return TPrintTypeEnum::JopHot;
    // "Jd" counts anywhere in the code, in this letter case, and before the prefixes: "PddJd"
    // would give JingDongRemin.
    if (templateCode.contains(QLatin1String("Jd")))
        return TPrintTypeEnum::JingDongRemin;
    if (templateCode.startsWith(QLatin1String("Pdd")))
        return TPrintTypeEnum::PddHot;
    if (templateCode.startsWith(QLatin1String("Dy")))
        return TPrintTypeEnum::DouyinHot;
    return TPrintTypeEnum::PuTongDan;
}

std::optional<TKdHotTypeEnum> TPrintApi::GetKdHotTypeByTemplateCode(const QString &templateCode)
{
    // A listed code gives its kind's conversion: "YtoHot18Cm" gives YtoHot, while "StoHot" gives
    // none. An unlisted code gives the value UnKnownHot instead, so callers can tell the two
    // apart.
    for (const auto &[code, kind] : KdHotTable())
        if (code == templateCode)
            return KdHotTypeFromName(kind);
    // Takes SF variants the table does not list, and listed ones written in another letter case.
    if (templateCode.startsWith(QLatin1String("SfHot"), Qt::CaseInsensitive))
        return TKdHotTypeEnum::SfHot;
    return TKdHotTypeEnum::UnKnownHot;
}

bool TPrintApi::HasPlatformOrders(const QStringList &shopKinds)
{
    if (shopKinds.isEmpty())
        return false;
    TDbParams params{{QStringLiteral(":uid"), Text(UserId())}};
    const QString kinds = Placeholders(QStringLiteral("k"), shopKinds, params);
    TAqApi q(Conn());
    // One row is enough, as only its existence is asked.
    q.SetSql(QStringLiteral("SELECT top_trade_id FROM top_trade WHERE top_xuanzhong = 1 AND top_shop_kind IN (") + kinds +
             QStringLiteral(") AND top_lock_uid = :uid") + Conn().Dialect().Limit(1))
        .Bind(params)
        .Open();
    return !q.Eof();
}

bool TPrintApi::IsPartSent(qint64 group)
{
    TAqApi q(Conn());
    // The CASE turns waiting and closed states into 0 and any other, a null status included, into
    // 1; the distinct count then tells whether both occur. WAIT_SELLER_SEND_GOODS with
    // TRADE_CLOSED counts 1, not part sent; adding a line in a state not named here counts 2.
    q.SetSql(QStringLiteral("SELECT COUNT(DISTINCT CASE top_status WHEN 'WAIT_BUYER_PAY' THEN 0 "
                            "WHEN 'WAIT_SELLER_SEND_GOODS' THEN 0 WHEN 'TRADE_CLOSED' THEN 0 "
                            "WHEN 'TRADE_CLOSE_BY_TAOBAO' THEN 0 ELSE 1 END) num FROM top_order WHERE top_xuhao = :g"))
        .Bind(":g", group)
        .Open();
    // A COUNT without GROUP BY gives one row even for a group without lines, so no Eof test is
    // needed; the count is then 0 and the answer false.
    return q.Data().Field(0).AsInteger() > 1;
}

bool TPrintApi::CheckAssignedLogistics(const QString &templateCode, const QStringList &shopKinds)
{
    TAqApi q(Conn());
    // Of several rows with the code, the last one's courier counts.
    q.SetSql(QStringLiteral("SELECT top_company_code FROM top_logistics_company WHERE top_template_code = :code "
                            "ORDER BY top_logistics_company_id DESC") +
             Conn().Dialect().Limit(1))
        .Bind(":code", templateCode)
        .Open();
    // Without a template row there is no courier to compare with, so the selection passes.
    if (q.Eof())
        return true;
    const QString courier = q.Data().Field(0).AsString();
    QStringList accepted{courier};
    // With Pdd among the kinds, a template for EMS or YZXB accepts the whole postal family. The
    // wider list then holds for the orders of the other kinds too.
    if (shopKinds.contains(QStringLiteral("Pdd")) &&
        (courier.compare(QLatin1String("EMS"), Qt::CaseInsensitive) == 0 ||
         courier.compare(QLatin1String("YZXB"), Qt::CaseInsensitive) == 0))
        accepted << QStringLiteral("EMS,YZXB,POSTB,EYB,ZGYZZHDD,EMSBZ").split(u',');

    TDbParams params{{QStringLiteral(":uid"), Text(UserId())}};
    QString kinds;
    if (!shopKinds.isEmpty())
        kinds = QStringLiteral(" AND top_shop_kind IN (") + Placeholders(QStringLiteral("k"), shopKinds, params) + u')';
    // The attribute rows are tied to orders by src_key = top_tid; without kinds, every order
    // locked by the user is looked at.
    q.SetSql(QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_trade' AND type_id = 14 AND src_key IN "
                            "(SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid") +
             kinds + u')')
        .Bind(params)
        .Open();
    for (; !q.Eof(); q.Next()) {
        // An order with a blank assignment does not object. With courier "YTO", an assigned "yto"
        // passes and "ZTO" ends the check with false.
        const QString assigned = q.Data().Field(0).AsString().trimmed();
        if (!assigned.isEmpty() && !accepted.contains(assigned, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

int TPrintApi::DeselectPlateformOrders(const QStringList &shopKinds, int &remain)
{
    // remain is not written on this path, so the caller must give it a value beforehand.
    if (shopKinds.isEmpty())
        return 0;
    // Only the user's own selection: another PC's ticks of the same marketplace stay as they are.
    TDbParams params{{QStringLiteral(":uid"), Text(UserId())}};
    const QString kinds = Placeholders(QStringLiteral("k"), shopKinds, params);
    TDbConnection &db = Conn();
    // Release and count share one transaction, so remain already reflects the release, and a
    // failure of either undoes the update.
    db.BeginTransaction();
    try {
        TAqApi q(db);
        const int deselected = q.SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0,top_lock_uid = '' "
                                                       "WHERE top_lock_uid = :uid AND top_shop_kind IN (") +
                                        kinds + u')')
                                   .Bind(params)
                                   .ExecSql();
        // The count covers the user's remaining orders of any kind. ClearParams drops the :k
        // values, which have no mark in this statement.
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1 AND top_lock_uid = :uid"))
            .ClearParams()
            .Bind(":uid", UserId())
            .Open();
        remain = q.Data().Field(0).AsInteger();
        db.Commit();
        return deselected;
    } catch (...) {
        // The caller gets the original error after the rollback. If the commit itself failed,
        // remain has already been changed.
        db.Rollback();
        throw;
    }
}

QString TPrintApi::GetPrintOrderByFieldEnByCn(const QString &displayName)
{
    return TPrintSort::EnByCn(displayName);
}

QString TPrintApi::GetPrintOrderByFieldCnByEn(const QString &columns)
{
    return TPrintSort::CnByEn(columns);
}

TPrintGroup &TPrintApi::Group(qint64 group)
{
    // The held group answers only for its own number; a request for another group goes to the
    // scratch slot and leaves the held one untouched.
    if (FHeld && FHeld->Group() == group)
        return *FHeld;
    // The count of the outgoing object is banked before it is replaced, or GroupStatements would
    // lose it.
    if (FScratch)
        FGroupStatements += FScratch->Statements();
    // Made anew even for the same number, so outside a held group each call reads current rows.
    FScratch = std::make_unique<TPrintGroup>(Conn(), group);
    return *FScratch;
}

TPrintGroup &TPrintApi::Catalogue()
{
    // Catalogue rows do not depend on the group number, so any held group will do. With none held,
    // this replaces the scratch group and ends references to it.
    if (FHeld)
        return *FHeld;
    return Group(TPrintGroup::NoGroup);
}

void TPrintApi::BeginGroup(qint64 group)
{
    // Groups do not nest: a group still held is closed and counted first. Beginning the same group
    // again reads its rows afresh.
    EndGroup();
    FHeld = std::make_unique<TPrintGroup>(Conn(), group);
}

void TPrintApi::EndGroup()
{
    // May be called with nothing held. The count has to be taken before reset destroys the group.
    if (FHeld)
        FGroupStatements += FHeld->Statements();
    FHeld.reset();
}

int TPrintApi::GroupStatements() const
{
    // Banked counts plus those of the live objects. Nothing is counted twice, because an object's
    // count is banked only as it is given up.
    return FGroupStatements + (FHeld ? FHeld->Statements() : 0) + (FScratch ? FScratch->Statements() : 0);
}
