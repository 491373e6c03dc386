// cai_niao_socket_controller.h — what the Cainiao batch print window "阿里巴巴-菜鸟热敏单（菜鸟五期）" does,
// without a screen: the template of the run, the Taobao shop holding the Cainiao service and its
// subscriptions (branch, balance and sender address entries, ordered and switched off through
// "top_wlb_add"), the branch's logistics-service pop-up with the options kept per branch, the packaging,
// goods description and package count, the settings the window keeps, and the frame of a run: its checks,
// the print program started, the standard template found, the custom-area layout written, the printer
// configured (the printer dialog offered once when the program calls the printer invalid, never in a
// loop), the walk (cai_niao_batch_print.h) off the user-interface thread, and the summary. It also prints
// one order whose waybill and print data already exist through a waybill service (the GuoGuo labels).
#pragma once

#include "platform/areas/split_address.h"
#include "platform/waybill/scan_print_adapter.h"
#include "platform/orders/order_item.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_subscribes.h"
#include "print_windows/cainiao/cai_niao_batch_print.h"
#include "runtime/json.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TCaiNiaoSocketController {
public:
    static inline const QString Caption = QStringLiteral("阿里巴巴-菜鸟热敏单（菜鸟五期）");
    static inline const QString Section = QStringLiteral("CaiNiaoPrint");
    // The tutorial page of a failed printer configuration (a page of the vendor's website).
    static inline const QString PrinterHelpSetting = QStringLiteral("Waybill.Help.CaiNiaoPrinterUrl");

    // How the window talks to its user and opens its neighbours; each may stay empty.
    struct TPrompts {
        std::function<void(const QString &text)> message;
        // (title, main text, text): true for "是".
        std::function<bool(const QString &title, const QString &mainText, const QString &text)> question;
        std::function<void(const QString &url)> openUrl;
        // "为【…】指定打印机" for the template (code, name), modal.
        std::function<void(const QString &code, const QString &name)> printerDialog;
        std::function<void()> shopList;     // the shop list window, modal
        std::function<void()> addressList;  // "电子面单地址库列表", modal
        std::function<void(const QString &nick, const QString &courier)> usageWindow;
        std::function<void(const QString &templateCode)> sfOptions;
        std::function<void(const QString &text)> copyToClipboard;
        std::function<void()> flashShop;
        // An error that ends a run (the application's error window).
        std::function<void(const QString &text)> error;
    };

    // One entry of the sender-address box.
    struct TAddressEntry {
        QString text;  // branch code + "|" + branch name + "(余额:" + balance + ")|" + address text
        IWaybillSubscribeItemPtr subscribe;
        TSplitAddress address;
        int priority = 0;
        bool enabled = true;
    };
    // The logistics-service pop-up: one group per service of the branch.
    struct TServiceAttr {
        QString code, name;
        int type = 0;            // 1 a number, 2 a choice (entries "name=value"), else text
        QStringList entries;     // a choice's entries
        QString value;           // the control's text (a choice: the chosen entry)
        bool readOnly = false;
    };
    struct TServiceGroup {
        QString code, name, description;
        bool required = false, checked = false, enabled = true;
        QList<TServiceAttr> attrs;
    };

    explicit TCaiNiaoSocketController(TPrompts prompts = {});
    ~TCaiNiaoSocketController();

    // --- the template ---------------------------------------------------------------------------------------
    // Reads the template row, then the showing steps, then the shop's branches again.
    void SetTemplateCode(const QString &code);
    const QString &TemplateCode() const { return FMyTemplateCode; }
    const QString &TemplateName() const { return FMyTemplateName; }
    const QString &CompanyCode() const { return FMyCompanyCode; }
    const QString &CompanyName() const { return FMyCompanyName; }
    void SetMyTemplateName(const QString &v) { FMyTemplateName = v; }
    void SetMyCompanyCode(const QString &v) { FMyCompanyCode = v; }
    void SetMyCompanyName(const QString &v) { FMyCompanyName = v; }
    const TJson &TemplateExts() const { return FTemplateExts; }
    // The Cainiao templates a seller can choose (code, name), by courier.
    static QList<QPair<QString, QString>> Templates();

    // --- showing, the shop, the addresses -------------------------------------------------------------------
    void Show();
    QStringList ShopNicks() const;
    QString ShopNick() const { return FShopNick.trimmed(); }
    // The shop box's text, as a choice from its list (the shop change runs).
    void SelectShop(const QString &nick);
    // The shop box left with a text: one that is no Taobao shop is refused and emptied (false).
    bool LeaveShopBox(const QString &text);
    void ShopChange();
    const QList<TAddressEntry> &Addresses() const { return FAddresses; }
    int AddressIndex() const { return FAddressIndex; }
    QString GetAddressText() const;
    void SelectAddressIndex(int index);
    void SelectAddress(const QString &text);
    int GetAddressList(QStringList &items) const;
    QString NoSubscribeHint() const { return FNoSubscribeHint; }
    IWaybillShopServicePtr GetWaybillService() const;

    // --- the run's choices ----------------------------------------------------------------------------------
    QString PackageBy;
    QString GoodsName;
    QString PackageCountText = QStringLiteral("1");
    bool PackageCountEnabled() const { return FPackageCountEnabled; }
    QString ClusterHint() const { return FClusterHint; }
    int GetPackageCount() const;
    void SetPackageCount(int count);
    bool AskPrinter() const { return FAskPrinter; }
    void SetAskPrinter(bool value);
    bool GetUseNodeAddress() const { return FUseNodeAddr; }
    void SetUseNodeAddress(bool value);
    // 31 with an editable package count, else 23.
    quint32 GetFeatures() const { return FPackageCountEnabled ? 31 : 23; }
    static QStringList PackageEntries();
    static QStringList GoodsEntries();

    // --- the service pop-up ---------------------------------------------------------------------------------
    bool HasServiceDialog() const { return FHasServiceDialog; }
    QList<TServiceGroup> &ServiceGroups() { return FServiceGroups; }
    // Ticks or unticks a group (its controls follow, unless it is fixed).
    void SetServiceChecked(int group, bool checked);
    // The ticked services into services (and the branch's kept options saved).
    void CollectLogisticsServices(TJson &services);
    void CloseLogisticsServiceDialog();

    // --- links ----------------------------------------------------------------------------------------------
    void OpenAddressList();
    void OpenUsage();
    void OpenSfOptions();
    void EditTemplateOptions();

    // --- a run ----------------------------------------------------------------------------------------------
    // "开 始 打 印": the checks, the print program, the standard template, the custom area, the printer, the
    // walk and the summary. False when it ended before the walk.
    bool Run(bool copyMode = false);
    // Runs the showing steps when the window is not shown, then a run.
    bool DirectPrint();
    // One group silently, its log lines appended to log.
    void PrintGroup(qint64 group, QStringList &log);
    void Stop() { FStopFlag = true; }
    bool Running() const { return !FAllowFormClose; }
    bool StartEnabled() const { return FStartEnabled; }
    const QString &LogText() const { return FLog; }
    int ProgressPosition() const { return FProgress; }
    int ProgressMaximum() const { return FProgressMax; }
    const TCaiNiaoBatchResult &LastResult() const { return FLast; }
    // Called with every log line as it comes (on the user-interface thread).
    std::function<void(const QString &text)> OnLog;
    std::function<void()> OnChanged;
    bool Visible = false;

    // --- closing --------------------------------------------------------------------------------------------
    bool CanClose() const { return FAllowFormClose; }
    void Close();

    // --- one order without the window ----------------------------------------------------------------------
    // Prints an order whose waybill and standard print data exist (printData, its "templateURL" set) on
    // printer through service; the order is marked printed when the print program confirmed it. Waits for
    // the program off the user-interface thread. What became of the order: a label whose result never came
    // may have printed.
    TWaybillPrintState DirectPrint(const IWaybillShopServicePtr &service, const IOrderItemPtr &order, const QString &templateCode,
                     const QString &templateName, const QString &companyCode, const QString &companyName,
                     const QString &printerName, const QString &senderAddress, TJson printData, QStringList *logs);
    const QString &CustomAreaUrl() const { return FCaiNiaoCustomAreaUrl; }
    const TJson &CustomFields() const { return FCustomFields; }

    // 100 × 180 mm; 76 × 130 mm when the template code's first digit is "1".
    QSize GetDefaultPaperSize() const;
    // The custom-area fields of the template (unnamed and repeated names dropped), its layout file written
    // and its address kept.
    void BuildCustomAreaLayout();

