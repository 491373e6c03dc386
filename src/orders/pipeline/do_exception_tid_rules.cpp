// The rules that reach beyond the order tables: the buyer's unpaid trades at Taobao (12), the provinces of
// the area tree (18) and the seller's keyword rules (15).
#include "orders/pipeline/do_exception_tid_api.h"

#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/top_wrapper_apis.h"
#include "data/audit/physical_key_api.h"
#include "data/query/aq_api.h"
#include "platform/areas/area_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/global_api.h"

#include <array>
#include <map>
#include <set>

namespace {

const QString DoExceptionTidRulesAuditTag = QStringLiteral("订单体检");

// The length of the area's full, short or alias name that the text begins with; 0 when none does.
int BeginsWithName(const TAreaItem &area, QStringView text)
{
    if (!area.FullNameRef().isEmpty() && text.startsWith(area.FullNameRef()))
        return int(area.FullNameRef().size());
    if (!area.ShortNameRef().isEmpty() && text.startsWith(area.ShortNameRef()))
        return int(area.ShortNameRef().size());
    for (const QString &alias : area.AliasList())
        if (!alias.isEmpty() && text.startsWith(alias))
            return int(alias.size());
    return 0;
}

bool IsNameOf(const TAreaItem &area, const QString &name)
{
    return name == area.ShortNameRef() || name == area.FullNameRef() || area.AliasList().contains(name);
}

// Taobao's page of the buyers' unpaid trades.
constexpr const char *UnpaidPageSize = "40";
constexpr int UnpaidDays = 7;

} // namespace

// --- 12

int TDoExceptionTidApi::DoSameBuyerNickExistWaitBuyerPayTidAtTaobao(const QString &sellerNick, const QString &shopKind)
{
    const QString shopKey = TGlobalApi::GetShopKey(sellerNick, shopKind);
    if (shopKind != QLatin1String("Top"))
        return 0;
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
    const auto taobao = std::dynamic_pointer_cast<ITopShopItem>(shop);

    // The scope's buyers by nick. Taobao names a buyer by nick alone, so the nick is the key (a key of
    // nick and buyer id would find only the orders stored without a buyer id).
    std::map<QString, std::vector<qint64>> groups;
    {
        TAqApi rows(Conn());
        rows.SetSql("SELECT DISTINCT top_xuhao, top_buyer_nick FROM top_trade WHERE " + InScope(QStringLiteral("top_xuhao"))).Open();
        for (; !rows.Eof(); rows.Next())
            groups[rows.Data().Field(1).AsString()].push_back(rows.Data().Field(0).AsInt64());
    }

    // The marketplace's unpaid trades of the last days, page by page; the buyers' nicks come protected
    // and are read with the shop's data secret.
    const TDateTime now = TDateTime::Now();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString start = now.AddDays(-UnpaidDays).ToString(format);
    const QString end = now.ToString(format);
    QStringList matched;
    for (int page = 1;; ++page) {
        const QString reply = TTopTradeApi::TaobaoTradesSoldGet(sellerNick, shopKey, QStringLiteral("buyer_nick"), start, end,
                                                                QStringLiteral("WAIT_BUYER_PAY"), QString(), QString(), QString(),
                                                                QString(), QString(), QString::number(page),
                                                                QString::fromLatin1(UnpaidPageSize), QStringLiteral("true"));
        const TJson data = TJson::Parse(reply.toUtf8());
        const TJson *trades = data.ItemByPath(QStringLiteral("trades.tradeList"));
        if (!trades)
            break;
        for (int i = 0; i < trades->Count(); ++i) {
            QString nick = (*trades)[i].ValueByName(QStringLiteral("buyerNick"));
            if (taobao)
                nick = taobao->DecryptBase64(nick, TTaobaoKeyType::tktNormal, TOrderEncryptPart::epNick);
            if (!nick.isEmpty() && groups.count(nick))
                matched << nick;
        }
        if (!data.BoolByName(QStringLiteral("hasNext"), false))
            break;
    }
    int count = 0;
    RunMarking([&] {
        count = 0;
        for (const QString &nick : matched) {
            for (const qint64 group : groups[nick])
                MarkExceptionStatusMemoByXuhao(group, 1, UnpaidAtTaobao);
            ++count;
            Yield();
        }
    });
    return count;
}

// --- 18

