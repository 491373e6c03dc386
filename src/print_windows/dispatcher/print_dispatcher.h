// print_dispatcher.h — what the print window "打印订单" does without a screen (TPrintDispatcher): the
// template tree of the user's selected orders (families by template code, filtered by the orders'
// platforms, the mixed-platform page), the print buttons enabled by the chosen template's print kind, the
// checks every print button makes, ordinary waybills and packing lists prepared from report templates
// (once per shipment group, appended) and sent to a printer, a PDF file or the preview, the marks after
// a print that reached the spooler, and the thermal buttons' hand-off to the electronic-waybill window.
#pragma once

#include "platform/waybill/waybill_service.h"
#include "print_windows/dispatcher/print_prompts.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TPrintApi;
class TReportEngine;

// The print buttons of the window, with their button types as the template check knows them.
enum class TPrintButton { PuTong, CaiNiao, KdHot, Jop, Pdd, Douyin, KuaiShou };

struct TPrintButtonState {
    bool Enabled = false;
    QString Hint;  // why a button of this kind cannot print here (shown as its tooltip)
};

// One node of the template tree: a family (level 0, never chosen) or a template under it.
struct TPrintTemplateNode {
    QString Text;
    QString Code;  // empty for a family
    int SortKey = 0;
    QList<TPrintTemplateNode> Children;
};

// Where the pages go: a named printer (empty: the default one), a PDF file, or the preview.
struct TPrintTarget {
    QString PrinterName;
    QString PdfFile;
};

class TPrintDispatcher {
public:
    struct THost {
        IPrintPrompts &Prompts;
        // Shows the prepared pages with their print button; returns after the preview closed. Null: the
        // pages are printed without a preview.
        std::function<void(TReportEngine &engine)> Preview{};
        // The paper-waybill number window, modal.
        std::function<void()> CreateOutSid{};
        // The status text and the progress bar of the window.
        std::function<void(const QString &text)> Status{};
        std::function<void(int position, int maximum)> Progress{};
        // The dispatcher window closes.
        std::function<void()> Close{};
        QWidget *Parent = nullptr;
    };

    static inline const QString Caption = QStringLiteral("打印订单");
    static inline const QString MixedPlatformText =
        QStringLiteral("注意：当前您勾选的订单属于不同的平台，请按店铺或平台筛选订单后再来打印快递单；");
    static inline const QString LastTemplateSetting = QStringLiteral("Waybill.LastTemplate");
    static inline const QString CaiNiaoTutorialSetting = QStringLiteral("Waybill.Help.CaiNiaoTemplateUrl");
    static inline const QString CourierHintSetting = QStringLiteral("Waybill.Help.CaiNiaoAnnouncementUrl");
    static inline const QString PrintedSignal = QStringLiteral("Order.Waybill.Printed");

    explicit TPrintDispatcher(THost host);
    ~TPrintDispatcher();

    // --- the tree -------------------------------------------------------------------------------------
    // Showing the window: the last packing-list template, the tree, the preselection, the group count.
    void Show();
    void RefreshTemplateTree();
    bool MixedPlatforms() const { return FMixed; }
    const QList<TPrintTemplateNode> &Tree() const { return FTree; }
    QStringList TemplateNames() const;
    // Chooses the template node of that name (the template-change rule); empty: nothing chosen.
    void SelectTemplate(const QString &name);
    const QString &SelectedTemplate() const { return FSelectedName; }
    int GroupCount() const { return FGroupCount; }

    // The print kind's filter of a template code; the family (group node text) of a code.
    static QString FamilyOf(const QString &templateCode);
    static bool TemplateAllowed(const QString &templateCode, quint32 filter);

    // --- the buttons ----------------------------------------------------------------------------------
    TPrintButtonState ButtonState(TPrintButton button) const;
    // Compares the template's print kind with the pressed button; false (and the hint) when they differ.
    bool CheckSelectTemplateIsTrue(int buttonType, const QString &templateCode);

    void SetTemplateCode(const QString &code);
    const QString &GetTemplateCode() const { return FTemplateCode; }
    void PrintByTemplate(const QString &code);
    bool DirectPrint() const { return FDirectPrint; }

    // --- where the pages go ---------------------------------------------------------------------------
    QStringList Printers() const;
    // The printer of waybills and that of packing lists, remembered in setup.ini.
    QString WaybillPrinter() const;
    void SetWaybillPrinter(const QString &name);
    QString InvoicePrinter() const;
    void SetInvoicePrinter(const QString &name);
    // A PDF file instead of the printer (tests and "打印到文件").
    void SetPdfFile(const QString &fileName) { FPdfFile = fileName; }

    QStringList InvoiceTemplateNames() const;
    const QString &InvoiceTemplate() const { return FInvoiceName; }
    void SetInvoiceTemplate(const QString &name) { FInvoiceName = name; }

    // --- the handlers ---------------------------------------------------------------------------------
    // Each returns true when something was printed or handed over.
    bool PrintPuTong();
    bool PrintInvoice();
    bool PrintCaiNiao();
    bool PrintPddDouyinKuaiShou();
    bool PrintJop();
    bool PrintKdHot();
    bool Press(TPrintButton button);

    // The last print's failure, empty after a print that reached the spooler.
    const QString &LastError() const { return FLastError; }

private:
    struct TTemplateRow {
        QString Code, Name, CompanyCode, CompanyName;
    };
    TTemplateRow TemplateByName(const QString &name) const;
    TPrintTemplateNode &GroupNode(const QString &family);
    void AddTemplateNode(const QString &code, const QString &name, int precedence);
    void TemplateChanged();
    void StartClickPrintBtn();
    void EndClickPrintBtn();
    bool CheckRightAndTemplate(const QString &missingText);
    bool RejectPddOrders();
    bool HandOff(const QString &platform);
    bool SelectionExists();
    void SetStatus(const QString &text);
    void Progress(int position, int maximum);
    // Sends the prepared pages to the target off the user-interface thread; the failure's text, or empty.
    QString Spool(TReportEngine &engine, const QString &printerName);
    // Prints or previews the prepared report; true when the pages reached the spooler.
    bool Output(TReportEngine &engine, const QString &printerName, const std::function<bool()> &beforePrint,
                const std::function<void()> &afterPrint);
    void RunFirstEnabledButton();

    THost FHost;
    std::unique_ptr<TPrintApi> FApi;
    QString FTemplateCode;
    bool FDirectPrint = false;
    QList<TPrintTemplateNode> FTree;
    bool FMixed = false;
    QString FSelectedName, FSelectedCode;
    int FPrintType = -1;  // of the chosen template, -1 without one
    bool FBusy = false;
    int FGroupCount = 0;
    QString FInvoiceName;
    QString FPdfFile;
    QString FLastError;
};
