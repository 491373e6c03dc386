// trade_rate.h — the two rating tools of the Taobao shops. "批量评价模块" rates, as seller, every finished
// order of one shop the seller has not rated yet, with one result and one text kept in the phrase file
// Text/TradeRateContent.txt. "中差评客户信息下载" downloads the ratings buyers gave one shop in a time range
// with each rated order's buyer and receiver, and keeps them in top_trade_rate for follow-up. The
// receiver's name, phones, address and the buyer's payment account are kept masked, never in the clear.
// Both runs call the marketplace on the thread they are started on and hand what the window shows (log
// lines, messages, progress, stored rows) to OnWindowThread, so a window can run them on a worker.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class IPipelinePrompts;
class QStandardItemModel;
class TDbConnection;

struct TTradeRateRow {
    QString SellerNick, Tid, Created, BuyerNick, ReceiverName, ReceiverPhone, ReceiverMobile, ReceiverState,
        ReceiverCity, ReceiverDistrict, ReceiverAddress, Content, Result, BuyerAlipayNo;
};

class TTradeRateApi {
public:
    explicit TTradeRateApi(TDbConnection &db);
    void Insert(const TTradeRateRow &row);
    void DeleteAll();
    // Every row, or those where the keyword is in the shop, buyer, receiver name, province, city, address
    // or the rating text; newest first.
    QList<TTradeRateRow> Rows(const QString &keyword = QString());

private:
    TDbConnection &FDb;
};

// Phone and mobile numbers as the download keeps them: the first 3 and the last 4 characters, "*" for
// each between; 7 characters or fewer keep only the first 3 (a text shorter than 3 all but its last).
QString MaskRatingPhone(const QString &text);

// What a rating run hands to the window: by default it runs at once on the run's own thread.
struct TRateRunHooks {
    std::function<void(const std::function<void()> &)> OnWindowThread = [](const std::function<void()> &call) { call(); };
};

class TTradeRateAddController {
public:
    static inline const QString Caption = QStringLiteral("批量评价模块");
    static inline const QString BuyerRatedLabel = QStringLiteral("买家已评,卖家未评");
    static inline const QString AllUnratedLabel = QStringLiteral("所有卖家未评");
    static inline const QString TaobaoLabel = QStringLiteral("淘宝");
    static inline const QString AlibabaLabel = QStringLiteral("阿里巴巴");
    static inline const QString DoneLine = QStringLiteral("**********************完成评价任务****************************");
    static inline const QString StoppedLine = QStringLiteral("**********************停止评价****************************");
    static inline const QString NoneLine = QStringLiteral("-----没有搜索到需要评价的订单,评价完成-----");

    // phraseFile: the rating text's file (default Text/TradeRateContent.txt under the program folder).
    TTradeRateAddController(TDbConnection &db, IPipelinePrompts &prompts, const QString &phraseFile = QString());

    TRateRunHooks &Hooks() { return FHooks; }
    // Each line of the rating log, as the run writes it.
    std::function<void(const QString &line)> Log;

    // "淘宝|" + nick for every Taobao shop, each once.
    QStringList ShopEntries();
    QString LoadPhrase() const;
    void SavePhrase(const QString &text) const;
    // The counter beside the text: its length and " 字".
    static QString Counter(const QString &text);

    // " 一键批量评价": the shop entry of the drop-down, "good", "neutral" or "bad", the text and the label
    // of the rate-status drop-down. Returns when the run has ended.
    void Start(const QString &entry, const QString &result, const QString &text, const QString &rateStatusLabel);
    // "停止评价": the run ends before its next order.
    void Stop() { FStop = true; }

private:
    void RateTaobaoShop(const QString &nick, const QString &result, const QString &text, const QString &rateStatus);
    void Tell(const QString &text);
    void Write(const QString &line);

    TDbConnection &FDb;
    IPipelinePrompts &FPrompts;
    QString FPhraseFile;
    TRateRunHooks FHooks;
    std::atomic<bool> FStop = false;
};

class TZhongChaPingController {
public:
    static inline const QString Caption = QStringLiteral("中差评客户信息下载");
    static const QStringList &Titles();

    TZhongChaPingController(TDbConnection &db, IPipelinePrompts &prompts);
    ~TZhongChaPingController();

    TRateRunHooks &Hooks() { return FHooks; }
    // The progress bar over the ratings of a page.
    std::function<void(int value, int maximum)> Progress;

    QStringList SellerNicks();
    QStandardItemModel &Grid() { return *FGrid; }

    // "开始下载": the ratings of result ("good", "neutral", "bad") the buyers gave the shop between start
    // and end, each stored with its order's buyer and receiver. Returns when the run has ended.
    void Start(const QString &nick, const QDateTime &start, const QDateTime &end, const QString &result);
    // "停止".
    void Stop() { FStop = true; }

    // "刷新显示".
    void ShowAll();
    // The search icon: false (with its message) for an empty keyword.
    bool Search(const QString &keyword);
    // "清空".
    void ClearAll();
    // "导出 Excel".
    bool Export();

private:
    void Show(const QList<TTradeRateRow> &rows);
    void Tell(const QString &text);

    TDbConnection &FDb;
    IPipelinePrompts &FPrompts;
    TRateRunHooks FHooks;
    std::unique_ptr<QStandardItemModel> FGrid;
    std::atomic<bool> FStop = false;
};
