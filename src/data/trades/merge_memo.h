// merge_memo.h — what the store's merge test learnt of the stored parcel groups while one page of orders
// is written: the candidate group of each receiver key, and of each group its courier count, its
// deadlines and the attributes all its rows share. A buyer with hundreds of unprinted orders forms a
// group of hundreds of rows: without the memo every new order of that buyer read and rewrote the whole
// group, so a download of such a buyer's orders slowed with the square of their number. Inside the page
// nobody else writes these rows (the page holds its buyers' locks, on SQLite the write lock), so what the
// memo holds stays true until the page's own writes change it; those tell the memo, and anything it
// cannot follow empties it.
#pragma once

#include "runtime/date_time.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// Whether two rows' seller nicks, buyer nicks and receiver search names are equal as the merge test
// compares them (without case): 1 they are, 0 they are not, -1 only the database's folding of case tells
// (SQLite and PostgreSQL fold case apart).
int MergeNamesMatch(const QString &nickA, const QString &nickB, const QString &buyerA, const QString &buyerB, const QString &nameA,
                    const QString &nameB);

class TMergeMemo {
public:
    // What the candidate statement is asked: the receiver key and the rest of its conditions.
    struct TKey {
        int Statement = 0;
        bool Cod = false;
        QString Hash, Address, Name, Kind, Nick, Buyer, State, City, District, Status;
    };
    // A row the page inserted, with the values the candidate statement compares.
    struct TRow {
        QString Hash, Address, Name, Kind, Nick, Buyer, State, City, District, Status, Type;
        bool Printed = false;
        qint64 Group = 0;
    };
    struct TGroup {
        std::optional<int> CompanyCount;
        // The earliest deadlines of the rows, as the merge test reads them (unset: none).
        bool DeadlinesKnown = false;
        TDateTime MinDelivery, MinExpect;
        // Every row of the group holds exactly these attributes (but the local seller memo).
        bool AttrsKnown = false;
        std::map<int, QString> Attrs;
        // Every row holds this deadline (only after a merge wrote it to the whole group).
        bool DeliveryShared = false, ExpectShared = false;
        TDateTime SharedDelivery, SharedExpect;
    };

    // The group the candidate statement answered for the key (nullopt inside: none); nothing when not
    // known.
    std::optional<std::optional<qint64>> Candidate(const TKey &key) const;
    void SetCandidate(const TKey &key, std::optional<qint64> group);
    // After the page inserted a row: the answers it changes are brought up to date or forgotten.
    void Inserted(const TRow &row);

    TGroup &Group(qint64 groupNo) { return FGroups[groupNo]; }
    const TGroup *FindGroup(qint64 groupNo) const;
    void ForgetGroup(qint64 groupNo) { FGroups.erase(groupNo); }
    // The page wrote something the memo does not follow.
    void Clear();

private:
    struct TEntry {
        TKey Key;
        std::optional<qint64> Group;
    };
    static QString Text(const TKey &key);
    std::map<QString, TEntry> FCandidates;
    std::map<qint64, TGroup> FGroups;
};
