// waybill_print_controller.h — what the electronic-waybill print window ("打印电子面单") does, without a
// screen: the template of the run (its courier, standard template and options from top_logistics_company),
// the platform's shops that hold a waybill subscription, the branches and sender addresses of the chosen
// shop (balances, the sender-address table's priorities and switches), the logistics options of the chosen
// branch with the options the marketplace assigned to the selected orders and the template's cache, the
// package count, goods name and packaging, the pickup reservation, and the checks before a run, which then
// goes to TWaybillPrintRun off the user-interface thread. Unconfirmed groups of the last run are offered
// for the user's reprint, the only road by which they are sent again.
#pragma once

#include "data/connection/db_connection.h"
#include "platform/areas/split_address.h"
#include "platform/waybill/waybill_service.h"
#include "print_windows/waybill/waybill_print_run.h"
#include "runtime/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IShopService;
using IShopServicePtr = std::shared_ptr<IShopService>;

// The log line of a hand-off to a platform without a waybill service of its own yet (the user is shown
// "启动打印异常,请联系在线客服.").
QString WaybillServiceMissingText(const QString &platformName);

class TWaybillPrintController {
public:
    // How the controller talks to its user: a message, a yes/no question, the option-change choice (true:
    // keep the current value).
    struct TPrompts {
        std::function<void(const QString &text)> message;
        std::function<bool(const QString &title, const QString &text)> question;
        std::function<bool(const QString &text)> keepChangedOption;
        // The sender-address list "电子面单地址库列表", modal.
        std::function<void()> addressList;
        // Closes the window as cancelled (queued: the caller's step ends first).
        std::function<void()> close;
    };

    // One branch/address entry of the address box.
    struct TAddressEntry {
        QString text;  // prefix + "|" + branch name + "(余额:" + balance + ")|" + address text
        IWaybillSubscribeItemPtr subscribe;
        TSplitAddress address;
        int priority = 0;
    };

    // One value control of the options panel.
    struct TOptionAttr {
        QString ident, name, value;  // value: the current text
        QStringList names, values;   // an enumeration's entries (empty: a text or a number)
        bool number = false;
        double minimum = 0, maximum = 0, multiplier = 1;
        QString assigned, cached;  // the value the orders asked for and the cached one
        bool hasAssigned = false;
    };
    struct TOptionService {
        QString ident, name, description, valueIdent;
        bool required = false;
        bool checked = false;
        QList<TOptionAttr> attrs;
    };

    explicit TWaybillPrintController(TDbConnection *db = nullptr, TPrompts prompts = {});
    ~TWaybillPrintController();

    // --- the template, the shops, the branches ------------------------------------------------------------
    void SetTemplateCode(const QString &code);
    const QString &TemplateCode() const { return FTemplateCode; }
    const QString &TemplateName() const { return FTemplateName; }
    const QString &CompanyCode() const { return FCompanyCode; }
    const QString &CompanyName() const { return FCompanyName; }
    const TJson &TemplateExts() const { return FTemplateExts; }
    // The platform's shops: "account|name" entries.
    void SetShopService(const IShopServicePtr &shops);
    const IShopServicePtr &ShopService() const { return FShopService; }
    QString Caption() const { return FCaption; }
    QStringList ShopTexts() const;
    int ShopIndex() const { return FShopIndex; }
    // Chooses a shop (-1: none) and lists its branches.
    void SelectShop(int index);
    bool SelectShopByAccount(const QString &account);
    QString GetShopAccount() const;
    QString GetPlatformCode() const;
    const IWaybillShopServicePtr &Service() const { return FService; }
    void SetService(const IWaybillShopServicePtr &service);
    // "列表": the sender-address list, then the shop's branches listed again.
    void OpenAddressList();

    const QList<TAddressEntry> &Addresses() const { return FAddresses; }
    int AddressIndex() const { return FAddressIndex; }
    void SelectAddress(int index);
    bool SelectAddressByText(const QString &text);
    QString Hint() const { return FHint; }
    bool ButtonsEnabled() const { return FButtonsEnabled; }
    bool PreviewVisible() const { return FPreviewVisible; }
    bool PackageCountVisible() const { return FPackageCountVisible; }
    bool OptionsVisible() const { return !FOptions.isEmpty(); }

