// logistics_trace_controller.h — what the tracking window "物流跟踪" does, without widgets: its rows of
// top_waybill (by the tree's package states and time-outs, the tag and star filters, a date range of at
// most 15 days, a keyword filter), the orders added from the main window's selection, the trace requests
// to the vendor's service (a subscription or an instant query, 10 waybills a request) and their replies,
// the pushes shown while it is open, the row commands (tags, stars, remarks, courier, delete, export,
// import) and the settings of the ini section "Logistics".
#pragma once

#include "data/couriers/waybill_api.h"
#include "orders/pipeline/tracking/logistics_trace_steps.h"
#include "platform/couriers/logistics_company.h"
#include "runtime/json.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class IProgressView;
class TIniApi;
struct TXlsImporterSetup;

// The columns of the grid, in the window's order.
enum class TTraceColumn {
    RecId, OrderId, CompanyCode, CompanyName, LogisticsNo, TimeAccept, Status, Duration, TimeUpdate, TimeLastStep,
    TimeSigned, StatusLast, ShopKind, SellerShop, BuyerName, BuyerNick, BuyerMobile, BuyerPhone, BuyerProv,
    BuyerCity, BuyerCounty, BuyerAddr, SenderProv, SenderCity, SenderCounty, SenderAddr, SenderPhone,
    SenderMobile, SenderName, Traces, State, Star, Tag, TimeStay, Reason, IsReturn, Remark,
};
constexpr int TraceColumnCount = int(TTraceColumn::Remark) + 1;

struct TTraceColumnDef {
    const char *Field;
    const char *Caption;  // "买家|姓名" under the band "买家"
    bool Visible;
};
const TTraceColumnDef &TraceColumnDef(TTraceColumn column);

// One row of the grid.
struct TTraceRow {
    qint64 RecId = 0;
    QString OrderId, CompanyCode, CompanyName, LogisticsNo;
    TDateTime TimeAccept;
    QString Status, Duration;
    TDateTime TimeUpdate, TimeLastStep, TimeSigned;
    QString StatusLast, ShopKind, SellerShop;
    QString BuyerName, BuyerNick, BuyerMobile, BuyerPhone, BuyerProv, BuyerCity, BuyerCounty, BuyerAddr;
    QString SenderProv, SenderCity, SenderCounty, SenderAddr, SenderPhone, SenderMobile, SenderName;
    TTraceSteps Traces;
    int State = 0;
    int Star = 0;
    QString Tag, TimeStay, Reason;
    bool IsReturn = false;
    QString Remark;
    TDateTime PrintTime;

    // The typed value (texts, numbers, date-times, the flag) and the text the grid shows.
    QVariant Value(TTraceColumn column) const;
    QString Text(TTraceColumn column) const;
};

// The grid's own selection as the commands see it.
struct TTraceSelection {
    enum class TKind { None, Rows, All, Rectangle, Columns };
    TKind Kind = TKind::None;
    QList<int> Rows;     // shown rows, for Rows and Rectangle
    QList<int> Columns;  // TTraceColumn values, for Rectangle and Columns
    int Current = -1;    // the current shown row
};

// What the window asks of the user.
class ITracePrompts {
public:
    virtual ~ITracePrompts() = default;
    virtual void Message(const QString &title, const QString &text, const QString &detail) = 0;
    // The index of the button chosen, -1 when the question was closed.
    virtual int Choose(const QString &title, const QString &text, const QString &detail, const QStringList &buttons) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &caption, const QString &text) = 0;
    // filter in the system's form ("Excel 97 格式|*.xls|Excel 2007|*.xlsx"); empty when cancelled.
    virtual QString SaveFileName(const QString &filter) = 0;
    // The shell's opening of a written file ("打开文件") or of its folder ("打开目录").
    virtual void OpenFile(const QString &fileName) = 0;
    virtual void OpenFolder(const QString &fileName) = 0;
};

// The values of the settings dialog "物流跟踪设置" as typed.
struct TTraceSettingsInput {
    QString AcceptTimeout, TransitTimeout, SignTimeout;  // hours
    QStringList CheckPlatforms;                          // the ticked platforms' codes
    QString FrozenCols;
};

