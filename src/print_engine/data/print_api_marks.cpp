// The marks a print leaves on the orders, and the audit reports of every waybill mark.
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_values.h"

#include "data/connection/db_connection.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/shops/jd_log_service.h"
#include "platform/shops/shop_platform_services.h"
#include "tasks/security_log.h"
#include "tasks/taobao_all_tracer.h"
#include "runtime/log.h"

#include <algorithm>

using PrintValues::Text;

namespace {

// Records on the orders in top_trade that a waybill was assigned or given back, or that a print
// took place. The waybill and logistics print marks each build an UPDATE and a SELECT with the
// same condition and hand both to MarkAndReport, which runs the update, reads the affected orders
// back and reports them. Marks cover whole groups, named either by a list of numbers or through
// the orders locked by the user. The invoice mark runs its update directly, without that reporting
// step.
const QString SelectMarked = QStringLiteral("SELECT top_tid,top_seller_nick,top_shop_kind,top_trade_from FROM top_trade ");

// "top_xuhao IN (:g0,:g1,…)" with the numbers bound.
QString GroupList(const QList<qint64> &groups, TDbParams &params)
{
    // Callers rely on the numbering: the parameter :g followed by i stands for the i-th group of
    // the list, and the CASE expressions of the waybill mark refer to these names again.
    return SqlNumberList(QStringLiteral("top_xuhao"), groups, params);
}

// Goes through the group number instead of testing the lock on each row, so orders of a group that
// the user has not locked are included too. Statements using it must bind :uid.
const QString SelectionGroups = QStringLiteral("top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :uid)");

} // namespace

QString TPrintApi::PrintTypeDisplayName(TPrintTypeEnum type)
{
    // Indexed by the numeric value of the enum without a range check. A new or moved enum value
    // needs its entry at the same position here and in the table of PrintTypePlatform.
    static const char *const names[] = {"普通",     "菜鸟热敏", "菜鸟热敏",   "快递热敏", "京东无界", "回收",
                                        "京东热敏", "拼多多热敏", "京东物流", "抖音热敏", "快手热敏"};
    return QString::fromUtf8(names[int(type)]);
}

QString TPrintApi::PrintTypePlatform(TPrintTypeEnum type)
{
    // Kept in step with the display names above: position 7, for example, pairs "拼多多热敏" with
    // "Pdd". An empty entry means the type has no platform code of its own.
    static const char *const platforms[] = {"", "Top", "Top", "", "Jop", "", "Jop", "Pdd", "Jop", "Dou", "KuaiShou"};
    return QString::fromLatin1(platforms[int(type)]);
}

// The select text must end with its WHERE clause, because the ORDER BY is appended here. Its
// condition must also still match once the update has run, so it may not depend on a column the
// update changes.
void TPrintApi::MarkAndReport(const QString &markName, const TPrintStatement &update, const TPrintStatement &select,
                              const TMarkedRow &eachRow)
{
    TAqApi q(Conn());
    q.SetSql(update.Sql).Bind(update.Params).ExecSql();
    // The query object is reused, so the update's parameters are cleared before the select's own
    // are bound; both can contain names such as :g0.
    q.SetSql(select.Sql + QStringLiteral(" ORDER BY top_trade_id")).ClearParams().Bind(select.Params).Open();
    const TDataSet &rows = q.Data();
    if (rows.RecordCount() == 0)
        return;
    // The security report takes all the orders in one call, while the platform reports in the loop
    // go out one order at a time.
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), rows);
    const IShopPlatformServicePtr jd = ShopPlatformServices().ByCode(QStringLiteral("Jop"));
    // Gives null when the platform service is absent or does not offer the log interface. JD
    // orders are then skipped by the test in the loop and the rest of the reporting goes on.
    const IJdLogServicePtr jdLog = std::dynamic_pointer_cast<IJdLogService>(jd);
    for (int r = 0; r < rows.RecordCount(); ++r) {
        // The positions 0 to 3 used in this loop follow the column order of SelectMarked, so a
        // change there has to be repeated here.
        const QString tid = rows.Value(r, 0).toString();
        const QString nick = rows.Value(r, 1).toString();
        const QString kind = rows.Value(r, 2).toString();
        // Taobao orders go to the tracer. JD orders are reported unless their trade source is
        // local, and orders of other platforms get no platform report here.
        if (kind == QLatin1String("Top"))
            TTaobaoAllTracer::Push(nick, tid, TTaobaoQimenEventState::qesNotify);
        else if (kind == QLatin1String("Jop") && jdLog && !IsLocalTradeFrom(rows.Value(r, 3).toString()))
            jdLog->ReportOrderAccess(markName + u'/', nick, tid, TJdOrderOperation::jooPrint, QString(), QString());
        // The callback is optional: the plain print marks pass none, and calling an empty
        // std::function would throw.
        if (eachRow)
            eachRow(tid, kind, nick);
    }
}

