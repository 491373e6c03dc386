/*
 * Keeps a customer list in top_crm_trade, where orders with the same buyer nick, mobile and email
 * share one number, top_xuhao. TCrmTradeApi holds the statements on that table;
 * TCrmTradeController fills a grid from it and turns grid rows back into numbers through
 * XuHaoOfRow. ShowAll, Filter and Search end in Run, which remembers its conditions so that
 * deleting, marking and clearing can repeat the same query. Each Run rebuilds the grid, so row
 * indexes taken before it no longer hold. ImportOrders adds to the table without refreshing the
 * grid.
 */
#include "settings/crm_trade.h"

#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "runtime/gbk.h"

#include <QRegularExpression>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Must name each column that Run selects without an aggregate. Orders of one number that differ in
// any of them fall into separate grid rows: three orders, one sent to another city, show as two
// rows with counts 2 and 1 and the same number.
const QString CrmGroupColumns = QStringLiteral(
    "top_xuhao,top_seller_nick,top_buyer_nick,top_receiver_name,top_receiver_state,top_receiver_city,"
    "top_receiver_mobile,top_buyer_email,top_sms_lasttime,top_email_lasttime,top_custom_kind,top_sms_status,"
    "top_email_status");

// The grid's columns in the statement's order (top_custom_kind is read, not shown).
const QStringList &CrmColumns()
{
    // Positions matter: XuHaoOfRow reads column 0, ExportMobiles reads column 8, and Titles lists
    // its 14 headings in this same order.
    static const QStringList columns{
        QStringLiteral("top_xuhao"), QStringLiteral("top_seller_nick"), QStringLiteral("top_buyer_nick"),
        QStringLiteral("top_trade_count"), QStringLiteral("top_payment_sum"), QStringLiteral("top_receiver_name"),
        QStringLiteral("top_receiver_state"), QStringLiteral("top_receiver_city"), QStringLiteral("top_receiver_mobile"),
        QStringLiteral("top_buyer_email"), QStringLiteral("top_sms_lasttime"), QStringLiteral("top_email_lasttime"),
        QStringLiteral("top_sms_status"), QStringLiteral("top_email_status")};
    return columns;
}

}  // namespace

TCrmTradeApi::TCrmTradeApi(TDbConnection &db) : FDb(db) {}

bool TCrmTradeApi::CheckTopTidExist(const QString &tid)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_crm_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
    // COUNT without GROUP BY returns one row even when nothing matches, so no test for an empty
    // result is needed.
    return q.FieldByName(QStringLiteral("n")).AsInteger() > 0;
}

// Writes the row as given. It neither looks for an existing top_tid nor assigns a number, so the
// caller must have set XuHao and ruled out duplicates, as ImportOrders does.
void TCrmTradeApi::Insert(const TCrmTradeRow &row)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral(
                 "INSERT INTO top_crm_trade (top_xuhao,top_tid,top_trade_from,top_seller_nick,top_buyer_nick,top_created,"
                 "top_status,top_payment,top_receiver_name,top_receiver_state,top_receiver_city,top_receiver_mobile,"
                 "top_buyer_email,top_sms_lasttime,top_email_lasttime,top_custom_kind,top_sms_status,top_email_status) "
                 "VALUES (:xuhao,:tid,:from,:nick,:buyer,:created,:status,:payment,:name,:state,:city,:mobile,:email,"
                 ":smstime,:emailtime,:kind,:sms,:mail)"))
        .Bind(":xuhao", row.XuHao).Bind(":tid", row.Tid).Bind(":from", row.TradeFrom).Bind(":nick", row.SellerNick)
        .Bind(":buyer", row.BuyerNick).Bind(":created", row.Created).Bind(":status", row.Status)
        .Bind(":payment", QVariant(row.Payment)).Bind(":name", row.ReceiverName).Bind(":state", row.ReceiverState)
        .Bind(":city", row.ReceiverCity).Bind(":mobile", row.ReceiverMobile).Bind(":email", row.BuyerEmail)
        .Bind(":smstime", row.SmsLastTime).Bind(":emailtime", row.EmailLastTime).Bind(":kind", row.CustomKind)
        .Bind(":sms", row.SmsStatus).Bind(":mail", row.EmailStatus)
        .ExecSql();
}

