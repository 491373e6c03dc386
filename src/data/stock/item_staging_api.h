// item_staging_api.h — what the stock-in and stock-out staging tables share: the lines a user collects
// before posting them as one batch. Every line carries the user who added it (top_do_user): each user
// sees, edits, posts and clears only their own, so two PCs collecting at once never post each other's
// lines. A line is posted in one transaction with the stock posting it makes, claimed first, so that it is
// booked once however often and from however many PCs the batch runs.
#pragma once

#include "data/items/item_search_api.h"
#include "data/table_api.h"
#include "runtime/currency.h"

#include <QString>

// One staging line. Tid and Oid are the stock-out's own (empty on the stock-in table).
struct TStagingLine {
    qint64 Id = 0;
    QString Tid, Oid;
    QString Title, ShortTitle, OuterIid, OuterSid, PropertiesName, LocationCode, BarCode;
    qint64 Num = 0;
    Currency Price;
    QString AdminMemo, Log;
};

enum class TStagingOutcome {
    Posted,   // booked now
    Failed,   // refused by the posting (its text in the line's log); nothing booked
    Skipped,  // already posted before, or no longer the user's line: nothing done
};

struct TStagingResult {
    TStagingOutcome Outcome = TStagingOutcome::Skipped;
    QString Text;  // what the posting returned
};

class TItemStagingApi : public TMyTableComnApi {
public:
    // The names that differ between the two tables.
    struct TNames {
        TTableNameEnum Table;
        QString Id, Num, Price, Log;
        QString Success;     // the log of a posted line ("入库成功")
        QString FailPrefix;  // before the returned text in a refused line's log ("入库失败: ")
        bool HasTid = false;
    };

    TItemStagingApi(TNames names, TDbConnection *connection);

    const TNames &Names() const { return FNames; }
    QString UserId() const { return FUserId; }
    void SetUserId(const QString &userId) { FUserId = userId; }

    // A new line of the user's (its id given back); quantity and price as the line holds them.
    qint64 Insert(const TStagingLine &line);
    // The user's line by id; Id 0 when it is not there (or not the user's).
    TStagingLine Line(qint64 id);
    // The boxes of the line editor into the user's line: quantity a whole number, price a decimal text
    // ("" as 0), else code -2 and nothing changes.
    void UpdateNum(qint64 id, const QString &num);
    void UpdatePrice(qint64 id, const QString &price);
    void UpdateMemo(qint64 id, const QString &memo);
    void DeleteLine(qint64 id);
    // The user's posted lines.
    void ClearSuccessJiLu();
    // The user has at least one line.
    bool CheckExistData();
    // The user's lines, all of them.
    void MyClearTable() override;
    // The data module's staging grid: with myDoAll the user's lines newest first, else its statement again.
    void MyRefreshTable(bool myDoAll) override;
    // The user's lines newest first, and the user's lines not posted.
    TItemStatement OwnLines() const;
    TItemStatement FailedLines() const;
    // The user's line ids newest first (the order the grid shows them).
    QList<qint64> OwnLineIds();

    // Posts the user's line: claims it, books it (BookLine) and writes its log, all in one transaction. A
    // refused line is rolled back whole (nothing of a bundle booked) and gets only its log. Database
    // errors are raised with nothing changed.
    TStagingResult PostLine(qint64 id);

protected:
    // The posting of the line: true when booked, with the returned text.
    virtual bool BookLine(const TStagingLine &line, QString &text) = 0;

private:
    TStagingLine ReadLine(TAqApi &q) const;
    void WriteLog(qint64 id, const QString &log);

    TNames FNames;
    QString FUserId;
};