    // --- the options of a run ---------------------------------------------------------------------------
    QList<TOptionService> &Options() { return FOptions; }
    QString OptionsHint() const { return FOptionsHint; }
    bool UseNodeAddress() const { return FUseNodeAddress; }
    void SetUseNodeAddress(bool value);
    bool AskPrinterFirst() const { return FAskPrinterFirst; }
    void SetAskPrinterFirst(bool value);
    QString PackageCountText() const { return FPackageCount; }
    void SetPackageCountText(const QString &text) { FPackageCount = text; }
    int GetPackageCount() const;
    QString GoodsName() const { return FGoodsName; }
    void SetGoodsName(const QString &value) { FGoodsName = value; }
    bool GoodsNameRequired() const { return FGoodsRequired; }
    QString PackageBy() const { return FPackageBy; }
    void SetPackageBy(const QString &value) { FPackageBy = value; }
    QStringList SettlementCodes() const;
    QString SettlementCode() const { return FSettlementCode; }
    void SetSettlementCode(const QString &value) { FSettlementCode = value; }
    bool ReservationVisible() const;
    bool Reservation() const { return FReservation; }
    void SetReservation(bool on, const QDateTime &start, const QDateTime &stop);
    QDateTime ReservationStart() const { return FReservationStart; }
    QDateTime ReservationStop() const { return FReservationStop; }
    // The run's options from the panel: false (with the message shown) when a value is refused. options
    // is the JSON text sent with the orders, placeholders their display form.
    bool CollectOptions(QString &options, TJson &placeholders);

    // --- a run --------------------------------------------------------------------------------------------
    // The checks of the window, then the run; false when a check stopped it (its message shown).
    bool Print(bool preview = false);
    bool DirectPrint() { return Print(false); }
    // The groups of the last run the print program never confirmed, selected and run again.
    bool Reprint();
    const TWaybillPrintRunResult &LastResult() const { return FLast; }
    const QString &SuccessLog() const { return FSuccessLog; }
    const QString &FailedLog() const { return FFailedLog; }
    QString ProgressText() const { return FProgressText; }
    // Lines as they come (the window's two logs); called on the user-interface thread.
    std::function<void(bool failed, const QString &line)> OnLog;
    // The settings written when the window closes.
    void SaveSettings();

    // The database the run reads (the data module's main connection when none was given).
    TDbConnection &Db() const;

private:
    void BuildAddressList();
    void FillOptions();
    bool RunPrint(bool preview, const QList<qint64> &reprint);
    void Message(const QString &text);

    TDbConnection *FDb;
    TPrompts FPrompts;
    QString FTemplateCode, FTemplateName, FCompanyCode, FCompanyName, FTemplateUrl;
    TJson FTemplateExts = TJson::Object();
    IShopServicePtr FShopService;
    QList<IShopItemPtr> FShops;
    int FShopIndex = -1;
    IWaybillShopServicePtr FService;
    IWaybillSubscribesPtr FSubscribes;
    QList<TAddressEntry> FAddresses;
    int FAddressIndex = -1;
    QString FHint, FOptionsHint, FCaption;
    bool FButtonsEnabled = false;
    bool FPreviewVisible = false;
    bool FPackageCountVisible = false;
    QList<TOptionService> FOptions;
    bool FUseNodeAddress = false;
    bool FAskPrinterFirst = false;
    QString FPackageCount = QStringLiteral("1");
    QString FGoodsName;
    bool FGoodsRequired = false;
    QString FPackageBy = QStringLiteral("纸箱");
    QString FSettlementCode;
    bool FReservation = false;
    QDateTime FReservationStart, FReservationStop;
    TWaybillPrintRunResult FLast;
    QString FSuccessLog, FFailedLog, FProgressText;
    bool FRunning = false;
};
