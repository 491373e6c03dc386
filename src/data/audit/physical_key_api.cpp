/*
 * Keeps the keyword rules of top_physical_key and answers questions about the columns they may
 * test. The static lookups read one list, built on first use from FieldList, and need no
 * connection. The instance methods bind values as parameters on Conn(); Rules and SwapRules turn
 * rows into structs through RuleOf, while ShowRules hands its statement to the shared grid model.
 * Insert and Update check neither the field nor duplicates themselves, so a caller that cares asks
 * IsKnownField and CheckExistByFieldKey first.
 */
#include "data/audit/physical_key_api.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"

namespace {

// The columns of the lines among them; every other column is the order's.
const QString LineFields =
    QStringLiteral("top_title,top_sku_properties_name,top_outer_iid,top_outer_sid,top_short_title,top_item_meal_name,"
                   "top_price,top_num_iid");

// The order here is the order of both joined lists, so the nth column name belongs to the nth
// display name. Column names must stay Latin-1 and display names UTF-8, as Fields() decodes them
// that way, and a repeated display name would make GetFieldEnByCn find only the first.
const char *const FieldList[][2] = {
    {"top_buyer_message", "买家留言"},     {"top_seller_memo", "卖家备注"},       {"top_title", "商品标题"},
    {"top_sku_properties_name", "销售属性"}, {"top_outer_iid", "商家编码"},       {"top_outer_sid", "二级商家编码"},
    {"top_buyer_nick", "买家旺旺"},         {"top_seller_flag", "旗帜颜色"},       {"top_trade_from", "交易来源"},
    {"top_seller_nick", "店铺旺旺"},        {"top_plain_recv_name", "买家姓名"},   {"top_receiver_state", "买家省份"},
    {"top_receiver_city", "买家城市"},      {"top_receiver_district", "买家地区"}, {"top_plain_recv_addr", "买家详细地址"},
    {"top_plain_recv_phone", "买家电话"},   {"top_plain_recv_mobile", "买家手机"}, {"top_company_name", "快递类型"},
    {"top_invoice_info", "发票信息"},       {"top_custom_memo", "自定义备注"},     {"top_agent_nick", "代理商旺旺"},
    {"top_num_iid", "商品编号"},            {"top_short_title", "商品简称"},       {"top_item_meal_name", "套餐名称"},
    {"top_price", "商品价格"},              {"top_payment", "实付金额"},           {"top_buyer_email", "买家邮箱"},
};

// Shared by the SELECTs and by Insert, whose VALUES list follows this order; a column added here
// needs a placeholder there and a line in RuleOf.
const QString Columns = QStringLiteral("top_field,top_key,top_exception_memo");

// Reads by column name, so the row must come from a SELECT that includes the id as well as
// Columns.
TPhysicalKeyRule RuleOf(const TDataSet &row)
{
    TPhysicalKeyRule rule;
    rule.Id = row.FieldByName(QStringLiteral("top_physical_key_id")).AsInt64();
    rule.Field = row.FieldByName(QStringLiteral("top_field")).AsString();
    rule.Key = row.FieldByName(QStringLiteral("top_key")).AsString();
    rule.Memo = row.FieldByName(QStringLiteral("top_exception_memo")).AsString();
    return rule;
}

} // namespace

TPhysicalKeyApi::TPhysicalKeyApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_physical_key, connection)
{
}

const std::vector<TPhysicalKeyField> &TPhysicalKeyApi::Fields()
{
    static const std::vector<TPhysicalKeyField> fields = [] {
        std::vector<TPhysicalKeyField> list;
        for (const auto &entry : FieldList) {
            const QString column = QString::fromLatin1(entry[0]);
            // The line test is a substring search in the joined text, not a match of whole names:
            // a new order column called top_item would count as a line column, because
            // top_item_meal_name contains it.
            list.push_back({column, QString::fromUtf8(entry[1]), LineFields.contains(column)});
        }
        return list;
    }();
    return fields;
}

QString TPhysicalKeyApi::GetFieldEnListStr()
{
    QStringList columns;
    for (const TPhysicalKeyField &field : Fields())
        columns << field.Column;
    return columns.join(u',');
}

QString TPhysicalKeyApi::GetFieldCnListStr()
{
    QStringList names;
    for (const TPhysicalKeyField &field : Fields())
        names << field.Display;
    return names.join(u',');
}

// Compares the exact, case-sensitive name and stops at the first match.
QString TPhysicalKeyApi::GetFieldCnByEn(const QString &column)
{
    for (const TPhysicalKeyField &field : Fields())
        if (field.Column == column)
            return field.Display;
    return QString();
}

QString TPhysicalKeyApi::GetFieldEnByCn(const QString &display)
{
    for (const TPhysicalKeyField &field : Fields())
        if (field.Display == display)
            return field.Column;
    return QString();
}

// Works because no entry has an empty display name; one without would be reported as unknown.
bool TPhysicalKeyApi::IsKnownField(const QString &column)
{
    return !GetFieldCnByEn(column).isEmpty();
}

// False means either an order column or a column outside the list; IsKnownField tells the two
// apart.
bool TPhysicalKeyApi::IsOrderLineField(const QString &column)
{
    for (const TPhysicalKeyField &field : Fields())
        if (field.Column == column)
            return field.OrderLine;
    return false;
}

int TPhysicalKeyApi::FlagValueOf(const QString &keyword)
{
    // The position is the flag value, so the characters must keep their order: 绿色 starts with 绿
    // and gives 3, and a first character not found gives -1. The empty keyword is tested first
    // because at(0) needs a character.
    static const QString Colours = QStringLiteral("灰红黄绿蓝紫青橙");
    return keyword.isEmpty() ? -1 : int(Colours.indexOf(keyword.at(0)));
}

