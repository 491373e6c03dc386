// group_numbers.h — the one source of new group numbers (top_xuhao): every caller that starts a new
// parcel (the download, the merge test, the edit window, later merge, split, copy and relay) takes its
// number here, so no two PCs, connections or roads hand out the same one.
#pragma once

#include "data/query/number_source.h"

#include <vector>

class TDbConnection;

class TGroupNumbers {
public:
    explicit TGroupNumbers(TDbConnection &connection);

    // A group number nobody else has drawn, also with several PCs writing at once.
    qint64 NewGroupNo();
    // Draws count numbers ahead in one statement for the next NewGroupNo calls, so the rows of a page
    // can be written later; EndReserve, called as the caller's transaction ends, drops what is left (on
    // SQLite a rolled-back transaction takes its numbers back).
    void Reserve(int count);
    void EndReserve();
    // Sets up the source; best run outside a transaction. NewGroupNo does it itself when it has not run.
    void Prepare();

    static constexpr const char *SequenceName = "top_trade_xuhao_seq";

private:
    TNumberSource FSource;
    std::vector<qint64> FReserved;  // handed out from the back: the smallest last
};
