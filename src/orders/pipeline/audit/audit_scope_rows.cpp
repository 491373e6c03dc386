/*
 * Reads the orders of every group that has a pending or lately received order with one query,
 * gives each compared text a number through a hash table of its own, and holds flags and memos up
 * to date as marks are reported. Load has to come first: it empties everything, fills the rows and
 * looks up the two numbers that Pending and PendingOrRecent compare with. Apply then writes marks
 * into the rows in the order given. The texts are views into byte blocks the object owns, so they
 * end with the next Load or with the object.
 */
#include "orders/pipeline/audit/audit_scope_rows.h"

#include "data/connection/db_connection.h"
#include "data/query/row_reader.h"
#include "orders/pipeline/audit/do_exception_tid_api.h"

#include <algorithm>

int TAuditScopeRows::Find(std::string_view text) const
{
    if (FSlots.empty())
        return -1;
    const size_t hash = std::hash<std::string_view>()(text);
    // The number of slots is a power of two, so the mask stands for a modulo: with 65536 slots a
    // hash of 65537 starts at slot 1. At least half of the slots are free, so the probe comes to a
    // -1 and ends.
    for (size_t at = hash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
        const int number = FSlots[at];
        if (number < 0)
            return -1;
        if (FTexts[size_t(number)].Hash == hash && FTexts[size_t(number)].Text == text)
            return number;
    }
}

int TAuditScopeRows::Intern(std::string_view text)
{
    // Growing comes before the probe, since a slot found in the old table means nothing in the new
    // one. The first text takes this way too, as 1 * 2 >= 0.
    if (FTexts.size() * 2 >= FSlots.size())
        Grow();
    const size_t hash = std::hash<std::string_view>()(text);
    size_t at = hash & (FSlots.size() - 1);
    for (;; at = (at + 1) & (FSlots.size() - 1)) {
        const int number = FSlots[at];
        if (number < 0)
            break;
        if (FTexts[size_t(number)].Hash == hash && FTexts[size_t(number)].Text == text)
            return number;
    }
    const int number = int(FTexts.size());
    FTexts.push_back({Keep(text), hash});
    FSlots[at] = number;
    return number;
}

std::string_view TAuditScopeRows::Keep(std::string_view text)
{
    // A text never spans two blocks: the rest of the old block stays unused, and a text above 1
    // MiB gets a block of its own size. Blocks do not move, so earlier views stay good when FBytes
    // grows.
    if (text.size() > FBytesLeft) {
        const size_t size = std::max<size_t>(text.size(), 1 << 20);
        FBytes.push_back(std::make_unique<char[]>(size));
        FBytesAt = FBytes.back().get();
        FBytesLeft = size;
    }
    std::copy(text.begin(), text.end(), FBytesAt);
    const std::string_view kept(FBytesAt, text.size());
    FBytesAt += text.size();
    FBytesLeft -= text.size();
    return kept;
}

void TAuditScopeRows::Grow()
{
    FSlots.assign(std::max<size_t>(FSlots.size() * 2, 1 << 16), -1);
    // The stored hashes place every number anew without reading a text. Number 0, the NULL, gets
    // no slot and so is never found.
    for (size_t number = 1; number < FTexts.size(); ++number) {
        size_t at = FTexts[number].Hash & (FSlots.size() - 1);
        while (FSlots[at] >= 0)
            at = (at + 1) & (FSlots.size() - 1);
        FSlots[at] = int(number);
    }
}

