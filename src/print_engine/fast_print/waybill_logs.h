// waybill_logs.h — the fast-print log: a record of every waybill the engine finished, printed or failed,
// grouped by print queue, kept in memory while the program runs and exported to a spreadsheet. Records
// come from the print provider's event castor on the processors' threads and are added on the
// user-interface thread. Only the most recent queues and records are kept, so a long day of printing
// does not grow the program without end.
#pragma once

#include "print_engine/fast_print/print_item.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;

struct TWaybillLogItem {
    QString PrintTime;  // "yyyy-MM-dd HH:mm:ss", "<-->" for a failed item
    QString ErrorMsg;
    QString GroupNo;
    QString WaybillNo;
    QString CompanyName;
    QString TemplateName;
    QString PackageDescription;
    int PackageCount = 0;
    QString GoodsName;
    QString Printer;
    QStringList Orders;
};

// The records of one print queue; the queue itself is not kept alive by its log.
struct TWaybillLogs {
    // The queue, and its identity also after it is gone (its owner, never its address, which a later
    // queue may be given).
    std::weak_ptr<IPrintQueue> Queue;
    QString Title;                   // the queue's creation time
    std::vector<TWaybillLogItem> Items;
};

class TWaybillLogController : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLogs = 200;
    static constexpr int MaxRecords = 50000;

    TWaybillLogController();

    // The record of a finished item, nullopt-like (empty GroupNo and no orders) when it is none to record.
    static bool MakeRecord(const IPrintItemPtr &item, TWaybillLogItem &record);
    // The castor's listener: builds the record here and adds it on the user-interface thread.
    void OnWaybillPrintItem(const IPrintItemPtr &item);
    // Adds a record (user-interface thread).
    void DoPrintLog(const std::weak_ptr<IPrintQueue> &queue, const QString &title, const TWaybillLogItem &record);

    // Newest first, as the queue list shows them.
    const std::deque<TWaybillLogs> &Logs() const { return FLogs; }
    int ActiveLog() const { return FActive; }
    void SetActiveLog(int index);
    const TWaybillLogs *Active() const;

    // The grid's text of a record's column (0 row number … 11 goods name).
    static QString CellText(const TWaybillLogItem &record, int row, int column);
    static QStringList GridHeaders();
    // Writes the active log (or every log, oldest first) as xlsx: the ten columns of the export. False with
    // the reason in error.
    bool Export(const QString &fileName, bool all, QString *error = nullptr) const;

    // Called for every record added (the main window's log button and status line listen).
    std::function<void(const TWaybillLogItem &record)> OnRecord;

signals:
    void Changed();

private:
    std::deque<TWaybillLogs> FLogs;  // newest first
    int FActive = -1;
    int FRecords = 0;
};

// The log of the process: made with the print provider (so it records from the first print) and kept
// until the program ends.
TWaybillLogController &WaybillLogs();
// Listens to the provider's castor; called once when the shared provider is made.
void AttachWaybillLogs(const std::shared_ptr<class IPrintEventCastor> &castor);
