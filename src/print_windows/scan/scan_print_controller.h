// scan_print_controller.h — what the scan-to-print window "扫码打单(测试版)" does, without a screen: the
// waybill template, the shop holding the waybill subscription and the courier branch chosen through the
// print window that serves as its adapter; each scanned bar code finds an order line, the parcel's lines
// are counted up to their quantities, and the complete parcel is printed silently through the adapter.
// Already printed parcels ask once whether to print again (the answer can stand for the following ones).
#pragma once

#include "data/connection/db_connection.h"
#include "platform/waybill/scan_print_adapter.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class TReprintAction { raUnknown, raPrint, raIgnore };

class TScanPrintController {
public:
    // One line of the listed parcel.
    struct TLine {
        qint64 Xuhao = 0;
        QString Tid, Oid, Title, ShortTitle, SkuPropertiesName, OuterIid, OuterSid;
        int Scanned = 0;
        int Num = 0;
    };
    enum class TMismatchAnswer { Rescan, Drop };
    enum class TReprintAnswer { Yes, No, YesToAll, NoToAll };
    struct TPrompts {
        // "无效条码": the scan belongs to another group than the listed, unfinished parcel.
        std::function<TMismatchAnswer(const QString &detail)> mismatch;
        // "重复打印": the parcel is already printed (PrintedQuestion), or its number was issued and its print
        // never confirmed, so it may have printed (UnconfirmedQuestion).
        std::function<TReprintAnswer(const QString &question)> reprint;
        std::function<void(const QString &title, const QString &text)> error;
        // The main window's balloon hint at the bar-code box.
        std::function<void(const QString &title, const QString &text)> balloon;
        // The system's asterisk sound of a counted scan.
        std::function<void()> beep;
    };
    // The print window serving as adapter for a template (the electronic-waybill window, or the SF thermal
    // window for templates whose code begins with "SfHot").
    using TAdapterFactory = std::function<IScanPrintAdapterPtr(const QString &templateCode)>;

    static inline const QString Caption = QStringLiteral("扫码打单(测试版)");
    static inline const QString Unsupported = QStringLiteral("暂时不支持该模板的扫码打印");
    static inline const QString StartHint = QStringLiteral("点击此处开始扫码打单");
    static inline const QString PrintedQuestion = QStringLiteral("指定的订单已打印，是否重新打印?");
    static inline const QString UnconfirmedQuestion =
        QStringLiteral("指定的订单已取得面单号，上次打印未得到打印组件确认，可能已经打印，是否重新打印?");

    TScanPrintController(TDbConnection *db, TPrompts prompts, TAdapterFactory factory);

    // Opening: the settings, the templates, the last template chosen.
    void Open();
    QStringList TemplateNames() const;
    int TemplateIndex() const { return FTemplateIndex; }
    void SelectTemplate(int index);
    QString TemplateCode() const;

    // The shop and branch boxes.
    QStringList ShopTexts() const { return FShops; }
    int ShopIndex() const { return FShopIndex; }
    void SelectShop(int index);
    QStringList NodeTexts() const { return FNodes; }
    int NodeIndex() const { return FNodeIndex; }
    void SelectNode(int index);
    QString NodeHint() const { return FNodeHint; }
    // The adapter's features (ScanPrintFeature); 0 without an adapter.
    quint32 Features() const { return FFeatures; }
    bool BarCodeEnabled() const { return FBarCodeEnabled; }
    QString BarCodeHint() const { return FBarCodeHint; }

    bool NoRefunding() const { return FNoRefunding; }
    void SetNoRefunding(bool value) { FNoRefunding = value; }
    bool UseNodeAddress() const;
    void SetUseNodeAddress(bool value);
    void EditTemplateOptions();
    void ShowOptionsAt(QObject *control);
    QString PackageCountText = QStringLiteral("1");

    // One scan (the bar-code box's Enter).
    void Scan(const QString &text);
    const QList<TLine> &Lines() const { return FLines; }
    bool ItemsDone() const { return FItemsDone; }
    QString ReceiverName() const { return FName; }
    QString ReceiverPhone() const { return FPhone; }
    QString ReceiverMobile() const { return FMobile; }
    QString ReceiverAddress() const { return FAddress; }
    TReprintAction ReprintAction() const { return FReprintAction; }
    const QStringList &Log() const { return FLog; }
    int Printed() const { return FPrinted; }
    // Whether the window may close now (not while a print is under way).
    bool CanClose() const { return FPrintings == 0; }

    // Runs the print of a complete parcel later on the user-interface thread; empty: at once.
    std::function<void(std::function<void()>)> Post;
    // Raised after each parcel's print ("Order.Waybill.Printed" in the program).
    std::function<void()> OnPrinted;
    std::function<void()> OnChanged;

    IScanPrintAdapter *Adapter() const { return FAdapter.get(); }

private:
    TDbConnection &Db() const;
    void ResetReceiver();
    void ListParcel(qint64 group);
    void PrintParcel(qint64 group, const QString &name);
    void SaveSettings();
    QString SettingsPath() const;
    void Changed();
    void AddLog(const QString &line);

    TDbConnection *FDb;
    TPrompts FPrompts;
    TAdapterFactory FFactory;
    bool FAdapterIsSf = false;  // the adapter made is the SF window's
    IScanPrintAdapterPtr FAdapter;
    struct TTemplate {
        QString Code, Name;
        TJson Exts;
    };
    QList<TTemplate> FTemplates;
    int FTemplateIndex = -1;
    QStringList FShops, FNodes;
    int FShopIndex = -1, FNodeIndex = -1;
    QString FNodeHint;
    quint32 FFeatures = 0;
    bool FBarCodeEnabled = false;
    QString FBarCodeHint;
    bool FNoRefunding = true;
    QList<TLine> FLines;
    qint64 FGroup = 0;
    bool FItemsDone = false;
    QString FName, FPhone, FMobile, FAddress;
    TReprintAction FReprintAction = TReprintAction::raUnknown;
    QStringList FLog;
    int FPrintings = 0;
    int FPrinted = 0;
};