// Gives the number an order should carry: the lowest one already used for the same nick, mobile
// and email, or else a new one. It reserves nothing, so the row has to be inserted before the next
// number is asked for.
int TCrmTradeApi::CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(const QString &buyerNick,
                                                                                const QString &mobile,
                                                                                const QString &email)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("SELECT MIN(top_xuhao) AS x FROM top_crm_trade WHERE top_buyer_nick = :nick AND "
                            "top_receiver_mobile = :mobile AND top_buyer_email = :email"))
        .Bind(":nick", buyerNick).Bind(":mobile", mobile).Bind(":email", email)
        .Open();
    // MIN over no rows still returns one row, holding NULL; that is how an unknown customer is
    // told from a known one.
    if (!q.FieldByName(QStringLiteral("x")).IsNull())
        return q.FieldByName(QStringLiteral("x")).AsInteger();
    q.SetSql(QStringLiteral("SELECT MAX(top_xuhao) AS x FROM top_crm_trade")).Open();
    // One above the highest number in use: with 1, 2 and 5 present the next is 6. Gaps are not
    // filled, but once 5 is deleted the next is 3, so a number can come back for another customer.
    return q.FieldByName(QStringLiteral("x")).AsInteger() + 1;
}

// Removes all orders that carry the number, which is the whole customer and not a single order.
void TCrmTradeApi::DeleteTidByTopXuhao(int xuhao)
{
    TAqApi(FDb).SetSql(QStringLiteral("DELETE FROM top_crm_trade WHERE top_xuhao = :x")).Bind(":x", xuhao).ExecSql();
}

void TCrmTradeApi::MarkTopCustomKindByTopXuhaoList(const QList<int> &xuhaos, const QString &kind)
{
    // Commit comes after the last update, so the listed customers are marked together. A number
    // listed twice is simply set twice to the same value.
    TDbTransaction transaction(FDb);
    TAqApi q(FDb);
    for (int xuhao : xuhaos)
        q.SetSql(QStringLiteral("UPDATE top_crm_trade SET top_custom_kind = :kind WHERE top_xuhao = :x"))
            .Bind(":kind", kind).Bind(":x", xuhao).ExecSql();
    transaction.Commit();
}

QString TCrmTradeApi::GetTopCustomKindListStr()
{
    TAqApi q(FDb);
    // The comparison leaves out empty kinds and, by SQL's rules, NULL ones, so marking customers
    // with an empty kind takes that kind off this list.
    q.SetSql(QStringLiteral("SELECT DISTINCT top_custom_kind FROM top_crm_trade WHERE top_custom_kind <> '' "
                            "ORDER BY top_custom_kind")).Open();
    QStringList kinds;
    for (; !q.Eof(); q.Next())
        kinds << q.FieldByName(QStringLiteral("top_custom_kind")).AsString();
    // CustomKinds splits the text at the same comma.
    return kinds.join(u',');
}

void TCrmTradeApi::MarkTopSmsStatusLasttimeByTopXuhao(int xuhao, int status, const QString &time)
{
    // Sets all orders of the number alike. Both columns are grouped on in Run, so differing values
    // would split the customer into several grid rows.
    TAqApi(FDb).SetSql(QStringLiteral("UPDATE top_crm_trade SET top_sms_status = :s, top_sms_lasttime = :t WHERE top_xuhao = :x"))
        .Bind(":s", status).Bind(":t", time).Bind(":x", xuhao).ExecSql();
}

void TCrmTradeApi::DeleteAll()
{
    // Clears the list's own table only. The orders in top_trade stay, and ImportOrders would add
    // them again, though without their marks and sending states.
    TAqApi(FDb).SetSql(QStringLiteral("DELETE FROM top_crm_trade")).ExecSql();
}

const QStringList &TCrmTradeController::Operators()
{
    // Also serves as the whitelist in Filter, where an operator goes into the SQL text and so must
    // be one of these.
    static const QStringList ops{QStringLiteral(">="), QStringLiteral("<="), QStringLiteral(">"), QStringLiteral("<"),
                                 QStringLiteral("=")};
    return ops;
}

