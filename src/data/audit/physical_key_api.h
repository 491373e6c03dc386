// physical_key_api.h — the seller's own audit rules, one row of top_physical_key each: when a column of an
// order (or of one of its lines) contains the keyword, the order waits for audit with the rule's reason.
// The columns a rule may test are a fixed list with their display names; the rules run in id order, which
// the rules window changes by swapping two rules' contents.
#pragma once

#include "data/table_api.h"

#include <QString>
#include <QStringList>

#include <vector>

struct TPhysicalKeyRule {
    qint64 Id = 0;
    QString Field;  // a column of the field list
    QString Key;
    QString Memo;   // the reason written to the orders it flags
};

// One entry of the field list: the column, its display name and whether it is a column of the lines.
struct TPhysicalKeyField {
    QString Column;
    QString Display;
    bool OrderLine = false;
};

class TPhysicalKeyApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TPhysicalKeyApi(TDbConnection *connection = nullptr);

    // The seller-flag column; its keywords are colour names, not texts.
    static inline const QString FlagField = QStringLiteral("top_seller_flag");
    // The colours the editor accepts for the flag column.
    static inline const QString FlagColours = QStringLiteral("灰色,红色,黄色,绿色,蓝色,紫色");

    // The 27 columns a rule may test, in the list's order.
    static const std::vector<TPhysicalKeyField> &Fields();
    static QString GetFieldEnListStr();
    static QString GetFieldCnListStr();
    // Empty when the column (display name) is not in the list.
    static QString GetFieldCnByEn(const QString &column);
    static QString GetFieldEnByCn(const QString &display);
    static bool IsKnownField(const QString &column);
    static bool IsOrderLineField(const QString &column);
    // The flag value a colour keyword stands for by its first character (灰 0 … 橙 7); -1 for none.
    static int FlagValueOf(const QString &keyword);

    void Insert(const QString &field, const QString &keyword, const QString &reason);
    void Update(qint64 id, const QString &field, const QString &keyword, const QString &reason);
    void DeleteById(qint64 id);
    // Whether a rule of that field and keyword exists (texts compared without case, as the database does).
    // exceptId: a rule left out of the test (the one being edited), 0 for none.
    bool CheckExistByFieldKey(const QString &field, const QString &keyword, qint64 exceptId = 0);
    // The distinct reasons of the rules, one per line; empty for an empty table.
    QString GetExceptionMemoListStr();
    // Every rule by id, ascending or descending.
    std::vector<TPhysicalKeyRule> Rules(bool descending = false);
    // The two rules trade places: each id takes the other's field, keyword and reason (one transaction).
    void SwapRules(qint64 idA, qint64 idB);

    // The rules window's grid (the data module's query of the table): every rule in id order, or those
    // whose keyword or reason contains the trimmed text.
    void ShowRules(const QString &search = QString());
};
