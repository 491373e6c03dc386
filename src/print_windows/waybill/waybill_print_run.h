// waybill_print_run.h — one print run of the electronic-waybill print window, without a screen: the user's
// selected parcel groups (rows sharing one top_xuhao) in print order, each claimed for this user and prepared
// as an order of the platform model, numbered by the shop's waybill service in batches of the courier's size,
// the numbers written to the groups, the batch handed to the courier's print program, and a group marked
// printed only when the program's notifications said that every document of it printed. Documents whose
// reply was lost are reported unconfirmed and never sent again by the run; reprinting them is the user's
// own request (ReprintGroups). Success and failure lines go to two logs, each stamped with the time.
//
// Run opens its own database connection on the calling thread (the print program is waited for off the
// user-interface thread), so the window runs it on a worker and keeps handling events meanwhile. The run
// works in three steps a batch apart: while the print program prints a batch (on a thread with a database
// connection of its own), the next one is at the marketplace for its numbers (on another thread) and the
// one after is read and prepared; so the printer is not left waiting for the marketplace between batches.
// A batch's numbers are written as soon as its answer is in; one batch at most is printing at a time, and
// the batches are asked for and print in their order.
#pragma once

#include "data/connection/db_connection.h"
#include "platform/areas/split_address.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TDataSet;
class TPrintApi;
class TTradeApi;

// One group of the run: the prepared order, or none when its preparation refused it.
struct TOrderPrepareItem {
    IOrderItemPtr Order;
    bool Prepared = false;
};

// What the window chose for the run.
struct TWaybillPrintRunSettings {
    IWaybillShopServicePtr Service;
    QString TemplateCode, TemplateName;
    QString CompanyCode, CompanyName, BrandCode;
    QString StandardTemplateUrl;  // the courier's standard template
    QString CustomAreaUrl;        // the custom area served by the local template server; empty for none
    IWaybillSubscribeItemPtr Subscribe;
    TSplitAddress SenderAddress;  // the chosen branch address
    bool UseNodeAddress = false;  // "用网点发货地址作为寄件地址"
    int PackageCount = 1;
    QString GoodsName, PackageBy;
    QString LogisticsServices;  // JSON text of the chosen options, empty for none
    TJson PlaceholderOptions = TJson::Object();  // display names → display texts, for the custom area
    bool DecodeTownship = false;
    double DefaultWeight = 0, DefaultVolume = 0;
    bool Preview = false;
    bool Silent = false;
    QString UserId;
};

struct TWaybillPrintRunResult {
    int Marked = 0;  // orders whose documents were confirmed printed
    int Failed = 0;  // orders counted as failed (a number refused, preparation refused, batch failed)
    QList<qint64> Groups;             // the groups of the run in print order
    QList<qint64> PrintedGroups;      // confirmed printed and marked
    QList<qint64> UnconfirmedGroups;  // sent, the program never told: may have printed, not sent again
    QList<qint64> RefusedGroups;      // their preparation refused them
    QStringList UnconfirmedDocuments;
    QList<int> BatchSizes;  // groups handed to the waybill service per batch
    bool Stopped = false;   // no selected rows were left ("上一批次订单已经预览打印")
};

class TWaybillPrintRun {
public:
    using TLogSink = std::function<void(bool failed, const QString &line)>;
    using TProgressSink = std::function<void(const QString &text, int position, int maximum)>;

    TWaybillPrintRun(TDbConnectionSettings database, TWaybillPrintRunSettings settings);
    ~TWaybillPrintRun();

    void SetLogSink(TLogSink sink) { FLogSink = std::move(sink); }
    void SetProgressSink(TProgressSink sink) { FProgressSink = std::move(sink); }
    // Asked from any thread: the run stops collecting after the batch under way (the window closed).
    void Cancel() { FCancelled = true; }

    // The run over the user's selection. Raises for what fails before the first group is prepared, and when
    // the database refuses to mark printed groups (nothing more is printed then).
    TWaybillPrintRunResult Run();
    // The groups' rows selected for the user again (their free rows taken) and run: the only resend.
    TWaybillPrintRunResult ReprintGroups(const QList<qint64> &groups);

    const QString &SuccessLog() const { return FSuccessLog; }
    const QString &FailedLog() const { return FFailedLog; }

    // The group's rows all held by the user: free rows are taken in the statement that checks the other
    // holders; false (nothing taken beyond what the user held) when another user holds one of them.
    static bool ClaimGroup(TDbConnection &db, qint64 group, const QString &userId);
    // The same for several groups in one statement: the groups the user holds whole afterwards.
    static QSet<qint64> ClaimGroups(TDbConnection &db, const QList<qint64> &groups, const QString &userId);
    // The township part of an address: up to and including the first township word from the left.
    static QString TownshipOf(const QString &address);

private:
    struct TGroupRows;
    struct TBatchEntry {
        int position = 0;
        qint64 group = 0;
        IOrderItemPtr order;
    };
    // A batch whose numbers are written, for the print program: its groups that got a number (and
    // whether one of the group's numbers was refused), where it stands in the run.
    struct TNumberedBatch {
        std::vector<std::pair<TBatchEntry, bool>> Groups;
        int First = 0, Last = 0;  // the batch's first and last position, from 1
        int HandedBefore = 0, Total = 0;
    };

    void Log(bool failed, const QString &text);
    void Progress(const QString &text, int position, int maximum);
    void ReadGroups(TDbConnection &db, const QList<qint64> &groups, TGroupRows &into);
    IOrderItemPtr PrepareGroup(const TGroupRows &rows, qint64 group, int position);
    // Writes the numbers the marketplace gave the batch (asked: its asking, which raises what it raised);
    // the groups to print (none when the batch failed).
    TNumberedBatch NumberBatch(TDbConnection &db, TPrintApi &print, std::vector<TBatchEntry> &batch,
                               int handedBefore, int total, std::future<void> &asked, TWaybillPrintRunResult &result);
    // Prints the numbered groups and marks those the program confirmed; what it achieved goes to result.
    void PrintBatch(TDbConnection &db, TPrintApi &print, const TNumberedBatch &batch, TWaybillPrintRunResult &result);
    void FillUserData(TPrintApi &print, IWaybillPrintData &data, int index, const IOrderItemPtr &order, qint64 group,
                      int position, int total);

    TDbConnectionSettings FDatabase;
    TWaybillPrintRunSettings FSettings;
    TLogSink FLogSink;
    TProgressSink FProgressSink;
    std::mutex FLogLock;    // the two threads' lines reach the logs one at a time
    std::mutex FWriteLock;  // the two connections' write transactions take turns instead of waiting on SQLite's lock
    std::atomic<bool> FCancelled{false};
    QString FSuccessLog;
    QString FFailedLog;
    QString FPrintTime;
    quint8 FFeatures = 0;
    int FNumbered = 0;  // orders that got a number so far (the success lines' count)
    // The stored-value cipher of each shop account met in the run, made once (its key settings are files).
    std::map<QString, TSimpleComplexSearch> FStoredValueCiphers;
};