const QStringList &TCrmTradeController::Provinces()
{
    // The spelling counts, because Filter compares province names for equality: 北京 stands without
    // a suffix, 河北省 with one.
    static const QStringList provinces = QStringLiteral(
        "北京,天津,河北省,山西省,内蒙古自治区,辽宁省,吉林省,黑龙江省,上海,江苏省,浙江省,安徽省,福建省,江西省,山东省,河南省,"
        "湖北省,湖南省,广东省,广西壮族自治区,海南省,重庆,四川省,贵州省,云南省,西藏自治区,陕西省,甘肃省,青海省,宁夏回族自治区,"
        "新疆维吾尔自治区,台湾省,香港特别行政区,澳门特别行政区,海外").split(u',');
    return provinces;
}

const QList<QPair<QString, QString>> &TCrmTradeController::StatusLabels()
{
    // Code first, label second. Filter searches by label and keeps the last match, so the labels
    // have to differ from each other.
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("TRADE_NO_CREATE_PAY"), QStringLiteral("没有创建支付宝交易")},
        {QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("等待买家付款")},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), QStringLiteral("卖家已发货")},
        {QStringLiteral("TRADE_BUYER_SIGNED"), QStringLiteral("买家已签收,货到付款专用")},
        {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")},
        {QStringLiteral("TRADE_CLOSED"), QStringLiteral("付款以后用户退款成功,交易自动关闭")},
        {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), QStringLiteral("付款以前,卖家或买家主动关闭交易")},
        {QStringLiteral("TRADE_PLATFORM_STORE"), QStringLiteral("平台直送交易")}};
    return labels;
}

const QStringList &TCrmTradeController::Titles()
{
    // Matched to CrmColumns by position alone; a column added there needs its heading at the same
    // place here.
    static const QStringList titles = QStringLiteral(
        "序号,卖出店铺,买家旺旺,总购买次数,总实付金额,买家姓名,买家省份,买家城市,买家手机,买家邮件,短信最后时间,邮件最后时间,"
        "短信发送状态,邮件发送状态").split(u',');
    return titles;
}

TCrmTradeController::TCrmTradeController(TDbConnection &db, IPipelinePrompts &prompts)
    : FDb(db), FPrompts(prompts), FGrid(std::make_unique<QStandardItemModel>())
{
    // Set once, since Run removes only rows and the headings stay.
    FGrid->setHorizontalHeaderLabels(Titles());
}

// Defined here, where QStandardItemModel is a complete type, as unique_ptr needs in order to
// delete it.
TCrmTradeController::~TCrmTradeController() = default;

int TCrmTradeController::XuHaoOfRow(int row) const
{
    QStandardItem *item = FGrid->item(row, 0);
    // A row outside the grid gives 0 instead of a failure. The value is read with the role under
    // which Run stored it.
    return item ? item->data(Qt::EditRole).toInt() : 0;
}

// Both where and having are joined into the statement as text, so they must be empty or SQL built
// in this class, starting with a space; values travel in params. WHERE acts on single orders
// before grouping, so counts and sums cover only the matching orders.
void TCrmTradeController::Run(const QString &where, const QString &having, const QList<QPair<QString, QVariant>> &params)
{
    // The refreshing callers pass these very members in, which makes the assignments harmless
    // self-assignments.
    FWhere = where;
    FHaving = having;
    FParams = params;
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("SELECT top_xuhao,top_seller_nick,top_buyer_nick,COUNT(top_crm_trade_id) AS top_trade_count,"
                            "SUM(top_payment) AS top_payment_sum,top_receiver_name,top_receiver_state,top_receiver_city,"
                            "top_receiver_mobile,top_buyer_email,top_sms_lasttime,top_email_lasttime,top_custom_kind,"
                            "top_sms_status,top_email_status FROM top_crm_trade")
             + where + QStringLiteral(" GROUP BY ") + CrmGroupColumns + having + QStringLiteral(" ORDER BY top_xuhao"));
    for (const auto &param : params)
        q.Bind(param.first, param.second);
    q.Open();
    // The old rows go only after the query has opened, so a statement that throws leaves the grid
    // as it was.
    FGrid->removeRows(0, FGrid->rowCount());
    for (; !q.Eof(); q.Next()) {
        QList<QStandardItem *> row;
        for (const QString &column : CrmColumns()) {
            auto *item = new QStandardItem;
            item->setEditable(false);
            const TField field = q.FieldByName(column);
            // A status other than 0 shows as a ticked box, and the number itself is kept as the
            // item's value. Numeric columns are stored as numbers rather than text, so that
            // sorting puts 9 before 10.
            if (column == u"top_sms_status" || column == u"top_email_status") {
                item->setCheckable(true);
                item->setCheckState(field.AsInteger() ? Qt::Checked : Qt::Unchecked);
                item->setData(field.AsInteger(), Qt::EditRole);
            } else if (column == u"top_payment_sum") {
                item->setData(field.AsFloat(), Qt::EditRole);
            } else if (column == u"top_xuhao" || column == u"top_trade_count") {
                item->setData(field.AsInteger(), Qt::EditRole);
            } else {
                item->setData(field.AsString(), Qt::EditRole);
            }
            row << item;
        }
        // The model takes ownership of the items.
        FGrid->appendRow(row);
    }
}

