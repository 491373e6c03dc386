// jop_hot_print_controller.h — what the JD Express thermal window "京 东 热 敏" does without a screen
// (TJopHotPrintController): the contract shops (JD shops with a JD Express contract number), the window's
// settings of setup.ini "JopHotPrint", and a run over the user's selected shipment groups: the paid-online
// or cash-on-delivery twin of the template chosen per group, JD's range check, a JD Express number with
// its sorting data requested on the contract shop's account (a group that already has one reprints from
// the cached sorting data), one report copy per package, the group marked printed.
#pragma once

#include "print_windows/dispatcher/print_prompts.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;

// What the window offers the controller.
struct TJopHotPrintHost {
    IPrintPrompts &Prompts;
    // The printer of the run's first copy: the dialog's choice; false when the seller cancelled it. Null:
    // the remembered or default printer, asked nothing.
    std::function<bool(QString &printer)> ChoosePrinter{};
    std::function<void()> Changed{};
    std::function<void(int position, int maximum)> Progress{};
    std::function<void()> ProcessEvents{};
};

// The sorting data of one JD Express waybill, as cached per shipment group (top_attrs type 12001).
struct TJopSortData {
    QString SortCenterId, SortCenterName, SortCenterCrossCode, SortCenterTabletrolleyCode;
    QString TargetCenterId, TargetCenterName, SlideNo, TargetCenterTabletrolleyCode;
    QString SiteId, SiteName, SiteRoad, AgingId, AgingName, ProductName, OperationName;
    int PackageCount = 0;

    TJson ToJson() const;
    static TJopSortData FromJson(const TJson &json);
    // The report variables ("始发分拣中心编码" …) and their values, in the template's order.
    QList<QPair<QString, QString>> Variables() const;
};

class TJopHotPrintController {
public:
    static inline const QString Caption = QStringLiteral("京 东 热 敏");
    static inline const QString Section = QStringLiteral("JopHotPrint");
    static constexpr int SortCacheType = 12001;
    static constexpr int MaxPackages = 64;
    // Scan-to-print: shop choice (1), waybill options (4) and package count (8).
    static constexpr int Features = 13;
    static inline const QString TutorialSetting = QStringLiteral("Waybill.Help.JdContractNumberUrl");
    static inline const QString SelectionGoneText =
        QStringLiteral("操作失败：\r\n上一批次订单已经预览打印,为避免重复预览打印,操作终止");
    static inline const QString TwinMissingText = QStringLiteral("请把货到付款和在线支付的模板都下载下，再进行打印操作！");

    struct TFields {
        QString Weight = QStringLiteral("10");
        QString Volume = QStringLiteral("10");
        QString BaoJia = QStringLiteral("0");
        QString PackageCount = QStringLiteral("1");
        QString PickMethod = QStringLiteral("1");  // "1" 上门取货, "2" 自己送去
        bool BreakOnlineIfOutOfRange = false;       // 拦截在线支付超区订单
        bool IsAirplan = false;                     // 航空件
        bool DisableCache = false;                  // 补打时禁用缓存信息
        bool UseOrderShopAddress = false;           // 使用订单店铺地址做为取号地址
        QString PromiseTimeType;                    // 时效 (empty: none)
        QString GoodsType;                          // 配送业务类型
    };

    explicit TJopHotPrintController(TJopHotPrintHost host);
    ~TJopHotPrintController();

    // The template the dispatcher chose, by name; SetTemplateCode reads the name of a code.
    void SetTemplateName(const QString &name);
    const QString &TemplateName() const { return FTemplateName; }
    void SetTemplateCode(const QString &code);
    const QString &TemplateCode() const { return FTemplateCode; }

    // The show routine: the contract shops and the settings.
    void Show();
    TFields &Fields() { return FFields; }
    const TFields &Fields() const { return FFields; }
    // "时效" (an empty first entry) and "配送业务类型".
    QStringList PromiseTimeTypes() const;
    QStringList GoodsTypes() const;
    // The "生鲜特快"/"生鲜特惠" rule: true (and the goods type set to "生鲜常温") when the goods type had to change.
    bool ApplyFreshRule();
    static inline const QString FreshHint = QStringLiteral("生鲜特快和生鲜特惠配送业务类型只能是下述之一:\r\n生鲜常温, 鲜活, 控温, 冷藏, 冷冻, 深冷");

    // "customer code|account|shop name" of every JD shop with a contract number.
    QStringList ContractShops() const { return FShopTexts; }
    int ContractShopIndex() const { return FShopIndex; }
    // Choosing a contract shop writes LastCustomerCode and LastShop.
    void SelectContractShop(int index);
    bool SelectShop(const QString &text);
    QString GetShopAccount() const { return FShopTexts.value(FShopIndex); }

    // Each edit, when left, is written as the window's settings do it.
    void SaveSettings();

    // --- the run ------------------------------------------------------------------------------------
    void StartPrint();
    void DirectPrint(bool shown);
    void SetIsStop(bool stop) { FIsStop = stop; }
    bool Running() const { return FRunning; }
    const QString &LogText() const { return FLog; }
    const QList<qint64> &PrintedGroups() const { return FPrinted; }
    // Copies handed to the spooler by the last run.
    int PrintedCopies() const { return FCopies; }
    // The template code each printed group was printed with (the Cod/Pay twin of its payment).
    const QHash<qint64, QString> &PrintedTemplates() const { return FPrintedTemplates; }
    // Copies go to PDF files in this folder, one per group, instead of the printer.
    void SetPdfFolder(const QString &folder) { FPdfFolder = folder; }

    // --- scan-to-print ----------------------------------------------------------------------------------
    int GetPackageCount() const;
    void SetPackageCount(int count) { FFields.PackageCount = QString::number(count); }
    QStringList PrintGroup(qint64 group);

    // The Cod twin of a code for a COD group, else the Pay twin ("JopPayHot" ↔ "JopCodHot").
    static QString TwinFor(const QString &code, bool cod);

private:
    struct TRunState;
    struct ERunEnded {
        QString text;
    };
    void Log(const QString &line);
    void Progress(int position, int maximum);
    void ProcessEvents();
    void Run(TRunState &run);
    void HandleGroup(TRunState &run, qint64 group);
    // The group's number and its sorting data; empty when the group gets none.
    QString RequestNumber(TRunState &run, qint64 group, const TJson &orderJson, const QString &outSid,
                          const QString &collection, TJopSortData &sort);
    void PrintCopies(TRunState &run, qint64 group, const QString &outSid, const TJopSortData &sort, const QString &buyer);
    IShopItemPtr ContractShop() const;

    TJopHotPrintHost FHost;
    TFields FFields;
    QString FTemplateName, FTemplateCode;
    QStringList FShopTexts;
    QList<IShopItemPtr> FShops;
    int FShopIndex = -1;
    bool FIsStop = false;
    bool FSilenceMode = false;
    bool FRunning = false;
    QString FLog;
    QList<qint64> FPrinted;
    QHash<qint64, QString> FPrintedTemplates;
    int FCopies = 0;
    QString FPdfFolder;
};