class TLogisticsTraceController : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        QString UserId;           // the holder of the ticks; empty: the session's
        QString IniFile;          // empty: the data folder's setup.ini
        QString TraceUrl;         // empty: the gateway settings' trace service
        std::function<std::shared_ptr<IProgressView>()> MakeProgress;  // null: CreateProgressView
        int PageFetch = 0;
    };
    static constexpr int MaxSpanDays = 15;
    static inline const QStringList FixedTags{QStringLiteral("丢件"), QStringLiteral("退件"), QStringLiteral("急件")};
    static inline const QStringList DateFields{QStringLiteral("揽收时间"), QStringLiteral("打单时间"), QStringLiteral("更新时间")};
    static inline const QString AllTags = QStringLiteral("全部标签");
    static inline const QString AllStars = QStringLiteral("全部星标");
    static inline const QStringList StarCaptions{QStringLiteral("☆☆☆☆☆"), QStringLiteral("★☆☆☆☆"), QStringLiteral("★★☆☆☆"),
                                                 QStringLiteral("★★★☆☆"), QStringLiteral("★★★★☆"), QStringLiteral("★★★★★")};
    static inline const QString IniSection = QStringLiteral("Logistics");

    TLogisticsTraceController(ITracePrompts &prompts, TOptions options);
    ~TLogisticsTraceController() override;

    // --- the window's life --------------------------------------------------------------------------------
    // Settings, the user's selected orders added to the table, the tags, the node "未签收".
    void FormCreate();
    // What the window does once shown: the selected orders' rows, their release, the question of how to
    // trace them, then the rows of the filter.
    void AfterShow();
    bool Appended() const { return FAppended; }

    // --- rows ----------------------------------------------------------------------------------------------
    // Loads the filter's rows (or, selectedOrders, the rows of the orders the user holds); false when the
    // date range was refused.
    bool LoadWaybills(bool selectedOrders = false);
    int RowCount() const { return int(FShown.size()); }
    const TTraceRow &Row(int shown) const { return FRows[size_t(FShown[size_t(shown)])]; }
    int FilteredRecords() const { return FFilteredRecords; }
    QString CountText() const;
    // The rows in the grid's sort ((column, descending) pairs); empty: newest record first.
    void SortBy(const QList<QPair<TTraceColumn, bool>> &order);
    const QList<QPair<TTraceColumn, bool>> &SortOrder() const { return FSortOrder; }

    // --- filters -------------------------------------------------------------------------------------------
    TWaybillNode Node() const { return FNode; }
    // Selecting a tree node: the tag and star filters reset, the keyword box emptied, a reload.
    void SelectNode(TWaybillNode node);
    int DateField() const { return FDateField; }
    void SetDateField(int index);
    QDate StartDate() const { return FStart; }
    QDate StopDate() const { return FStop; }
    // A picker's change: beyond 15 days (or start after stop) the other picker follows.
    void SetStartDate(const QDate &date);
    void SetStopDate(const QDate &date);
    // "← 前一时段" / "→ 下一时段": both dates moved by the span, then a reload.
    void PriorPeriod();
    void NextPeriod();
    QString Keywords() const { return FKeywordText; }
    void SetKeywords(const QString &text) { FKeywordText = text; }
    // "查询": tag and star filters reset, the root node, a reload; "重置" also empties the keywords.
    void Query();
    void Reset();

    // The buttons of "标签与星标": captions (the active one with "√"), in order.
    QStringList TagButtons() const;
    QStringList StarButtons() const;
    // A click on a button (index into its list): both filters dropped, that one active, a reload.
    void ClickTagButton(int index);
    void ClickStarButton(int index);
    QString TagFilter() const { return FTagFilter; }
    int StarFilter() const { return FStarFilter; }
    const QStringList &UserTags() const { return FUserTags; }

    // --- selection -----------------------------------------------------------------------------------------
    void SetSelection(const TTraceSelection &selection) { FSelection = selection; }
    const TTraceSelection &Selection() const { return FSelection; }
    // The shown rows the commands act on: the selected ones, all for "all", else the current one.
    QList<int> SelectedRows() const;
    int GetSelectedCount() const;
    // The steps of the current row, newest first: "yyyy-mm-dd hh:nn:ss status".
    QStringList StepLines() const;

    // --- tracing -------------------------------------------------------------------------------------------
    // "订阅查询" (query false) and "即时查询" (query true).
    void StartTrace(bool query);
    // One reply's "result" into the grid and top_waybill (the trace service's answer to a request).
    void ApplyTraceReply(const TJson &result, bool query);
    // Pushed items ("Logistics.Topic.Recv") into the grid rows of the same courier and number.
    void DoTopicRecv(const TJson &items);
    const QStringList &LogLines() const { return FLog; }
    // Requests sent by the last StartTrace and the records that came back with steps.
    int RequestsSent() const { return FRequestsSent; }

    // --- commands ------------------------------------------------------------------------------------------
    // "设置": a new tag joins the list; the selected rows get it (an empty text clears theirs).
    void SetTag(const QString &text);
    // "删除": the tag leaves the list; updateRows also clears it from every row that has it.
    void DeleteTag(const QString &text, bool updateRows);
    // 0 … 5 on the selected rows; a larger value changes nothing.
    void SetStars(int value);
    void SetRemark(const QString &text);
    // The couriers of the menu "修改快递类型": internal code and full name.
    QList<QPair<QString, QString>> CompanyMenu();
    void DoChangeCompany(const QString &internalCode, const QString &fullName);
    void Delete();
    // "导出数据": the selection to a spreadsheet (xlsx); true when written.
    bool Export();
    // The importer's settings for "导入数据", and what follows it.
    TXlsImporterSetup ImportSetup();
    void AfterImport(int imported);

    // --- settings ------------------------------------------------------------------------------------------
    double AcceptTimeout() const { return FAcceptTimeout; }
    double TransitTimeout() const { return FTransitTimeout; }
    double SignTimeout() const { return FSignTimeout; }
    const QString &CheckPlatforms() const { return FCheckPlatforms; }
    int FrozenCols() const { return FFrozenCols; }
    // "确定" of the settings dialog: empty when stored, else the message (nothing stored).
    QString SaveSettings(const TTraceSettingsInput &input);

    // The courier of a text key: code, internal code, full or short name of a platform's courier, else of
    // a template's courier found by the template's names or sender code; cached; nullptr when none.
    ILogisticsCompanyPtr FindLogisticsCompany(const QString &key);

