// audit_scope_rows.h — the orders an audit run compares, read once: every order of the groups with an order
// still to be audited or received in the last day, with the columns the comparing rules group and compare,
// each text kept once under a number. The rules that compare a buyer's or a group's orders work on these
// rows instead of each reading and sorting the wide order table again (most of a run's time), and the
// run's marks are echoed back into them, so that each rule sees what the rules before it marked.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDbConnection;

class TAuditScopeRows {
public:
    // The number of a NULL; every text, the empty one too, has a number of its own above it.
    static constexpr int Null = 0;

    struct TRow {
        qint64 TradeId = 0;
        qint64 Xuhao = 0;
        int Group = 0;        // the group's place among Groups()
        int Flag = -1;        // top_exception_status, -1 for NULL
        int FlagText = Null;  // the same as a text, for comparing
        int Tid = Null, Status = Null, Memo = Null, BuyerId = Null, BuyerNick = Null, Printed = Null;
        int SearchAddress = Null, PlainAddress = Null, PlainName = Null, SellerNick = Null, Company = Null, Type = Null;
        int State = Null, City = Null, Town = Null;
        // Only searched: kept as they come (NULL as the empty text), not numbered.
        std::string_view Message, SellerMemo;
        bool ReceivedRecently = false;  // received (not yet confirmed) and paid in the last day
    };

    // What a mark left on the orders it changed (the marking statements answer them).
    struct TEcho {
        int Flag = 0;
        QString Memo;
        std::vector<qint64> TradeIds;
    };

    // extra: further columns of the orders (expressions of their columns) read as texts beside them.
    void Load(TDbConnection &connection, const QStringList &extra = {});
    void Apply(const std::vector<TEcho> &echoes);

    const std::vector<TRow> &Rows() const { return FRows; }
    const QStringList &ExtraColumns() const { return FExtraColumns; }
    // The row's (by its place in Rows()) text of the extra column; NULL apart (kept as they come, these are
    // only searched).
    std::string_view Extra(size_t row, int column) const { return FExtra[row * size_t(FExtraColumns.size()) + size_t(column)]; }
    bool ExtraIsNull(size_t row, int column) const { return FExtraNull[row * size_t(FExtraColumns.size()) + size_t(column)] != 0; }
    // The group numbers (top_xuhao), in the order of TRow::Group.
    const std::vector<qint64> &Groups() const { return FGroups; }

    // Whether the order is still to be audited; the same or received in the last day.
    bool Pending(const TRow &row) const;
    bool PendingOrRecent(const TRow &row) const;
    // By TRow::Group: the groups with an order for which the test holds.
    template <class Test>
    std::vector<char> GroupsWith(Test test) const
    {
        std::vector<char> in(FGroups.size(), 0);
        for (const TRow &row : FRows)
            if (!in[size_t(row.Group)] && test(row))
                in[size_t(row.Group)] = 1;
        return in;
    }

    // The number of a text, -1 when no row holds it.
    int Find(std::string_view text) const;
    std::string_view Utf8(int number) const { return FTexts[size_t(number)].Text; }
    // The text (NULL as the empty text).
    QString Text(int number) const;

private:
    int Intern(std::string_view text);
    std::string_view Keep(std::string_view text);
    void Grow();

    struct TText {
        std::string_view Text;  // in FBytes
        size_t Hash = 0;
    };
    std::vector<TRow> FRows;
    QStringList FExtraColumns;
    std::vector<std::string_view> FExtra;
    std::vector<char> FExtraNull;
    std::vector<qint64> FGroups;
    std::unordered_map<qint64, size_t> FByTradeId;
    // The texts by number and an open table of their numbers by hash: a hundred thousand orders hold a
    // million texts, and a table of nodes spent more on allocating than the database on reading them.
    std::vector<TText> FTexts;
    std::vector<int> FSlots;  // -1: free
    std::vector<std::unique_ptr<char[]>> FBytes;
    size_t FBytesLeft = 0;
    char *FBytesAt = nullptr;
    int FWaitSend = -1, FApproved = -1;
};
