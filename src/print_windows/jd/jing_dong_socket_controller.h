// jing_dong_socket_controller.h — what the JD partner-courier window does without a screen
// (TJingDongSocketController): the interface shop ("请选择京东热敏接口店铺") and its courier branches' sender
// addresses (top_wlb_add), the signed branches fetched from JD, and a run over the user's selected
// shipment groups in batches of at most ten: the numbers of a batch asked in parallel, the batch stamped
// and printed as one report job from the courier's template, and a summary of what really printed.
#pragma once

#include "print_windows/dispatcher/print_prompts.h"
#include "print_windows/jd/jop_remin_api.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TJingDongSocketHost {
    IPrintPrompts &Prompts;
    std::function<bool(QString &printer)> ChoosePrinter{};
    std::function<void()> Changed{};
    std::function<void(int position, int maximum)> Progress{};
    std::function<void()> ProcessEvents{};
};

class TJingDongSocketController {
public:
    static inline const QString Caption = QStringLiteral("京东热敏");
    static constexpr int BatchSize = 10;
    static inline const QString SelectionGoneText = QStringLiteral(
        "操作失败：\r\n上一批次订单已经预览打印，为避免重复预览打印，操作终止。如需重新打印，请关闭此窗口，重新勾选订单。");
    static const QStringList &GoodsNames();
    static const QStringList &PackageKinds();

    explicit TJingDongSocketController(TJingDongSocketHost host);
    ~TJingDongSocketController();

    // The courier and template the dispatcher chose.
    void SetMyCompanyCode(const QString &v) { FMyCompanyCode = v; }
    void SetMyCompanyId(const QString &v) { FMyCompanyId = v; }
    void SetMyCompanyName(const QString &v) { FMyCompanyName = v; }
    void SetMyTemplateCode(const QString &v) { FMyTemplateCode = v; }
    void SetMyTemplateName(const QString &v) { FMyTemplateName = v; }
    const QString &TemplateCode() const { return FMyTemplateCode; }
    const QString &CompanyName() const { return FMyCompanyName; }
    // Reads the courier and template of a template code (scan-to-print).
    void SetTemplateCode(const QString &code);

    // The show routine: the interface shop, its sender addresses and the boxes' choices.
    void Show();
    QStringList ShopNicks() const;
    // A nick that is no JD shop is refused and cleared ("请下拉选择接口店铺，不要手工输入！").
    bool SetInterfaceShop(const QString &nick);
    const QString &InterfaceShop() const { return FShop; }
    const QStringList &Addresses() const { return FAddresses; }
    const QString &Address() const { return FAddress; }
    // A change writes branch and addrId under the template's section.
    void SelectAddress(const QString &text);
    QString GoodsName, PackageBy = QStringLiteral("纸箱");
    bool TipSelectPrinter = false;
    void SaveChoices();
    // "点此获取网点的发货地址".
    void FetchBranches();
    // 1 shop choice, 5 with the SF options for a "JdSF…" template.
    int GetFeatures() const;

    // --- the run ------------------------------------------------------------------------------------
    void StartPrint();
    void DirectPrint(bool shown);
    void SetIsStop(bool stop) { FIsStop = stop; }
    bool Running() const { return FRunning; }
    const QString &LogText() const { return FLog; }
    // What the last run counted and printed.
    int Total() const { return FTotal; }
    int Failed() const { return FFailed; }
    const QList<qint64> &PrintedGroups() const { return FPrinted; }
    void SetPdfFolder(const QString &folder) { FPdfFolder = folder; }
    QStringList PrintGroup(qint64 group);

    // The request of one group from its order row; raises -2 when a required value is missing.
    struct TSender {
        QString BranchCode, BranchName, SettlementCode, VendorCode;
        QString Province, City, District, Town, Address, Name, Phone, Mobile;
    };
    RJingDongWaybillRequest BuildRequest(qint64 group, const TJson &order, const TSender &sender, const QString &providerCode,
                                         double defaultWeight, double defaultVolume);

private:
    struct TRunState;
    struct ERunEnded {
        QString text;
    };
    void Log(const QString &line);
    void Run(TRunState &run);
    void HandleBatch(TRunState &run);
    void LoadAddresses();

    TJingDongSocketHost FHost;
    QString FMyCompanyCode, FMyCompanyId, FMyCompanyName, FMyTemplateCode, FMyTemplateName;
    QString FShop, FAddress;
    QStringList FAddresses;
    bool FIsStop = false, FSilenceMode = false, FRunning = false;
    QString FLog;
    int FTotal = 0, FFailed = 0;
    QList<qint64> FPrinted;
    QString FPdfFolder;
};