QString TDoExceptionTidApi::CleanDetailAddress(const QString &address, const QString &town)
{
    const QString text = address.trimmed();
    if (!town.isEmpty() && text.size() >= town.size()) {
        bool begins = true;
        for (qsizetype i = 0; i < town.size() && begins; ++i)
            begins = text[i] == town[i] || text[i] == u'*';  // a masked character stands for any
        if (begins)
            return text.mid(town.size());
    }
    static const QStringList TownWords = {QStringLiteral("乡"), QStringLiteral("镇"), QStringLiteral("街道"), QStringLiteral("苏木"),
                                          QStringLiteral("辖区")};
    const TAreaItemPtr root = TAreaItem::Root();
    for (const TAreaItemPtr &province : root ? root->Items() : std::vector<TAreaItemPtr>()) {
        const QString &shortName = province->ShortNameRef();
        if (shortName.isEmpty())
            continue;
        const qsizetype at = text.indexOf(shortName);
        if (at <= 0)
            continue;
        const QStringView before = QStringView(text).left(at);
        for (const QString &word : TownWords)
            if (before.endsWith(word))
                return text.mid(at);
    }
    return text;
}

int TDoExceptionTidApi::DoReceiverProvinceMismatch()
{
    const TAreaItemPtr root = TAreaItem::Root();
    if (!root)
        return 0;
    struct TAddress {
        qint64 Group;
        QString City, Town, Address;
    };
    std::vector<TAddress> rows;
    {
        // Each group's orders once for every buyer nick and receiver area and address they hold.
        const TScopeRowsUse use(*this);
        const TAuditScopeRows &scope = use.Rows();
        const std::vector<char> in = scope.GroupsWith([&](const TRow &r) { return scope.Pending(r); });
        std::set<std::array<qint64, 6>> seen;
        for (const TRow &r : scope.Rows())
            if (in[size_t(r.Group)] && seen.insert({r.Xuhao, r.BuyerNick, r.State, r.City, r.Town, r.PlainAddress}).second)
                rows.push_back({r.Xuhao, scope.Text(r.City), scope.Text(r.Town), scope.Text(r.PlainAddress)});
    }
    int count = 0;
    RunMarking([&] {
        count = 0;
        for (const TAddress &row : rows) {
            const QString cleaned = CleanDetailAddress(row.Address, row.Town);
            if (cleaned.isEmpty())
                continue;
            for (const TAreaItemPtr &province : root->Items()) {
                const int length = BeginsWithName(*province, cleaned);
                if (length == 0)
                    continue;
                const QStringView rest = QStringView(cleaned).mid(length);
                for (const TAreaItemPtr &city : province->Items()) {
                    if (BeginsWithName(*city, rest) == 0)
                        continue;
                    if (!IsNameOf(*city, row.City)) {
                        MarkExceptionStatusMemoByXuhao(row.Group, 1, OtherProvinceInAddress);
                        ++count;
                    }
                    break;
                }
            }
        }
    });
    return count;
}

// --- 15

int TDoExceptionTidApi::DoCustomPhysicalKeyTid()
{
    return DoCustomKeyCheck();
}