signals:
    void RowsReset();
    void RowsChanged();
    void LogAdded(const QString &line);
    void TagsChanged();
    void CountChanged(const QString &text);
    // The log dock should show its tab "日志".
    void LogShown();
    void SelectAllRequested();
    void SelectionCleared();
    void KeywordsCleared();
    void DatesChanged();

private:
    struct TRequestItem;
    void ReadSettings();
    void LoadUserTags();
    void AppendSelectedOrders();
    ILogisticsCompanyPtr CourierOf(const QString &shopKind, const QString &code, bool byInternal);
    TTraceRow RowFromData(const TDataSet &data, const QHash<QString, int> &columns, int row, const TDateTime &now,
                          QList<TWaybillFix> &fixes);
    void ApplyKeywordFilter();
    void Resort(bool freshLoad = false);
    void RebuildIndex();
    QList<int> RowsOfWaybill(const QString &code, const QString &number) const;
    bool AddTraceItem(int rowIndex, std::vector<TRequestItem> &items);
    void SendTraceRequest(std::vector<TRequestItem> &items, bool query, IProgressView &progress);
    void Log(const QString &line);
    QString Now() const;
    QList<qint64> SelectedIds() const;
    TWaybillTimeouts Timeouts() const;
    void ClearFilters();
    std::shared_ptr<IProgressView> Progress();
    void SaveTagList();

    ITracePrompts &FPrompts;
    TOptions FOptions;
    std::unique_ptr<TIniApi> FIni;
    TWaybillApi FApi;
    // The window state.
    double FAcceptTimeout = 24, FTransitTimeout = 24, FSignTimeout = 24;
    QString FCheckPlatforms, FAutoSubscribePlatforms;
    int FFrozenCols = 0;
    QStringList FKeywords;
    QString FKeywordText;
    QStringList FUserTags;
    QString FTagFilter;   // empty: "全部标签"
    int FStarFilter = -1; // -1: "全部星标"
    TWaybillNode FNode = TWaybillNode::Unsigned;
    int FDateField = 2;
    QDate FStart, FStop;
    bool FAppended = false;
    int FFilteredRecords = 0;
    std::vector<TTraceRow> FRows;
    std::vector<int> FShown;
    QMultiHash<QString, int> FByWaybill;
    QHash<qint64, int> FById;
    QList<QPair<TTraceColumn, bool>> FSortOrder;
    TTraceSelection FSelection;
    QStringList FLog;
    int FRequestsSent = 0;
    int FReturned = 0;
    std::unique_ptr<TJson> FTemplates;
    QHash<QString, ILogisticsCompanyPtr> FCompanyCaches;
    QHash<QString, ILogisticsCompanyPtr> FCourierCache;
};
