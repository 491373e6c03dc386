// crm_trade.h — the customer list "客户CRM中心": top_crm_trade holds one row per order of a customer, rows of
// one buyer (same nick, mobile and e-mail) sharing a customer number; the list groups them into customers
// with their number of purchases and total paid, filtered by shop, status, count, amount, category and
// province or searched by keyword, labelled with the seller's own categories, exported, and charted.
// Customers come in from the orders of the order book ("从订单导入客户").
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class IPipelinePrompts;
class QStandardItemModel;
class TDbConnection;

struct TCrmTradeRow {
    QString Tid, TradeFrom, SellerNick, BuyerNick, Created, Status;
    double Payment = 0;
    QString ReceiverName, ReceiverState, ReceiverCity, ReceiverMobile, BuyerEmail;
    QString SmsLastTime, EmailLastTime, CustomKind;
    int SmsStatus = 0, EmailStatus = 0;
    int XuHao = 0;
};

class TCrmTradeApi {
public:
    explicit TCrmTradeApi(TDbConnection &db);
    bool CheckTopTidExist(const QString &tid);
    void Insert(const TCrmTradeRow &row);
    // The customer number of the first row of the same nick, mobile and e-mail; else the largest + 1.
    int CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(const QString &buyerNick, const QString &mobile,
                                                                      const QString &email);
    void DeleteTidByTopXuhao(int xuhao);
    void MarkTopCustomKindByTopXuhaoList(const QList<int> &xuhaos, const QString &kind);
    QString GetTopCustomKindListStr();
    void MarkTopSmsStatusLasttimeByTopXuhao(int xuhao, int status, const QString &time);
    void DeleteAll();

private:
    TDbConnection &FDb;
};

struct TCrmFilter {
    QString SellerNick;
    QString StatusLabel;
    QString CountOperator, Count;
    QString AmountOperator, Amount;
    QString CustomKind;
    QStringList Provinces;
};

class TCrmTradeController {
public:
    static inline const QString Caption = QStringLiteral("客户CRM中心");
    static const QStringList &Operators();
    static const QStringList &Provinces();
    // (code, label) of the status drop-down.
    static const QList<QPair<QString, QString>> &StatusLabels();
    static const QStringList &Titles();

    TCrmTradeController(TDbConnection &db, IPipelinePrompts &prompts);
    ~TCrmTradeController();

    QStandardItemModel &Grid() { return *FGrid; }
    // The customer number of a grid row.
    int XuHaoOfRow(int row) const;

    // Every customer.
    void ShowAll();
    // "客户筛选".
    void Filter(const TCrmFilter &filter);
    // The search box: an empty text changes nothing.
    void Search(const QString &text);
    // Orders of the order book not yet in the list become customers' rows (receiver name and mobile
    // masked, as the order grids show them); the number added.
    int ImportOrders();

    void DeleteCustomers(const QList<int> &rows);
    // "批量自定义归类": false (with its message) when no row is chosen.
    bool MarkCustomKind(const QList<int> &rows, const QString &kind);
    QStringList CustomKinds();
    // The shops' seller nicks for the shop drop-down.
    QStringList SellerNicks();
    // "清空所有订单": after both questions.
    bool ClearAll();
    // "导出手机号码": the sorted distinct mobiles of the rows, one a line.
    bool ExportMobiles(const QList<int> &rows);
    // (value, count) per province, city or source, most first.
    QList<QPair<QString, int>> Distribution(const QString &column);

private:
    void Run(const QString &where, const QString &having, const QList<QPair<QString, QVariant>> &params);

    TDbConnection &FDb;
    IPipelinePrompts &FPrompts;
    std::unique_ptr<QStandardItemModel> FGrid;
    QString FWhere, FHaving;
    QList<QPair<QString, QVariant>> FParams;
};