void TCrmTradeController::ShowAll()
{
    // Empty conditions also replace the remembered ones, so later refreshes show the whole list
    // again.
    Run(QString(), QString(), {});
}

// Each filled field adds one condition and blank ones add none; the conditions are joined by AND.
// With all fields blank the result is the same as ShowAll.
void TCrmTradeController::Filter(const TCrmFilter &filter)
{
    QStringList conditions;
    QList<QPair<QString, QVariant>> params;
    if (!filter.SellerNick.trimmed().isEmpty()) {
        conditions << QStringLiteral("(top_seller_nick = :nick)");
        params.append({QStringLiteral(":nick"), filter.SellerNick.trimmed()});
    }
    if (!filter.StatusLabel.trimmed().isEmpty()) {
        // A label that is not in StatusLabels leaves the code empty, and the condition is still
        // added, so the search is for an empty status and not for all.
        QString code;
        for (const auto &status : StatusLabels())
            if (status.second == filter.StatusLabel.trimmed())
                code = status.first;
        conditions << QStringLiteral("(top_status = :status)");
        params.append({QStringLiteral(":status"), code});
    }
    if (!filter.CustomKind.trimmed().isEmpty()) {
        conditions << QStringLiteral("(top_custom_kind = :kind)");
        params.append({QStringLiteral(":kind"), filter.CustomKind.trimmed()});
    }
    if (!filter.Provinces.isEmpty()) {
        QStringList names;
        for (int i = 0; i < filter.Provinces.size(); ++i) {
            // Each province gets its own placeholder: three of them give IN (:p0,:p1,:p2).
            names << QStringLiteral(":p%1").arg(i);
            params.append({names.last(), filter.Provinces.at(i)});
        }
        conditions << QStringLiteral("(top_receiver_state IN (%1))").arg(names.join(u','));
    }
    // The operators come from their drop-downs, the numbers from digits-only boxes; both are checked here.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    QStringList groups;
    // Adds a condition on the whole group, or nothing if the operator or number is blank or unfit;
    // 12.5 and -1 fail the digits test. The operator has to be text, as a placeholder can stand
    // only for a value: >= with 3 gives (COUNT(top_crm_trade_id) >= :count) with 3 bound.
    const auto group = [&](const QString &expr, const QString &op, const QString &number, const QString &name) {
        if (op.isEmpty() || number.trimmed().isEmpty() || !Operators().contains(op) || !digits.match(number.trimmed()).hasMatch())
            return;
        groups << QStringLiteral("(%1 %2 %3)").arg(expr, op, name);
        params.append({name, number.trimmed().toLongLong()});
    };
    // Works on what the WHERE conditions let through: of a customer's five orders, if two have the
    // chosen status, the count compared here is 2.
    group(QStringLiteral("COUNT(top_crm_trade_id)"), filter.CountOperator, filter.Count, QStringLiteral(":count"));
    group(QStringLiteral("SUM(top_payment)"), filter.AmountOperator, filter.Amount, QStringLiteral(":amount"));
    Run(conditions.isEmpty() ? QString() : QStringLiteral(" WHERE (") + conditions.join(QStringLiteral(" AND ")) + u')',
        groups.isEmpty() ? QString() : QStringLiteral(" HAVING ") + groups.join(QStringLiteral(" AND ")), params);
}