void TPrintApi::MarkAfterHotOutSidByXuHao(qint64 group, const QString &companyCode, const QString &companyName,
                                          const QString &outSid, const QString &templateCode,
                                          const QString &templateName, const QString &senderName,
                                          const QString &senderPhone, const QString &senderMobile,
                                          const QString &senderState, const QString &senderCity,
                                          const QString &senderDistrict, const QString &senderAddress,
                                          TPrintTypeEnum printType, const QString &printNode,
                                          const QString &printShop, const QString &printServices)
{
    // Wraps the single group in a batch of one. Each per-group column is then shared by
    // definition, so the batch version binds plain values and writes no CASE for them.
    MarkAfterHotOutSidByXuHao({TGroupWaybillMark::Of(group, outSid, senderName, senderPhone, senderMobile, senderState,
                                                     senderCity, senderDistrict, senderAddress)},
                              companyCode, companyName, templateCode, templateName, printType, printNode, printShop,
                              printServices);
}

void TPrintApi::MarkAfterHotOutSidByXuHao(const QList<TGroupWaybillMark> &batch, const QString &companyCode,
                                          const QString &companyName, const QString &templateCode,
                                          const QString &templateName, TPrintTypeEnum printType,
                                          const QString &printNode, const QString &printShop,
                                          const QString &printServices, const QString &printPlatform)
{
    if (batch.isEmpty())
        return;
    // A group without services of its own takes the batch's.
    QList<TGroupWaybillMark> groups = batch;
    for (TGroupWaybillMark &group : groups)
        if (group.PrintServices.isEmpty())
            group.PrintServices = printServices;
    // NoneHot stands for giving numbers back: the print type is stored as empty text and the log
    // message uses the recycling wording.
    const bool recycled = printType == TPrintTypeEnum::NoneHot;
    TPrintStatement update;
    // Built before the SET list because it binds the :gN parameters that the CASE expressions
    // below refer to. The loop indexes there must follow this same order of groups.
    const QString condition = GroupList([&groups] {
        QList<qint64> numbers;
        for (const TGroupWaybillMark &g : groups)
            numbers << g.Group;
        return numbers;
    }(), update.Params);
    // The group's own values: one CASE over the batch's groups per column; a value every group shares (one
    // group, or one sender for the batch) is bound plainly.
    const auto perGroup = [&](const QString &column, const QString &name, QString TGroupWaybillMark::*member) {
        // Compares each group with the first one, so a single differing value is enough to switch
        // the column to the CASE form.
        const bool shared = std::all_of(groups.cbegin(), groups.cend(), [&](const TGroupWaybillMark &g) {
            return g.*member == groups.front().*member;
        });
        if (shared) {
            update.Params.append({':' + name, Text(groups.front().*member)});
            return column + " = :" + name;
        }
        // Two groups with different waybill numbers give top_out_sid = CASE top_xuhao WHEN :g0
        // THEN :sid0 WHEN :g1 THEN :sid1 END. The name passed in must be unique within the
        // statement, as the parameter names are derived from it.
        QString sql = column + " = CASE top_xuhao";
        for (int i = 0; i < groups.size(); ++i) {
            const QString value = QStringLiteral(":%1%2").arg(name).arg(i);
            sql += QStringLiteral(" WHEN :g%1 THEN %2").arg(i).arg(value);
            update.Params.append({value, Text(groups[i].*member)});
        }
        // No ELSE is needed because the WHERE clause admits just the batch's groups, each of which
        // has a branch. With a wider condition, the remaining rows would be set to NULL.
        return sql + " END";
    };
    // Building this list also fills update.Params, since perGroup appends its values as it is
    // called. Parameters are matched by name, so their mixed order does no harm.
    QStringList sets{QStringLiteral("top_company_code = :code"), QStringLiteral("top_company_name = :name"),
                     perGroup(QStringLiteral("top_out_sid"), QStringLiteral("sid"), &TGroupWaybillMark::OutSid),
                     QStringLiteral("top_template_code = :tcode"), QStringLiteral("top_template_name = :tname"),
                     QStringLiteral("top_print_type = :kind"),
                     perGroup(QStringLiteral("top_sender_name"), QStringLiteral("s_name"), &TGroupWaybillMark::SenderName),
                     perGroup(QStringLiteral("top_sender_phone"), QStringLiteral("s_phone"), &TGroupWaybillMark::SenderPhone),
                     perGroup(QStringLiteral("top_sender_mobile"), QStringLiteral("s_mobile"), &TGroupWaybillMark::SenderMobile),
                     perGroup(QStringLiteral("top_sender_state"), QStringLiteral("s_state"), &TGroupWaybillMark::SenderState),
                     perGroup(QStringLiteral("top_sender_city"), QStringLiteral("s_city"), &TGroupWaybillMark::SenderCity),
                     perGroup(QStringLiteral("top_sender_district"), QStringLiteral("s_district"), &TGroupWaybillMark::SenderDistrict),
                     perGroup(QStringLiteral("top_sender_address"), QStringLiteral("s_address"), &TGroupWaybillMark::SenderAddress),
                     QStringLiteral("top_print_node = :node"), QStringLiteral("top_print_platform = :platform"),
                     QStringLiteral("top_print_shop = :shop")};
    // A number given back makes the next print the first one of the new number.
    QStringList givenBack;
    // An empty waybill number is what marks a group as given back, independent of the print type.
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i].OutSid.isEmpty())
            givenBack << QStringLiteral(":g%1").arg(i);
    // If every number is given back, the date is set for all rows at once. In a mixed batch, say
    // groups 0 and 2 of three, the CASE lists :g0,:g2 and the ELSE keeps the first print time of
    // group 1. With none given back the column is not touched.
    if (givenBack.size() == groups.size())
        sets << QStringLiteral("top_first_waybill_print_time = '1900-01-01 00:00:00'");
    else if (!givenBack.isEmpty())
        sets << "top_first_waybill_print_time = CASE WHEN top_xuhao IN (" + givenBack.join(u',') +
                    ") THEN '1900-01-01 00:00:00' ELSE top_first_waybill_print_time END";
    sets << perGroup(QStringLiteral("top_print_services"), QStringLiteral("services"), &TGroupWaybillMark::PrintServices);
    // The day numbers drawn with the batch go in the same statement: the search text is rewritten once.
    QString dayNumbers, dayDates;
    for (int i = 0; i < groups.size(); ++i) {
        // A day number of 0 means that none was drawn for this group, so it gets no branch and
        // keeps what is stored.
        if (groups[i].DayNo == 0)
            continue;
        dayNumbers += QStringLiteral(" WHEN :g%1 THEN CAST(:dn%1 AS BIGINT)").arg(i);
        dayDates += QStringLiteral(" WHEN :g%1 THEN :dd%1").arg(i);
        update.Params.append({QStringLiteral(":dn%1").arg(i), groups[i].DayNo});
        update.Params.append({QStringLiteral(":dd%1").arg(i), Text(groups[i].DayDate)});
    }
    // Both texts grow together, so testing one is enough. Unlike the perGroup columns, these need
    // the ELSE, because some groups of the batch may have no branch.
    if (!dayNumbers.isEmpty()) {
        sets << "top_day_no = CASE top_xuhao" + dayNumbers + " ELSE top_day_no END";
        sets << "top_day_date = CASE top_xuhao" + dayDates + " ELSE top_day_date END";
    }
    update.Sql = "UPDATE top_trade SET " + sets.join(u',') + " WHERE " + condition;
    update.Params.append({QStringLiteral(":code"), Text(companyCode)});
    update.Params.append({QStringLiteral(":name"), Text(companyName)});
    update.Params.append({QStringLiteral(":tcode"), Text(templateCode)});
    update.Params.append({QStringLiteral(":tname"), Text(templateName)});
    update.Params.append({QStringLiteral(":kind"), Text(recycled ? QString() : PrintTypeName(printType))});
    update.Params.append({QStringLiteral(":node"), Text(printNode)});
    // A platform named by the caller wins; otherwise the code follows from the print type.
    update.Params.append({QStringLiteral(":platform"), Text(printPlatform.isEmpty() ? PrintTypePlatform(printType) : printPlatform)});
    update.Params.append({QStringLiteral(":shop"), Text(printShop)});
    // Reuses the condition text but binds the group numbers afresh, because update.Params by now
    // also holds values that the SELECT does not mention.
    TPrintStatement select{SelectMarked + QStringLiteral("WHERE ") + condition, {}};
    for (int i = 0; i < groups.size(); ++i)
        select.Params.append({QStringLiteral(":g%1").arg(i), groups[i].Group});
    // Each order's debug line names its group's number; the orders' groups are read only for it.
    QHash<QString, QString> numberOfTid;
    // Asked once for the batch. With debug logging off, the callback returns at once and the extra
    // query below is never made.
    const bool debug = TLog::IsEnabled(TLogLevel::Debug);
    const auto message = [&](const QString &outSid) {
        // The texts go into one arg call, which fills the places in a single pass. With chained
        // calls, a template or company name containing "%1" would be taken for a place to fill.
        return recycled ? QStringLiteral("回收快递单完成，物流公司:%1，单号:%2").arg(companyName, outSid)
                        : QStringLiteral("%1 使用模板 %2(%3)分配快递单号完成，物流公司:%4，单号:%5")
                              .arg(PrintTypeDisplayName(printType), templateName, templateCode, companyName, outSid);
    };
    MarkAndReport(QStringLiteral("MarkAfterHotOutSidByXuHao"), update, select,
                  [&](const QString &tid, const QString &kind, const QString &nick) {
                      if (!debug)
                          return;
                      // Filled on the first reported order and used for the rest, so a batch
                      // normally costs one query. It runs after the update and therefore reads the
                      // numbers just written.
                      if (numberOfTid.isEmpty()) {
                          TAqApi q(Conn());
                          q.SetSql("SELECT top_tid, top_out_sid FROM top_trade WHERE " + condition).Bind(select.Params).Open();
                          for (; !q.Eof(); q.Next())
                              numberOfTid.insert(q.Data().Field(0).AsString(), q.Data().Field(1).AsString());
                      }
                      TLog::Debug(QStringLiteral("Target=DB,tid=%1,ShopKind=%2,Category=打印,Shop=%3").arg(tid, kind, nick),
                                  message(numberOfTid.value(tid)));
                  });
}

