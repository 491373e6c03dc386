// capture_setup.h — the settings centre's page "订单采集设置": what the order download takes (provinces,
// merging, automatic flags, short titles, bar codes, weights, pictures, property replacement, JD
// properties, invoices, partial refunds) and its network options, in setup.ini and config.settings under
// the keys the download reads.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class IPipelinePrompts;
class TIniFile;
class TLocalSettings;
class TOrderPoller;

struct TCaptureSetup {
    bool AutoFlag = false;          // "Velmora"/"TongBuHouChaQiEnabled"
    QString FlagText;               // the flag combo's text (a colour name)
    bool PayMerge = true;           // "TradeCaiJi"/"PayHeDanEnabled"
    bool CodMerge = false;          // "TradeCaiJi"/"CodHeDanEnabled"
    QStringList Provinces;          // the ticked provinces, in list order
    bool GetShortTitle = false;     // "TradeCaiJi"/"CaiJiShiGetShortTitleEnabled"
    bool GetBarCode = false;        // "TradeCaiJi"/"CaiJiShiGetBarCodeEnabled"
    bool ShowSkuLogo = true;        // "Miscs"/"ShowSkuLogo"
    bool CustomEngine = false;      // the engine box; the engine is then EngineIndex
    int EngineIndex = 0;            // 0 "系统内置(默认引擎)", 1 "第三方引擎"
    bool UpdateWeightAndVolumn = false;
    bool UseHttpDns = false;
    bool DetectJdTruncatedProps = false;
    bool ReplacePropNames = false;
    bool UseLocalSkuImage = false;
    bool UseSpaceSplitJdAttrs = false;
    bool UsePlatformIdOnEmpty = false;
    bool NoInvoiceCapture = true;   // the negation of "Trade.Poller.CaptureInvoice"
    bool NoSslVerify = false;       // "DisableSSLVerify"
    bool DownloadRefundGoods = false;
};

class TCaptureSetupController {
public:
    static const QStringList &ProvinceItems();  // the 36 items of the province filter
    static const QStringList &FlagColours();    // "灰色" … "紫色", flags 0 to 5
    static const QStringList &Engines();
    static inline const QString Saved = QStringLiteral("保存成功");
    static inline const QString EngineRefused = QStringLiteral("您当前的系统无法支持第三方引擎，已自动切换为默认引擎。");

    // ini null: setup.ini; settings null: the program's document; poller null: the program's.
    TCaptureSetupController(IPipelinePrompts &prompts, TIniFile *ini = nullptr, TLocalSettings *settings = nullptr,
                            TOrderPoller *poller = nullptr);
    ~TCaptureSetupController();

    // Page shown: every control from the stores.
    void Load();
    TCaptureSetup &Values() { return FValues; }
    const TCaptureSetup &Values() const { return FValues; }

    // The boxes written the moment they are clicked. Turning order merging off asks twice; the answer
    // decides the box (the returned state).
    void SetAutoFlag(bool on);
    bool SetPayMerge(bool on);
    void SetCodMerge(bool on);
    void SetGetShortTitle(bool on);
    void SetGetBarCode(bool on);
    void SetShowSkuLogo(bool on);
    // A click on the JD property box: turning it on warns, and No leaves it off (nothing written yet).
    bool SetDetectJdTruncatedProps(bool on);
    // The main window's goods-picture panel, shown or hidden with "ShowSkuLogo" (none yet: empty).
    void SetGoodsPictureHandler(std::function<void(bool visible)> handler) { FGoodsPicture = std::move(handler); }

    // "保 存 设 置".
    void Save();

private:
    TIniFile &Ini() const;
    TLocalSettings *Settings() const;

    IPipelinePrompts &FPrompts;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    TLocalSettings *FSettings;
    TOrderPoller *FPoller;
    TCaptureSetup FValues;
    std::function<void(bool)> FGoodsPicture;
};