QString TAuditScopeRows::Text(int number) const
{
    const std::string_view text = FTexts[size_t(number)].Text;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void TAuditScopeRows::Load(TDbConnection &connection, const QStringList &extra)
{
    FRows.clear();
    FExtraColumns = extra;
    FExtra.clear();
    FExtraNull.clear();
    FGroups.clear();
    FByTradeId.clear();
    FSlots.clear();
    FBytes.clear();
    FBytesLeft = 0;
    FTexts.clear();
    FTexts.push_back({});  // Null's place: no text maps to it
    const TSqlDialect &d = connection.Dialect();
    // The subselect picks the group numbers and the outer query reads all orders of these groups,
    // so a rule also sees the siblings that are not pending themselves.
    const QString sql =
        "SELECT top_trade_id, top_xuhao, top_exception_status, top_tid, top_status, top_exception_memo, "
        "CASE WHEN top_status = 'WAIT_BUYER_CONFIRM_GOODS' AND top_pay_time >= " +
        d.DateAdd(TDatePart::Day, QStringLiteral("-1"), d.Now()) +
        " THEN 1 ELSE 0 END, top_buyer_id, top_buyer_nick, top_print_logistics_status, top_search_recv_addr, top_plain_recv_addr, "
        "top_plain_recv_name, top_seller_nick, top_company_name, top_type, top_buyer_message, top_seller_memo, top_receiver_state, "
        "top_receiver_city, top_receiver_town" + (extra.isEmpty() ? QString() : ", " + extra.join(QStringLiteral(", "))) +
        " FROM top_trade WHERE top_xuhao IN (SELECT s.top_xuhao FROM top_trade s WHERE " +
        TDoExceptionTidApi::PendingOrRecentCondition(d, QStringLiteral("s.")) + ")";
    std::unordered_map<qint64, int> groupOf;
    TRowReader::Read(connection, sql, [&](const std::vector<TRowReader::TCell> &c) {
        const auto text = [&](size_t i) { return c[i].Null ? Null : Intern(c[i].Text); };
        TRow row;
        row.TradeId = c[0].Number(0);
        row.Xuhao = c[1].Number(0);
        row.Flag = int(c[2].Number(-1));
        row.FlagText = text(2);
        row.Tid = text(3);
        row.Status = text(4);
        row.Memo = text(5);
        row.ReceivedRecently = c[6].Number(0) == 1;
        row.BuyerId = text(7);
        row.BuyerNick = text(8);
        row.Printed = text(9);
        row.SearchAddress = text(10);
        row.PlainAddress = text(11);
        row.PlainName = text(12);
        row.SellerNick = text(13);
        row.Company = text(14);
        row.Type = text(15);
        row.Message = c[16].Null ? std::string_view() : Keep(c[16].Text);
        row.SellerMemo = c[17].Null ? std::string_view() : Keep(c[17].Text);
        row.State = text(18);
        row.City = text(19);
        row.Town = text(20);
        // The extras lie flat, row after row: with two of them, column 1 of row 3 is at 3 * 2 + 1
        // = 7.
        for (size_t k = 21; k < c.size(); ++k) {
            FExtra.push_back(c[k].Null ? std::string_view() : Keep(c[k].Text));
            FExtraNull.push_back(c[k].Null ? 1 : 0);
        }
        const auto [group, added] = groupOf.try_emplace(row.Xuhao, int(FGroups.size()));
        if (added)
            FGroups.push_back(row.Xuhao);
        row.Group = group->second;
        FByTradeId.emplace(row.TradeId, FRows.size());
        FRows.push_back(row);
    });
    FWaitSend = Find("WAIT_SELLER_SEND_GOODS");
    FApproved = Find(TDoExceptionTidApi::ApprovedForGood.toStdString());
}

void TAuditScopeRows::Apply(const std::vector<TEcho> &echoes)
{
    for (const TEcho &echo : echoes) {
        const int flagText = Intern(std::to_string(echo.Flag));
        const int memo = echo.Memo.isNull() ? Null : Intern(echo.Memo.toStdString());
        for (const qint64 id : echo.TradeIds) {
            const auto it = FByTradeId.find(id);
            if (it == FByTradeId.end())
                continue;  // an order outside the groups read: no rule of the run looks at it
            TRow &row = FRows[it->second];
            row.Flag = echo.Flag;
            row.FlagText = flagText;
            row.Memo = memo;
        }
    }
    // The approving memo may enter the texts only with an echo. FWaitSend needs no such second
    // look, since echoes change no status.
    if (FApproved < 0)
        FApproved = Find(TDoExceptionTidApi::ApprovedForGood.toStdString());
}

bool TAuditScopeRows::Pending(const TRow &row) const
{
    // Without any approved memo FApproved is -1, which no row's memo equals. A NULL memo is 0 and
    // passes as well, as COALESCE lets it in the SQL condition.
    return row.Status == FWaitSend && FWaitSend >= 0 && row.Flag == 0 && row.Memo != FApproved;
}

bool TAuditScopeRows::PendingOrRecent(const TRow &row) const
{
    return ((row.Status == FWaitSend && FWaitSend >= 0) || row.ReceivedRecently) && row.Flag == 0 && row.Memo != FApproved;
}
