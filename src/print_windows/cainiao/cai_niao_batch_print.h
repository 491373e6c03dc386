// cai_niao_batch_print.h — the walk of a Cainiao batch-print run ("阿里巴巴-菜鸟热敏单（菜鸟五期）"): each
// selected shipment group becomes one entry of a Cainiao waybill request, the groups are cut into batches
// (the courier's size, at most ten; a 3PL-timing group alone), each batch asks for its numbers once per
// package (a parent-and-child shipment gets one more child number each round; an order Cainiao cannot reach
// leaves its entry and the request is repeated), every round's numbers go to the Cainiao print program as
// print tasks of at most ten documents (a standard part and the custom area), and a group is marked printed
// only after its last round, and only when the print program's results confirmed every document of it. A
// document whose result never came may have printed: it is reported, never sent again by the run.
//
// Walk opens its own database connection on the calling thread, so the window runs it off the
// user-interface thread; the prompts it is given reach the user there.
#pragma once

#include "adapters/taobao/top_cai_niao_api.h"
#include "data/connection/db_connection.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class TPrintApi;
class TTradeApi;
class EShopException;

// What the window decided for the run.
struct TCaiNiaoBatchSettings {
    QString ShopNick, ShopKey;  // the Taobao shop whose Cainiao service numbers the orders
    QString TemplateCode, TemplateName, CompanyCode, CompanyName;
    TJson TemplateExts = TJson::Object();
    TJson AddressRow = TJson::Object();  // the chosen sender address's "top_wlb_add" row
    TJson ShopRow = TJson::Object();     // the Cainiao shop's "top_shop" row
    QString StdTemplateUrl;
    QString CustomAreaUrl;
    TJson CustomFields = TJson::Array();  // the kept custom-area fields: {"name","text"} in order
    int BatchSize = 10;
    int PackageCount = 1;
    QString PackageBy, GoodsName;
    int Weight = 10, Volume = 10;  // "CaiNiaoPrint"/"Weight", "Volume"
    bool Silent = false;
    bool CopyMode = false;
    TJson CopiedTemplate;  // copy mode: the standard entry, "Provider": "CaiNiao"
    QString Printer;       // "AssignPrinter" of the template
    QString UserId;
    // The logistics services the window's pop-up collected (HasServices: it has one).
    bool HasServices = false;
    TJson Services = TJson::Object();
};

struct TCaiNiaoBatchResult {
    int Total = 0;      // the selected groups
    int Printed = 0;    // marked printed
    int Failed = 0;     // the rest
    bool Stopped = false;   // "停止" ended the walk
    bool Complete = false;  // the walk reached its end
    QList<int> RequestSizes;      // entries of each application, in order
    QList<qint64> PrintedGroups;
    QList<qint64> UnconfirmedGroups;  // documents sent, results never came: not marked, not sent again
};

class TCaiNiaoBatchPrint {
public:
    static constexpr int MaxEntriesPerRequest = 10;
    static constexpr int MaxDocumentsPerTask = 10;

    struct TPrompts {
        std::function<void(const QString &text)> message;
        std::function<void(const QString &url)> openUrl;
        std::function<void(const QString &text)> copyToClipboard;
    };
    using TLogSink = std::function<void(const QString &line)>;
    using TProgressSink = std::function<void(int position, int maximum)>;

    TCaiNiaoBatchPrint(TDbConnectionSettings database, TCaiNiaoBatchSettings settings, TPrompts prompts = {});
    ~TCaiNiaoBatchPrint();

    void SetLogSink(TLogSink sink) { FLogSink = std::move(sink); }
    void SetProgressSink(TProgressSink sink) { FProgressSink = std::move(sink); }
    // Checked before each row of the list ("停止").
    void SetStopFlag(const std::atomic<bool> *stop) { FStop = stop; }

    // The walk over the user's selection. Receiver data a waybill cannot do without raises the domain
    // error (code -2) and ends the run.
    TCaiNiaoBatchResult Walk();
    const QString &Log() const { return FLog; }

    // The key a masked receiver is sent with (oaid for "Top", else caid): empty for plain data or an order
    // id with "_"; a masked receiver without a key is decrypted in place through its shop.
    static QString ResolvePrivacyKey(TDbConnection &db, const QString &firstOrderId, const QString &platformCode,
                                     const QString &key, TUserInfoDto &recipient);
    // The entry of the standard-template answer below "result.datas.standardTemplateResultList" (depth
    // first) whose "standardTemplateId" equals id; null when there is none.
    static TJson FindStdTemplate(const TJson &answer, const QString &id);
    // Whether the gateway's error says Cainiao cannot reach a parcel.
    static bool IsPackageNotReachable(const EShopException &error);

private:
    struct TEntry;

    void Line(const QString &text);
    void Progress(int position, int maximum);
    QString Now() const;
    // Prepares a group; false when it was passed over (the pending batch failed first).
    bool PrepareGroup(qint64 group);
    bool PrintBatch();
    bool DropUnreachableOrders(const QString &message);
    // One print command of at most ten documents; false when the program refused it, answered false when
    // it did not answer at all.
    bool SendTask(const QList<TPrintDocumentSpec> &documents, const QList<int> &owners, bool &answered);
    // The custom area's values of a group's document.
    TJson Macros(const TEntry &entry, int pageNo, const QString &dayNo);
    // After the last round, the groups whose every document was confirmed are marked printed; the others
    // are named in the log (all of them when the batch ended early).
    void MarkPrinted(bool lastRoundDone);

    TDbConnectionSettings FDatabase;
    TCaiNiaoBatchSettings FSettings;
    TPrompts FPrompts;
    TLogSink FLogSink;
    TProgressSink FProgressSink;
    const std::atomic<bool> *FStop = nullptr;

    // The run's state (Walk).
    TDbConnection *FDb = nullptr;
    TTradeApi *FTrades = nullptr;
    TPrintApi *FPrint = nullptr;
    TWaybillCloudPrintApplyNewRequest FHeader;
    std::vector<TEntry> FBatch;
    int FBatchNo = 1;
    int FRunningNo = 0;           // the entries' running numbers in the logs
    QList<qint64> FPagedGroups;   // groups that got a print document in this run (the page number)
    TCaiNiaoBatchResult FResult;
    TWaybillPrintConfirmation FOutcome;  // the run's print tasks, as the print program answered them
    QString FLog;
    bool FWalkEnded = false;      // a shop was missing: the walk ends, the pending batch is not sent
};