// Takes its groups from the user's locked orders instead of a list. It records the company and
// template along with the print, but leaves the waybill number and the first waybill print time
// alone.
void TPrintApi::MarkAfterPuTongPrint(const TDateTime &printTime, int printStatus, const QString &companyCode,
                                     const QString &companyName, const QString &templateCode,
                                     const QString &templateName, TPrintTypeEnum printType)
{
    // Every group holding an order of the selection is marked whole.
    const QString uid = UserId();
    const TPrintStatement update{
        QStringLiteral("UPDATE top_trade SET top_print_logistics_time = :time,top_print_logistics_status = :status,"
                       "top_company_code = :code,top_company_name = :name,top_template_code = :tcode,"
                       "top_template_name = :tname,top_print_type = :kind WHERE ") +
            SelectionGroups,
        {{QStringLiteral(":time"), TSqlDialect::DateTimeToDb(printTime)},
         {QStringLiteral(":status"), printStatus},
         {QStringLiteral(":code"), Text(companyCode)},
         {QStringLiteral(":name"), Text(companyName)},
         {QStringLiteral(":tcode"), Text(templateCode)},
         {QStringLiteral(":tname"), Text(templateName)},
         {QStringLiteral(":kind"), Text(printType == TPrintTypeEnum::NoneHot ? QString() : PrintTypeName(printType))},
         {QStringLiteral(":uid"), Text(uid)}}};
    // The same user id is bound to both statements, and the update does not change top_lock_uid or
    // top_xuhao, so the SELECT finds the orders that were just marked.
    MarkAndReport(QStringLiteral("MarkAfterPuTongPrint"), update,
                  {SelectMarked + QStringLiteral("WHERE ") + SelectionGroups, {{QStringLiteral(":uid"), Text(uid)}}});
}