private:
    void Message(const QString &text);
    void Log(const QString &text);
    void Changed();
    void ShowingSteps();
    void FreeServiceControls();
    void ApplyAddressPriorities();
    void AddressChange();
    void RebuildDialog(const TJson &options);
    TJson LoadServiceOptions() const;
    bool ConfigurePrinter();
    TWaybillPrintState DirectPrintOrder(const IWaybillShopServicePtr &service, const IOrderItemPtr &order, const QString &templateCode,
                          const QString &templateName, const QString &companyName, const QString &printerName,
                          const QString &senderAddress, TJson printData, QStringList *logs);
    void LoadTemplateExts(const QString &code);

    TPrompts FPrompts;
    bool FSilenceMode = false;
    bool FAllowFormClose = true;
    bool FStartEnabled = true;
    QString FMyCompanyName, FMyCompanyCode, FMyTemplateCode, FMyTemplateName;
    QString FCaiNiaoCustomAreaUrl, FCaiNiaoStdTemplateUrl, FCaiNiaoStdTemplateId;
    TJson FTemplateExts = TJson::Object();
    TJson FCustomFields = TJson::Array();
    IWaybillSubscribesPtr FShopSubscribes;
    IWaybillSubscribeItemPtr FSubscribe;
    QString FShopNick;
    QList<TAddressEntry> FAddresses;
    int FAddressIndex = -1;
    QString FDefaultNode;
    QString FNoSubscribeHint;
    bool FPackageCountEnabled = false;
    QString FClusterHint;
    bool FAskPrinter = false;
    bool FUseNodeAddr = false;
    bool FHasServiceDialog = false;
    QList<TServiceGroup> FServiceGroups;
    TJson FServiceOptions = TJson::Object();
    QString FLog;
    int FProgress = 0, FProgressMax = 0;
    TCaiNiaoBatchResult FLast;
    std::atomic<bool> FStopFlag{false};
};