void TPhysicalKeyApi::Insert(const QString &field, const QString &keyword, const QString &reason)
{
    TAqApi q(Conn());
    q.SetSql("INSERT INTO top_physical_key (" + Columns + ") VALUES (:field,:key,:memo)")
        .Bind(":field", field)
        .Bind(":key", keyword)
        .Bind(":memo", reason)
        .ExecSql();
}

// Overwrites all three columns, so the caller passes the unchanged ones too; an id without a row
// changes nothing.
void TPhysicalKeyApi::Update(qint64 id, const QString &field, const QString &keyword, const QString &reason)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_physical_key SET top_field=:field,top_key=:key,top_exception_memo=:memo "
                            "WHERE top_physical_key_id=:id"))
        .Bind(":field", field)
        .Bind(":key", keyword)
        .Bind(":memo", reason)
        .Bind(":id", id)
        .ExecSql();
}

void TPhysicalKeyApi::DeleteById(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_physical_key WHERE top_physical_key_id=:id")).Bind(":id", id).ExecSql();
}

bool TPhysicalKeyApi::CheckExistByFieldKey(const QString &field, const QString &keyword, qint64 exceptId)
{
    TAqApi q(Conn());
    const TSqlDialect &d = q.Dialect();
    // The id condition lets an edited rule be saved under its own field and keyword; the default 0
    // excludes nothing as long as no rule has id 0. One row is enough to answer the question.
    q.SetSql("SELECT top_physical_key_id FROM top_physical_key WHERE " + d.TextEquals(QStringLiteral("top_field"), QStringLiteral(":field")) +
             " AND " + d.TextEquals(QStringLiteral("top_key"), QStringLiteral(":key")) + " AND top_physical_key_id<>:id " +
             d.Limit(1))
        .Bind(":field", field)
        .Bind(":key", keyword)
        .Bind(":id", exceptId)
        .Open();
    return !q.Eof();
}

QString TPhysicalKeyApi::GetExceptionMemoListStr()
{
    return FirstColumnTexts(QStringLiteral("SELECT DISTINCT top_exception_memo FROM top_physical_key "
                                           "WHERE top_exception_memo IS NOT NULL ORDER BY top_exception_memo"))
        .join(u'\n');
}

std::vector<TPhysicalKeyRule> TPhysicalKeyApi::Rules(bool descending)
{
    TAqApi q(Conn());
    q.SetSql("SELECT top_physical_key_id," + Columns + " FROM top_physical_key ORDER BY top_physical_key_id" +
             (descending ? QStringLiteral(" DESC") : QString()))
        .Open();
    std::vector<TPhysicalKeyRule> rules;
    rules.reserve(size_t(q.RecordCount()));
    for (; !q.Eof(); q.Next())
        rules.push_back(RuleOf(q.Data()));
    return rules;
}

void TPhysicalKeyApi::SwapRules(qint64 idA, qint64 idB)
{
    // With equal ids the SELECT below would find one row at most, so there is nothing to exchange.
    if (idA == idB)
        return;
    // Committed singly, a failure after the first update would leave both ids with the same
    // contents. The query and both Update calls use Conn(), which puts them in this one
    // transaction.
    TDbTransaction::Run(Conn(), [&] {
        TAqApi q(Conn());
        q.SetSql("SELECT top_physical_key_id," + Columns + " FROM top_physical_key WHERE top_physical_key_id IN (:a,:b)")
            .Bind(":a", idA)
            .Bind(":b", idB)
            .Open();
        std::vector<TPhysicalKeyRule> rules;
        for (; !q.Eof(); q.Next())
            rules.push_back(RuleOf(q.Data()));
        // If either rule has been deleted meanwhile, neither is touched. The order in which the
        // two rows arrive does not matter, since the exchange is symmetrical.
        if (rules.size() != 2)
            return;
        // Each id takes the other's contents; the ids, and so the order of the rules, stay.
        Update(rules[0].Id, rules[1].Field, rules[1].Key, rules[1].Memo);
        // Uses the copy read before the first update, so rule 3 with A and rule 7 with B end as 3
        // with B and 7 with A.
        Update(rules[1].Id, rules[0].Field, rules[0].Key, rules[0].Memo);
    });
}

void TPhysicalKeyApi::ShowRules(const QString &search)
{
    const QString text = search.trimmed();
    const TSqlDialect &d = Conn().Dialect();
    QString sql = QStringLiteral("SELECT * FROM top_physical_key ORDER BY top_physical_key_id");
    TDbParams params;
    if (!text.isEmpty()) {
        // A rule without a reason is still found by its keyword, as a NULL on one side of OR does
        // not spoil a match on the other. Both placeholders carry the same text.
        sql = "SELECT * FROM top_physical_key WHERE " + d.TextLike(QStringLiteral("top_key"), QStringLiteral(":k1")) + " OR " +
              d.TextLike(QStringLiteral("top_exception_memo"), QStringLiteral(":k2")) + " ORDER BY top_physical_key_id";
        params = {{QStringLiteral(":k1"), TSqlDialect::LikeContains(text)}, {QStringLiteral(":k2"), TSqlDialect::LikeContains(text)}};
    }
    // Through the model, so that the views over it start again from the new rows.
    TfrmClientDm::Instance().GridModel(TTableNameEnum::top_physical_key)->Open(sql, params);
}