void TPrintApi::MarkAfterKdAndJopHotPrint(qint64 group, const TDateTime &printTime, int printStatus)
{
    // The list type must be spelled out. A bare {group} would match the qint64 overload better,
    // and this method would call itself without end.
    MarkAfterKdAndJopHotPrint(QList<qint64>{group}, printTime, printStatus);
}

void TPrintApi::MarkAfterKdAndJopHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus)
{
    // Without groups there is nothing to mark, and the condition would have no numbers to list.
    if (groups.isEmpty())
        return;
    TDbParams params;
    const QString condition = GroupList(groups, params);
    // A first print time before 2020-01-13 (the given-back 1900-01-01 among them) counts as not set.
    TPrintStatement update{
        QStringLiteral("UPDATE top_trade SET top_print_logistics_time = :time,top_first_waybill_print_time = "
                       "CASE WHEN top_first_waybill_print_time < :unset THEN :first ELSE top_first_waybill_print_time END,"
                       "top_print_logistics_status = :status WHERE ") + condition,
        params};
    // The update got its own copy of params above. Adding to that copy leaves params with just the
    // group numbers, which is what the SELECT at the end binds.
    update.Params.append({QStringLiteral(":time"), TSqlDialect::DateTimeToDb(printTime)});
    update.Params.append({QStringLiteral(":unset"), QStringLiteral("2020-01-13 00:00:00")});
    // Same moment as :time, so on the first print of a number both columns agree. A reprint moves
    // the logistics time and keeps the first one.
    update.Params.append({QStringLiteral(":first"), TSqlDialect::DateTimeToDb(printTime)});
    update.Params.append({QStringLiteral(":status"), printStatus});
    MarkAndReport(QStringLiteral("MarkAfterKdAndJopHotPrint"), update, {SelectMarked + QStringLiteral("WHERE ") + condition, params});
}

