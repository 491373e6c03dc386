// guo_guo_send_controller.h — what the dialog "打印裹裹快递单" does, without a screen: the orders of a GuoGuo
// pickup booking get their waybill numbers written; when the courier prints the labels they are marked
// printed at once and the seller is only told; when the seller prints them, the orders are grouped by
// courier into cards (the printer, and the seller's own Cainiao templates of that courier, else the
// courier's standard ones), and "打印(&P)" prints every order of every card through the Cainiao direct
// print of a hidden batch-print window, marked printed only when the print program confirmed it.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/pickup/guoguo_service.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TCaiNiaoSocketController;

struct TWaybillTemplateData {
    QString Code, Name;
    QString Exts;  // JSON text with "standard_template_url"
};

struct TGuoGuoPrintTemplate {
    QString CompanyCode, CompanyName;
    QString Title, Text;  // the card's title and its courier text
    QList<TWaybillTemplateData> WaybillTemplates;
    std::vector<IOrderItemPtr> Orders;
    QStringList Printers;
    int PrinterIndex = -1;
    int TemplateIndex = -1;
    // What the card shows while and after it prints.
    QString State;
    bool Enabled = true;
    bool Done = false;
};

class TGuoGuoSendController {
public:
    static inline const QString Caption = QStringLiteral("打印裹裹快递单");

    explicit TGuoGuoSendController(std::function<void(const QString &text)> message = {});
    ~TGuoGuoSendController();

    // The booking's orders: numbers written, the courier's prints marked, the cards made for the seller's.
    void SetOrders(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service);
    const std::vector<IOrderItemPtr> &Orders() const { return FOrders; }
    // Whether the seller prints the labels (the dialog is shown).
    bool SellerPrints() const { return FSellerPrints; }
    QString Hint() const { return FHint; }
    QList<TGuoGuoPrintTemplate> &Templates() { return FTemplates; }

    // "打印(&P)": every card in order; false when a card's template was unusable (the run ends there).
    bool Print();
    void Cancel() { FCancelled = true; }
    bool PrintEnabled() const { return FPrintEnabled; }
    const QStringList &Log() const { return FLog; }
    std::function<void()> OnChanged;
    // The hint of the progress shown while printing ("正在打印 n 个电子面单，请稍候……").
    QString ProgressHint() const { return FProgressHint; }
    int Progress() const { return FProgress; }

    // The address of a template entry's standard template; empty when its text is no JSON or has none.
    static QString GetStdTemplateUrl(const TWaybillTemplateData &entry);

private:
    void Message(const QString &text);
    void Changed();
    void AddLog(const QString &line);
    bool PrintTemplateCard(TGuoGuoPrintTemplate &card, TCaiNiaoSocketController &window, int &page, int total);

    std::function<void(const QString &)> FMessage;
    std::vector<IOrderItemPtr> FOrders;
    IGuoGuoServicePtr FService;
    QList<TGuoGuoPrintTemplate> FTemplates;
    bool FSellerPrints = false;
    QString FHint;
    bool FCancelled = false;
    bool FPrintEnabled = true;
    QStringList FLog;
    QString FProgressHint;
    int FProgress = 0;
};
