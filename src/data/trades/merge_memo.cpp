/*
 * Keeps answers of the merge test in two maps, by receiver key and by group number, so they need
 * not be asked of the database again. SetCandidate files an answer, Candidate returns it, and
 * Inserted has to hear of new rows so that entries are raised, kept or dropped. Where only the
 * database could decide, the entry goes and the question is open again.
 */
#include "data/trades/merge_memo.h"

#include <algorithm>

namespace {

// An empty value may be stored as NULL, which no condition matches: such keys are always asked.
bool MemoKeyComplete(const TMergeMemo::TKey &key)
{
    for (const QString *value : {&key.Hash, &key.Address, &key.Name, &key.Kind, &key.Nick, &key.Buyer, &key.State, &key.City,
                                 &key.District, &key.Status})
        if (value->isEmpty())
            return false;
    return true;
}

// Whether the candidate statement of the key finds the row: 1 it does, 0 it does not, -1 the database's
// own folding of case or its NULLs would tell.
int MemoRowMatches(const TMergeMemo::TKey &key, const TMergeMemo::TRow &row)
{
    const bool receiver = row.Hash == key.Hash || (row.Hash.isEmpty() && row.Address == key.Address);
    if (!receiver || row.Printed || row.Kind != key.Kind || row.State != key.State || row.City != key.City ||
        row.District != key.District || row.Status != key.Status)
        return 0;
    // An empty type is not cod, which settles a cod key; for other keys an empty and a NULL type
    // may answer differently, so the match stays undecided.
    if (row.Type.isEmpty())
        return key.Cod ? 0 : -1;
    if ((row.Type == QLatin1String("cod")) != key.Cod)
        return 0;
    return MergeNamesMatch(row.Nick, key.Nick, row.Buyer, key.Buyer, row.Name, key.Name);
}

} // namespace

int MergeNamesMatch(const QString &nickA, const QString &nickB, const QString &buyerA, const QString &buyerB, const QString &nameA,
                    const QString &nameB)
{
    int result = 1;
    for (const auto &[a, b] : {std::pair{&nickA, &nickB}, {&buyerA, &buyerB}, {&nameA, &nameB}}) {
        if (*a == *b)
            continue;
        // A difference in case alone does not end the loop, since a later pair may still rule the
        // match out: nicks Shop and shop give -1, then buyers a and b give 0.
        if (a->compare(*b, Qt::CaseInsensitive) != 0)
            return 0;
        result = -1;
    }
    return result;
}

QString TMergeMemo::Text(const TKey &key)
{
    // The separator keeps neighbouring fields apart: ab, c and a, bc would otherwise give the same
    // text.
    return QStringList{QString::number(key.Statement), key.Cod ? QStringLiteral("1") : QStringLiteral("0"), key.Hash, key.Address,
                       key.Name, key.Kind, key.Nick, key.Buyer, key.State, key.City, key.District, key.Status}
        .join(u'\x1f');
}

std::optional<std::optional<qint64>> TMergeMemo::Candidate(const TKey &key) const
{
    if (!MemoKeyComplete(key))
        return std::nullopt;
    const auto found = FCandidates.find(Text(key));
    if (found == FCandidates.end())
        return std::nullopt;
    return found->second.Group;
}

void TMergeMemo::SetCandidate(const TKey &key, std::optional<qint64> group)
{
    if (MemoKeyComplete(key))
        FCandidates[Text(key)] = {key, group};
}

// An entry at group 7 stays 7 for a matching row of group 5 and becomes 9 for one of group 9; an
// entry that held no group takes the row's number.
void TMergeMemo::Inserted(const TRow &row)
{
    for (auto it = FCandidates.begin(); it != FCandidates.end();) {
        const int match = MemoRowMatches(it->second.Key, row);
        if (match < 0) {
            it = FCandidates.erase(it);
            continue;
        }
        // The statement answers the greatest group number of the rows it finds.
        if (match > 0)
            it->second.Group = std::max(it->second.Group.value_or(row.Group), row.Group);
        ++it;
    }
}

const TMergeMemo::TGroup *TMergeMemo::FindGroup(qint64 groupNo) const
{
    const auto found = FGroups.find(groupNo);
    return found == FGroups.end() ? nullptr : &found->second;
}

void TMergeMemo::Clear()
{
    FCandidates.clear();
    FGroups.clear();
}
