// The rules that reach beyond the order tables: the buyer's unpaid trades at Taobao (12), the provinces of
// the area tree (18) and the seller's keyword rules (15).
#include "orders/pipeline/audit/do_exception_tid_api.h"

#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/top_wrapper_apis.h"
#include "data/audit/physical_key_api.h"
#include "data/query/aq_api.h"
#include "data/query/row_reader.h"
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
#include <string>
#include <unordered_map>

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

QString TDoExceptionTidApi::KeywordColumn(const QString &field)
{
    // The column comes from a table row: only a column of the known list is ever asked for. A text is
    // compared in lower case (the database lowers it, as its case-blind LIKE would see it), an amount as
    // its text, the flag as it is.
    if (field == TPhysicalKeyApi::FlagField)
        return field;
    if (field == QLatin1String("top_price") || field == QLatin1String("top_payment"))
        return "CAST(" + field + " AS TEXT)";
    return "LOWER(" + field + ")";
}

QStringList TDoExceptionTidApi::KeywordColumns(bool lines) const
{
    QStringList columns;
    for (const TPhysicalKeyRule &rule : TPhysicalKeyApi(&Conn()).Rules(true))
        if (TPhysicalKeyApi::IsKnownField(rule.Field) && TPhysicalKeyApi::IsOrderLineField(rule.Field) == lines)
            if (const QString column = KeywordColumn(rule.Field); !columns.contains(column))
                columns << column;
    return columns;
}

int TDoExceptionTidApi::DoCustomKeyCheck()
{
    const std::vector<TPhysicalKeyRule> rules = TPhysicalKeyApi(&Conn()).Rules(true);
    if (rules.empty())
        return 0;
    const QStringList tradeColumns = KeywordColumns(false);
    const QStringList lineColumns = KeywordColumns(true);
    const TScopeRowsUse use(*this, &tradeColumns);
    const TAuditScopeRows &scope = use.Rows();
    // The groups in scope are fixed before the first rule: every rule matches against the same groups, so
    // the reason of the rule applied last (the smallest id) stays on an order several rules match.
    const std::vector<char> in = scope.GroupsWith([&](const TRow &r) { return scope.Pending(r); });
    std::vector<int> groupRows(scope.Groups().size(), 0);
    for (const TRow &r : scope.Rows())
        ++groupRows[size_t(r.Group)];
    // The lines of those groups, with the columns their rules test.
    struct TLines {
        std::vector<int> Group;
        std::vector<std::string> Text;  // by line and column
        std::vector<char> Null;
    } lines;
    if (!lineColumns.isEmpty()) {
        std::unordered_map<qint64, int> groupOf;
        for (size_t g = 0; g < scope.Groups().size(); ++g)
            groupOf.emplace(scope.Groups()[g], int(g));
        TRowReader::Read(Conn(),
                         "SELECT o.top_xuhao, " + lineColumns.join(QStringLiteral(", ")) + " FROM top_order o WHERE " +
                             InScope(QStringLiteral("o.top_xuhao")),
                         [&](const std::vector<TRowReader::TCell> &c) {
                             const auto group = groupOf.find(c[0].Number());
                             if (group == groupOf.end())
                                 return;  // a group that came into the scope since its orders were read
                             lines.Group.push_back(group->second);
                             for (size_t k = 1; k < c.size(); ++k) {
                                 lines.Text.emplace_back(c[k].Text);
                                 lines.Null.push_back(c[k].Null ? 1 : 0);
                             }
                         });
    }
    // Each rule's groups; every order is written once at the end, with the reason of the last rule that
    // matched it (fifty rules matching one order were fifty rewrites of its row).
    std::vector<const QString *> reason(scope.Groups().size(), nullptr);
    int total = 0;
    TAqApi lower(Conn());
    lower.SetSql(QStringLiteral("SELECT LOWER(CAST(:key AS TEXT))"));
    for (const TPhysicalKeyRule &rule : rules) {
        if (!TPhysicalKeyApi::IsKnownField(rule.Field)) {
            TLog::Warning(DoExceptionTidRulesAuditTag, QStringLiteral("关键词规则 %1 的检测字段 %2 不是可检测的字段，已跳过").arg(rule.Id).arg(rule.Field));
            continue;
        }
        const bool flag = rule.Field == TPhysicalKeyApi::FlagField;
        std::string key;
        if (flag) {
            const int value = TPhysicalKeyApi::FlagValueOf(rule.Key);
            if (value < 0)
                continue;  // no colour the keyword begins with
            key = std::to_string(value);
        } else {
            // Lowered as the texts are, by the database.
            lower.Bind(":key", rule.Key).Open();
            key = lower.Data().Field(0).AsString().toStdString();
            lower.Close();
        }
        const auto matches = [&](std::string_view text) { return flag ? text == key : text.find(key) != std::string_view::npos; };
        std::vector<char> matched(scope.Groups().size(), 0);
        const QString column = KeywordColumn(rule.Field);
        if (TPhysicalKeyApi::IsOrderLineField(rule.Field)) {
            const size_t k = size_t(lineColumns.indexOf(column)), width = size_t(lineColumns.size());
            for (size_t l = 0; l < lines.Group.size(); ++l)
                if (!lines.Null[l * width + k] && matches(lines.Text[l * width + k]))
                    matched[size_t(lines.Group[l])] = 1;
        } else {
            const int k = int(scope.ExtraColumns().indexOf(column));
            for (size_t i = 0; i < scope.Rows().size(); ++i) {
                const TRow &r = scope.Rows()[i];
                if (in[size_t(r.Group)] && !matched[size_t(r.Group)] && !scope.ExtraIsNull(i, k) && matches(scope.Extra(i, k)))
                    matched[size_t(r.Group)] = 1;
            }
        }
        for (size_t g = 0; g < matched.size(); ++g)
            if (matched[g] && in[g]) {
                reason[g] = &rule.Memo;
                // The count is what the rules marked one by one: every row of a matched group, once per rule.
                total += groupRows[g];
            }
    }
    std::map<qint64, QString> reasons;
    for (size_t g = 0; g < reason.size(); ++g)
        if (reason[g])
            reasons.emplace(scope.Groups()[g], *reason[g]);
    RunMarking([&] { MarkGroupReasons(reasons); });
    return total;
}