// The batch print window driven without its user (IScanPrintAdapter): its shop, branch and options chosen by
// a caller, one shipment group printed silently into the caller's log.
class TCaiNiaoSocketScanAdapter : public virtual IScanPrintAdapter {
public:
    explicit TCaiNiaoSocketScanAdapter(TCaiNiaoSocketController::TPrompts prompts = {});

    int GetAddressList(QStringList &items) override { return FController->GetAddressList(items); }
    void SelectAddress(const QString &text) override { FController->SelectAddress(text); }
    QString GetAddressText() override { return FController->GetAddressText(); }
    void EditTemplateOptions() override { FController->EditTemplateOptions(); }
    void ShowOptionsAt(QObject *) override {}
    bool GetUseNodeAddress() override { return FController->GetUseNodeAddress(); }
    void SetUseNodeAddress(bool value) override { FController->SetUseNodeAddress(value); }
    QString GetTemplateCode() override { return FController->TemplateCode(); }
    void SetTemplateCode(const QString &code) override { FController->SetTemplateCode(code); }
    QString GetShopAccount() override { return FController->ShopNick(); }
    void SelectShop(const QString &account) override { FController->SelectShop(account); }
    QString GetPlatformCode() override { return QStringLiteral("Top"); }
    void SetPlatformCode(const QString &) override {}
    quint32 GetFeatures() override { return FController->GetFeatures(); }
    int GetPackageCount() override { return FController->GetPackageCount(); }
    void SetPackageCount(int count) override { FController->SetPackageCount(count); }
    void DirectPrint() override { FController->DirectPrint(); }
    void PrintGroup(qint64 group, QStringList &log) override { FController->PrintGroup(group, log); }

    TCaiNiaoSocketController &Controller() { return *FController; }

private:
    std::unique_ptr<TCaiNiaoSocketController> FController;
};