void TCrmTradeController::Search(const QString &text)
{
    const QString keyword = text.trimmed();
    // A blank keyword leaves the grid and the remembered query alone; it does not bring the whole
    // list back.
    if (keyword.isEmpty())
        return;
    const TSqlDialect &dialect = FDb.Dialect();
    QStringList likes;
    // The number is cast to text so that it can be compared by pattern like the other columns.
    for (const char *column : {"top_seller_nick", "top_buyer_nick", "top_receiver_name", "top_receiver_state",
                               "top_receiver_city", "top_receiver_mobile", "top_buyer_email", "CAST(top_xuhao AS VARCHAR)",
                               "top_custom_kind"})
        likes << dialect.TextLike(QString::fromLatin1(column), QStringLiteral(":keyword"));
    // Replaces an earlier filter instead of narrowing it. The nine conditions share one
    // placeholder, so a single value is bound.
    Run(QStringLiteral(" WHERE (") + likes.join(QStringLiteral(" OR ")) + u')', QString(),
        {{QStringLiteral(":keyword"), TSqlDialect::LikeContains(keyword)}});
}

int TCrmTradeController::ImportOrders()
{
    // The receiver as the order grids show it: the list keeps no decrypted name or number.
    TAqApi q(FDb);
    // NOT EXISTS leaves out orders already listed, so a repeated import adds just the new ones; a
    // status that changed since the first import is not carried over. The ordering by top_trade_id
    // decides who gets the lower new number.
    q.SetSql(QStringLiteral("SELECT t.top_tid,t.top_trade_from,t.top_seller_nick,t.top_buyer_nick,t.top_created,t.top_status,"
                            "t.top_payment,t.top_masked_recv_name AS top_receiver_name,t.top_receiver_state,t.top_receiver_city,"
                            "t.top_masked_recv_mobile AS top_receiver_mobile,t.top_buyer_email FROM top_trade t WHERE NOT EXISTS "
                            "(SELECT 1 FROM top_crm_trade c WHERE c.top_tid = t.top_tid) ORDER BY t.top_trade_id"))
        .Open();
    TCrmTradeApi api(FDb);
    TDbTransaction transaction(FDb);
    int added = 0;
    for (; !q.Eof(); q.Next()) {
        const auto text = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        // The kind and the sending states and times are not set here and keep the defaults of
        // TCrmTradeRow.
        TCrmTradeRow row;
        row.Tid = text("top_tid");
        row.TradeFrom = text("top_trade_from");
        row.SellerNick = text("top_seller_nick");
        row.BuyerNick = text("top_buyer_nick");
        row.Created = text("top_created");
        row.Status = text("top_status");
        row.Payment = q.FieldByName(QStringLiteral("top_payment")).AsFloat();
        row.ReceiverName = text("top_receiver_name");
        row.ReceiverState = text("top_receiver_state");
        row.ReceiverCity = text("top_receiver_city");
        row.ReceiverMobile = text("top_receiver_mobile");
        row.BuyerEmail = text("top_buyer_email");
        // Asked for each order right before its insert, so that it sees the rows added earlier in
        // this import. If a new buyer has two orders and the highest number is 7, the first gets 8
        // and the second finds 8. The match uses the masked mobile, as that is what the list
        // stores.
        row.XuHao = api.CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(row.BuyerNick, row.ReceiverMobile,
                                                                                     row.BuyerEmail);
        api.Insert(row);
        ++added;
    }
    transaction.Commit();
    return added;
}

void TCrmTradeController::DeleteCustomers(const QList<int> &rows)
{
    // The grid is not touched until the loop is over, so the row indexes stay valid throughout. If
    // two rows share a number, the first delete removes both and the second finds nothing.
    TCrmTradeApi api(FDb);
    for (int row : rows)
        api.DeleteTidByTopXuhao(XuHaoOfRow(row));
    Run(FWhere, FHaving, FParams);
}

