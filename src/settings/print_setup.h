// print_setup.h — the settings centre's page "订单打印设置": the goods list printed on waybills, the sort
// orders of the print list and of goods lines, memo printing, the preview switch, default parcel weight
// and volume, the scan-to-print key, the Pinduoduo switches and the local ports of the couriers' print
// programs, under the keys the print data and the print windows read.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class IPipelinePrompts;
class TIniFile;
class TLocalSettings;

struct TPrintSetup {
    bool OrderListEnabled = false;
    int ViewOrder = 0;                 // 0 "序号", 1 "付款时间", 2 "付款金额"; -1 none chosen
    QString OrderListFormat;
    bool BuyerMessage = false;
    bool SellerMemo = false;
    bool OrderListNotWrap = false;
    QString OrderListDelimiter;
    bool OrderListFrontXuhao = false;
    bool TitleIfOuterIidEmpty = false;
    bool OuterIidIfOuterSidEmpty = false;
    bool NotPreview = false;
    bool MemoWithTid = false;
    QString PrintListSort;             // the order-list sort combo's text (a display name)
    QString WaybillGoodsSort;          // the waybill goods-sort combo's text
    bool WaybillGoodsSortEnabled = true;
    QString InvoiceGoodsSort;          // the packing-list goods-sort combo's text
    QString Weight;                    // grams, as typed
    QString Volume;                    // millilitres, as typed
    bool PddNoAppConfig = false;
    bool PddChangePaperSize = false;
    int ScanKeyField = 0;              // 0 "子订单号" (top_oid), 1 "子订单记录号" (top_order_id); -1 none chosen
    bool UseTimestampPackageId = false;
    QString CainiaoPort, PddPort, JdPort, DouyinPort;
};

class TPrintSetupController {
public:
    static const QStringList &ViewOrders();         // "序号", "付款时间", "付款金额"
    static const QStringList &ViewOrderColumns();   // "top_xuhao", "top_pay_time", "top_payment"
    // (display name, stored value) of the goods-line sorts; the waybill combo offers the first seven.
    static const QList<QPair<QString, QString>> &GoodsSorts();
    static QStringList WaybillGoodsSortNames();
    static QStringList InvoiceGoodsSortNames();
    static QStringList PrintListSortNames();
    static const QStringList &Variables();          // the goods-list template's variables
    static const QStringList &ScanKeyFields();
    static inline const QString HintTitle = QStringLiteral("订单明细列表排序规则已清除");
    static inline const QString HintText =
        QStringLiteral("订单列表打印排序设置使用了商品相关的字段，订单明细列表排序规则需与其保持一致，已清除用户设置。");

    TPrintSetupController(IPipelinePrompts &prompts, TIniFile *ini = nullptr, TLocalSettings *settings = nullptr);
    ~TPrintSetupController();

    void Load();
    TPrintSetup &Values() { return FValues; }
    // The user chose another print-list sort: the waybill goods sort follows (with the hint when its
    // text was cleared).
    void SetPrintListSort(const QString &text);
    // The balloon hint at the goods-sort combo (the main window's).
    void SetHintHandler(std::function<void(const QString &title, const QString &text)> hint) { FHint = std::move(hint); }
    // Inserts a variable into the template text at position; returns the caret after it.
    static int InsertVariable(QString &text, int position, const QString &variable);
    void Save();

private:
    void ApplySortRule(bool withHint);

    IPipelinePrompts &FPrompts;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    TLocalSettings *FSettings;
    TPrintSetup FValues;
    std::function<void(const QString &, const QString &)> FHint;
};