// Common body of the CaiNiao and JingDong marks. It sets the print time and status but not the
// first waybill print time, which is where it differs from MarkAfterKdAndJopHotPrint. The mark
// name does not reach the database; MarkAndReport puts it into the JD access log.
void TPrintApi::MarkGroupsPrinted(const QString &markName, const QList<qint64> &groups, const TDateTime &printTime,
                                  int printStatus)
{
    if (groups.isEmpty())
        return;
    TDbParams params;
    const QString condition = GroupList(groups, params);
    TPrintStatement update{QStringLiteral("UPDATE top_trade SET top_print_logistics_time = :time,"
                                          "top_print_logistics_status = :status WHERE ") +
                               condition,
                           params};
    // Goes into the update's copy; params keeps the bare group numbers for the SELECT below.
    update.Params.append({QStringLiteral(":time"), TSqlDialect::DateTimeToDb(printTime)});
    update.Params.append({QStringLiteral(":status"), printStatus});
    MarkAndReport(markName, update, {SelectMarked + QStringLiteral("WHERE ") + condition, params});
}

void TPrintApi::MarkAfterCaiNiaoHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus)
{
    // Differs from the JingDong variant just in the name passed on, so a change to what is stored
    // belongs in MarkGroupsPrinted and affects both.
    MarkGroupsPrinted(QStringLiteral("MarkAfterCaiNiaoHotPrint"), groups, printTime, printStatus);
}

void TPrintApi::MarkAfterJingDongHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus)
{
    MarkGroupsPrinted(QStringLiteral("MarkAfterJingDongHotPrint"), groups, printTime, printStatus);
}

// Writes the invoice columns, leaving the logistics time and status as they are, so the two kinds
// of print are tracked separately. Like the ordinary print mark, it covers whole groups of the
// user's selection. It does not pass through MarkAndReport, so neither the security report nor the
// Taobao and JD reports are sent from here.
void TPrintApi::MarkAfterInvoicePrint(const TDateTime &printTime, int printStatus)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_print_invoice_time = :time,top_print_invoice_status = :status "
                            "WHERE ") +
             SelectionGroups)
        .Bind(":time", printTime)
        .Bind(":status", printStatus)
        .Bind(":uid", UserId())
        .ExecSql();
}