int TDoExceptionTidApi::DoCustomKeyCheck()
{
    const std::vector<TPhysicalKeyRule> rules = TPhysicalKeyApi(&Conn()).Rules(true);
    if (rules.empty())
        return 0;
    const TSqlDialect &d = Conn().Dialect();
    int total = 0;
    RunMarking([&] {
        total = 0;
        TAqApi step(Conn());
        // The groups in scope are fixed before the first rule: every rule matches against the same groups,
        // so the reason of the rule applied last (the smallest id) stays on an order several rules match.
        step.SetSql(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS audit_scope (top_xuhao BIGINT PRIMARY KEY)")).ExecSql();
        step.SetSql(QStringLiteral("DELETE FROM audit_scope")).ExecSql();
        step.SetSql("INSERT INTO audit_scope (top_xuhao) SELECT DISTINCT top_xuhao FROM top_trade WHERE " + PendingCondition(QString())).ExecSql();
        // The scope's orders and lines, with only the columns the rules look at, copied once: each rule then
        // reads those few rows, not the whole order tables (fifty rules were fifty passes over them).
        QStringList tradeFields, lineFields;
        for (const TPhysicalKeyRule &rule : rules)
            if (TPhysicalKeyApi::IsKnownField(rule.Field)) {
                QStringList &fields = TPhysicalKeyApi::IsOrderLineField(rule.Field) ? lineFields : tradeFields;
                if (!fields.contains(rule.Field))
                    fields << rule.Field;
            }
        const auto isAmount = [](const QString &field) { return field == QLatin1String("top_price") || field == QLatin1String("top_payment"); };
        // The columns come from table rows: only columns of the known list reach these statements. A text is
        // copied in lower case once, and every rule then matches it with a plain LIKE of its lowered keyword:
        // a LIKE that ignores case lowers the whole text again for each of the fifty rules (on PostgreSQL
        // five times the cost of the plain one). Amounts are matched as their text, the flag as it is.
        const auto copyScope = [&](const QString &copy, const QString &table, const QStringList &fields) {
            step.SetSql("DROP TABLE IF EXISTS " + copy).ExecSql();
            if (fields.isEmpty())
                return;
            QStringList columns;
            for (const QString &field : fields)
                columns << (field == TPhysicalKeyApi::FlagField ? "x." + field
                                                                 : (isAmount(field) ? "CAST(x." + field + " AS TEXT)" : "LOWER(x." + field + ")") +
                                                                       " AS " + field);
            step.SetSql("CREATE TEMP TABLE " + copy + " AS SELECT x.top_xuhao, " + columns.join(QStringLiteral(", ")) + " FROM audit_scope t JOIN " +
                        table + " x ON x.top_xuhao = t.top_xuhao")
                .ExecSql();
            if (d.IsPostgres())
                step.SetSql("ANALYZE " + copy).ExecSql();
        };
        copyScope(QStringLiteral("audit_scope_trades"), QStringLiteral("top_trade"), tradeFields);
        copyScope(QStringLiteral("audit_scope_lines"), QStringLiteral("top_order"), lineFields);
        // Each rule's groups are gathered first and every order is written once at the end, with the reason
        // of the last rule that matched it: fifty rules matching one order were fifty rewrites of its row.
        step.SetSql(QStringLiteral("DROP TABLE IF EXISTS audit_key_matches")).ExecSql();
        step.SetSql(QStringLiteral("CREATE TEMP TABLE audit_key_matches (top_xuhao BIGINT NOT NULL, pos INTEGER NOT NULL, memo TEXT, "
                                   "PRIMARY KEY (top_xuhao, pos))"))
            .ExecSql();
        int pos = 0;
        for (const TPhysicalKeyRule &rule : rules) {
            // The column comes from a table row: only a column of the known list ever reaches the statement.
            if (!TPhysicalKeyApi::IsKnownField(rule.Field)) {
                TLog::Warning(DoExceptionTidRulesAuditTag, QStringLiteral("关键词规则 %1 的检测字段 %2 不是可检测的字段，已跳过").arg(rule.Id).arg(rule.Field));
                continue;
            }
            const bool line = TPhysicalKeyApi::IsOrderLineField(rule.Field);
            const QString column = QStringLiteral("k.") + rule.Field;
            QString test;
            QVariant value;
            if (rule.Field == TPhysicalKeyApi::FlagField) {
                const int flag = TPhysicalKeyApi::FlagValueOf(rule.Key);
                if (flag < 0)
                    continue;  // no colour the keyword begins with
                test = column + " = :key";
                value = QString::number(flag);
            } else {
                test = column + " LIKE LOWER(CAST(:key AS TEXT)) ESCAPE '\\'";
                value = TSqlDialect::LikeContains(rule.Key);
            }
            const QString copy = line ? QStringLiteral("audit_scope_lines") : QStringLiteral("audit_scope_trades");
            step.SetSql("INSERT INTO audit_key_matches (top_xuhao, pos, memo) SELECT DISTINCT k.top_xuhao, CAST(:pos AS INTEGER), CAST(:memo AS TEXT) FROM " + copy +
                        " k WHERE " + test)
                .Bind(":pos", ++pos)
                .Bind(":memo", rule.Memo)
                .Bind(":key", value);
            step.ExecSql();
        }
        if (d.IsPostgres())
            step.SetSql(QStringLiteral("ANALYZE audit_key_matches")).ExecSql();
        // The count is what the rules marked one by one: every row of a matched group, once per rule.
        step.SetSql(QStringLiteral("SELECT COUNT(*) FROM audit_key_matches m JOIN top_trade t ON t.top_xuhao = m.top_xuhao")).Open();
        total = step.Eof() ? 0 : step.Data().Value(0, 0).toInt();
        TAqApi mark(Conn());
        ExecMark(mark.SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = (SELECT m.memo FROM "
                                            "audit_key_matches m WHERE m.top_xuhao = top_trade.top_xuhao ORDER BY m.pos DESC LIMIT 1) "
                                            "WHERE top_xuhao IN (SELECT top_xuhao FROM audit_key_matches) RETURNING top_trade_id, "
                                            "top_exception_status, top_exception_memo")));
        step.SetSql(QStringLiteral("DROP TABLE IF EXISTS audit_key_matches")).ExecSql();
        step.SetSql(QStringLiteral("DROP TABLE IF EXISTS audit_scope_trades")).ExecSql();
        step.SetSql(QStringLiteral("DROP TABLE IF EXISTS audit_scope_lines")).ExecSql();
        step.SetSql(QStringLiteral("DELETE FROM audit_scope")).ExecSql();
    });
    return total;
}