bool TCrmTradeController::MarkCustomKind(const QList<int> &rows, const QString &kind)
{
    if (rows.isEmpty()) {
        FPrompts.Inform(QStringLiteral("没有勾选订单,操作终止"));
        return false;
    }
    QList<int> xuhaos;
    // Grid rows are turned into numbers before the update, and the mark then covers all orders of
    // each number, including those that the current filter hides.
    for (int row : rows)
        xuhaos << XuHaoOfRow(row);
    TCrmTradeApi(FDb).MarkTopCustomKindByTopXuhaoList(xuhaos, kind.trimmed());
    FPrompts.Inform(QStringLiteral("操作成功"));
    // Under a filter by kind, customers just given another kind disappear from the grid here.
    Run(FWhere, FHaving, FParams);
    return true;
}

QStringList TCrmTradeController::CustomKinds()
{
    const QString list = TCrmTradeApi(FDb).GetTopCustomKindListStr();
    // Splitting an empty string would give a list with one empty entry, not an empty list.
    return list.isEmpty() ? QStringList() : list.split(u',');
}

QStringList TCrmTradeController::SellerNicks()
{
    TAqApi q(FDb);
    // Taken from the shops and not from the customer list, so a shop without imported orders is
    // offered too.
    q.SetSql(QStringLiteral("SELECT DISTINCT top_seller_nick FROM top_shop ORDER BY top_seller_nick")).Open();
    QStringList nicks;
    for (; !q.Eof(); q.Next())
        nicks << q.FieldByName(QStringLiteral("top_seller_nick")).AsString();
    return nicks;
}

bool TCrmTradeController::ClearAll()
{
    // The second question comes only after a yes to the first, and a no to either leaves the table
    // untouched.
    if (!FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("此操作将清空CRM中所有订单,请确认是否清空订单？"))
        || !FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("清空后无法恢复,请再次确认是否清空？")))
        return false;
    TCrmTradeApi(FDb).DeleteAll();
    Run(FWhere, FHaving, FParams);
    return true;
}

bool TCrmTradeController::ExportMobiles(const QList<int> &rows)
{
    QStringList mobiles;
    for (int row : rows) {
        // Column 8 is top_receiver_mobile in CrmColumns. Rows without a mobile are skipped.
        QStandardItem *item = FGrid->item(row, 8);
        if (item && !item->text().isEmpty())
            mobiles << item->text();
    }
    // Sorting has to come first, because std::unique drops only neighbouring duplicates: B, A, B
    // becomes A, B, B and then A, B.
    std::sort(mobiles.begin(), mobiles.end());
    mobiles.erase(std::unique(mobiles.begin(), mobiles.end()), mobiles.end());
    const QString chosen = FPrompts.SaveFileName(QStringLiteral("Txt文本 (*.txt)"));
    // No chosen name, as after a canceled dialog, is reported as a failed export, and nothing is
    // written.
    if (chosen.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导出失败"));
        return false;
    }
    QString text;
    for (const QString &mobile : mobiles)
        text += mobile + QStringLiteral("\r\n");
    // The suffix is appended to whatever name was chosen. On failure this returns without the
    // success message.
    if (!WriteFileOrTell(FPrompts, chosen + QStringLiteral(".txt"), ToGb18030(text)))
        return false;
    FPrompts.Inform(QStringLiteral("导出成功"));
    return true;
}

QList<QPair<QString, int>> TCrmTradeController::Distribution(const QString &column)
{
    // The column name goes into the SQL text and cannot be bound, so anything outside this list
    // returns an empty result without a query.
    static const QStringList allowed{QStringLiteral("top_receiver_state"), QStringLiteral("top_receiver_city"),
                                     QStringLiteral("top_trade_from")};
    QList<QPair<QString, int>> counts;
    if (!allowed.contains(column))
        return counts;
    TAqApi q(FDb);
    // Counts orders, not customers, with the largest group first and ties in order of the value.
    // COUNT of a column skips NULL, so orders without a value form a group counted as 0.
    q.SetSql(QStringLiteral("SELECT %1 AS v,COUNT(%1) AS top_count FROM top_crm_trade GROUP BY %1 ORDER BY COUNT(%1) DESC, %1")
                 .arg(column))
        .Open();
    for (; !q.Eof(); q.Next())
        counts.append({q.FieldByName(QStringLiteral("v")).AsString(), q.FieldByName(QStringLiteral("top_count")).AsInteger()});
    return counts;
}
