// add_edit_trade_order_controller.h — "增加修改订单" without a screen: a hand-made order added or a stored
// order edited (shop, courier and waybill, status, buyer, receiver, messages, flag, fees, invoice and custom
// text, its lines), previous and next over the main window's order list, an outside change merged field by
// field; the receiver shown protected or plain, decrypted on demand with its audit reports, read back with
// the unchanged marker, parsed from pasted text and copied in the seller's format
// (add_edit_trade_order_receiver.cpp); and the save with its checks, the receiver, memo and flag pushed to
// the marketplace, the group questions and the placeholder line (add_edit_trade_order_save.cpp).
#pragma once

#include "platform/privacy/privacy_values.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class IMainPrompts;
class IShopItem;
class TDbConnection;
class TGridModel;
class TJson;
class TLocalSettings;
using IShopItemPtr = std::shared_ptr<IShopItem>;

// The boxes of the window; the form shows them and hands each edit back.
enum class TTradeBox {
    Shop,          // 卖出店铺 (the picker's text: the seller nick)
    Company,       // 快递类型
    OutSid,        // 快递单号
    Tid,           // 订单编号
    State, City, District,
    BuyerNick,     // 买家旺旺
    Status,        // 订单状态 (the status text)
    BuyerMessage,  // 买家留言
    SellerMemo,    // 卖家备注
    PostFee,       // 快递邮费
    Zip,           // 邮政编码
    Flag,          // 旗帜颜色 (the colour name)
    Payment,       // 实付金额
    AgencyFee,     // 代收货款
    InvoiceInfo,   // 发票信息
    CustomMemo,    // 自定义区
    SmartAddr,     // the smart-address box
    Count
};

// The four receiver boxes and their decrypt buttons.
enum class TRecvField { Name, Phone, Mobile, Address, Count };

// A decrypt button: shown or not, "decrypted" once used (it loses its click), its caption (the privacy
// tail when it shows one).
struct TDecryptButton {
    bool Visible = false;
    bool Decrypted = false;
    QString Caption;
};

// One line of the order's line list.
struct TTradeEditorLine {
    QString Oid, NumIid, SkuId, Title, SkuPropertiesName, OuterIid, OuterSid, Num, Price;
    std::vector<std::pair<QString, QString>> Columns;  // every column of the row by name (quick-copy macros)
};

// What the editor asks of the window around it and of the program; each may stay empty (a test's choice).
struct TTradeEditorHost {
    // A question with two buttons of its own; true for the first.
    std::function<bool(const QString &title, const QString &text, const QString &yes, const QString &no)> AskChoice;
    // An input box; false when cancelled.
    std::function<bool(const QString &title, const QString &prompt, QString &text)> InputText;
    // The shop window in add mode with the nick and the shop kind's display name (the shops' part).
    std::function<void(const QString &nick, const QString &kindName)> AddOfflineShop;
    // The line editor, modal, with its parameter text.
    std::function<void(const QString &params)> OpenLineEditor;
    // "修改审核状态" (audit) or "修改打印状态" (print), modal, over the user's selection.
    std::function<void(bool audit)> OpenMarkDialog;
    // The main window's balloon hint at a control of the editor.
    std::function<void(const QString &anchor, const QString &title, const QString &text)> Balloon;
    // The box flashes with a hint (typing where the view is protected).
    std::function<void(TRecvField field, const QString &hint)> Flash;
    // A pop-up menu of entries (the disabled ones as they are); the index chosen, -1 for none.
    std::function<int(const QStringList &entries)> ChooseFromMenu;
    std::function<QString()> ClipboardText;
    // Opens a link in the default browser.
    std::function<void(const QString &url)> OpenUrl;
    // The Cainiao waybill update window "回传面单新信息至菜鸟": true when it reports success.
    std::function<bool(const TJson &receiver)> UpdateCainiaoWaybill;
    // The purpose dialog "查看真实手机号" of the shop; 0 when none was chosen.
    std::function<int(const IShopItemPtr &shop)> AskDecryptReason;
    // The window closes (or the form that hosts it).
    std::function<void()> Close;
    // The main window reloads its active tab, the order given kept current when it is listed.
    std::function<void(const QString &tid)> RefreshActiveTab;
};

class TAddEditTradeOrderController {
public:
    static inline const QString Caption = QStringLiteral("增加修改订单");
    static inline const QString Section = QStringLiteral("Velmora");
    static inline const QString ShowGroupLinesKey = QStringLiteral("AddEditTopTradeOrderShowThisXuhaoAllOrderTidEnabled");
    static inline const QString PriorNextByTidKey = QStringLiteral("AddEditTradeOrderPriorNextByTidEnabled");
    static inline const QString OnlyPlainHint = QStringLiteral("只有明文模式下才能编辑该项目");
    static inline const QString PrivacyMobileHint = QStringLiteral("隐私号可直接发货/联系消费者");
    static inline const QString OrderAttrsTable = QStringLiteral("top_trade");
    static constexpr int AttrReceiverChanged = 23;
    // (code, text) in list order.
    static const std::vector<std::pair<QString, QString>> &Statuses();
    static const QStringList &Flags();

    TAddEditTradeOrderController(IMainPrompts &prompts, TTradeEditorHost host, TLocalSettings *settings = nullptr,
                                 QString iniFile = {}, TDbConnection *connection = nullptr);
    ~TAddEditTradeOrderController();

    // --- parameters and showing (add_edit_trade_order_controller.cpp) -----------------------------------
    // {"MyDoType","top_tid","top_xuhao"} of TJsonApi.
    void SetTradeAddEdtJson(const QString &json) { FTradeAddEdtJson = json; }
    const QString &TradeAddEdtJson() const { return FTradeAddEdtJson; }
    bool IsAdd() const;
    QString ParamTid() const;
    QString ParamXuHao() const;
    // A new order number (the local time) and the next group number.
    static QString NewTradeAddEdtJson(TDbConnection *connection = nullptr);
    // The main window's order list that previous and next walk (its current row moves).
    void SetOrderList(TGridModel *orders) { FOrders = orders; }
    // Loads the mode's content; each show starts afresh.
    void FormShow();

    QString Box(TTradeBox box) const { return FBoxes[size_t(box)]; }
    void SetBox(TTradeBox box, const QString &text) { FBoxes[size_t(box)] = text; }
    // The shop picker's entries as shown: "nick (kind name)"; the current shop kind code.
    const QStringList &ShopEntries() const { return FShopEntries; }
    QString ShopKind() const { return FShopKind; }
    // The drop-down of the picker in mode "Add": the offline shops (one made first when there is none).
    void ShopDropDown();
    // The offline shops into the picker of a new order, asking nothing (the window's show).
    void LoadOfflineShops();
    // An entry of the picker chosen (mode "Add").
    void ChooseShop(int index);
    QStringList CompanyNames() const;
    QStringList StateNames() const;
    QStringList CityNames() const;
    QStringList DistrictNames() const;
    // The province (city) changed: the city and district (the district) go.
    void StateChanged(const QString &state);
    void CityChanged(const QString &city);
    bool AgencyFeeEnabled() const { return FAgencyFeeEnabled; }
    bool InvoiceDecryptVisible() const { return FInvoiceDecryptVisible; }
    bool LinesReadOnly() const { return FLinesReadOnly; }
    // "复制实付金额到代收货款".
    void CopyPaymentToAgencyFee() { SetBox(TTradeBox::AgencyFee, Box(TTradeBox::Payment)); }
    IShopItemPtr EditingShop() const { return FEditingShop; }

    // The two check boxes, saved as they change (the first reloads the lines).
    bool ShowGroupLines() const { return FShowGroupLines; }
    void SetShowGroupLines(bool value);
    bool PriorNextByTid() const { return FPriorNextByTid; }
    void SetPriorNextByTid(bool value);

    // --- lines ---------------------------------------------------------------------------------------------
    const std::vector<TTradeEditorLine> &Lines() const { return FLines; }
    int CurrentLine() const { return FCurrentLine; }
    void SetCurrentLine(int index) { FCurrentLine = index; }
    void LoadLines();
    // "增加", "修改", "删除" (and the grid's menu and double click).
    void AddLine();
    void EditLine();
    void DeleteLine();

    // --- navigation, marks, chat, outside changes ---------------------------------------------------------
    // "上一单" / "下一单".
    void Prior();
    void Next();
    // "修改审核状态" / "修改打印状态".
    void MarkExceptionStatus();
    void MarkPrintStatus();
    // The chat picture: the buyer's chat of a Taobao order.
    void OpenBuyerChat();
    // "Orders.Changed" with its data text, while the window is visible.
    void OrdersChanged(const QString &data);
    void SetVisible(bool visible) { FVisible = visible; }
    // Closing: false keeps the window open (an order saved without lines).
    bool CanClose();
    int Changes() const { return FChanges; }
    int SaveTimes() const { return FSaveTimes; }

    // --- receiver (add_edit_trade_order_receiver.cpp) ------------------------------------------------------
    QString RecvText(TRecvField field) const { return FRecv[size_t(field)]; }
    bool RecvModified(TRecvField field) const { return FRecvModified[size_t(field)]; }
    // The text set by the program (unmodified) or typed by the user (modified).
    void SetRecvText(TRecvField field, const QString &text, bool modified);
    const TDecryptButton &DecryptButton(TRecvField field) const { return FButtons[size_t(field)]; }
    const TDecryptButton &InvoiceButton() const { return FInvoiceButton; }
    bool IsPlainView() const { return FIsPlainView; }
    bool ViewPlainVisible() const { return FViewPlainVisible; }
    // Whether a key may go into the box; otherwise the box flashes with the hint.
    bool AcceptKey(TRecvField field);
    // A decrypt button clicked.
    void DecryptField(TRecvField field);
    void DecryptInvoice();
    // "查看明文".
    void ViewPlainText();
    // "智能解析收货信息" (Enter in the smart box, a click on the province label).
    void SmartAddrParse();
    // The label "详细地址": the receiver to the clipboard.
    void CopyReceiver();
    // "一键复制" and the settings of its marker.
    void QuickCopy();
    struct TQuickCopyItem {
        QString Key, Text;
        bool Checked = false;
    };
    struct TQuickCopySettings {
        QString Delimiter;
        bool GoodsUseSameDelimiter = false;
        std::vector<TQuickCopyItem> Items;
    };
    TQuickCopySettings QuickCopySettings();
    void SaveQuickCopySettings(const TQuickCopySettings &settings);
    // The real number of a Douyin order after its purpose was chosen.
    void ViewRealMobile();
    const QString &MobileHint() const { return FMobileHint; }
    bool MobileHintVisible() const { return FMobileHintVisible; }
    const QString &DouyinPanelText() const { return FDouyinPanel; }
    QString PrivacyTail() const { return FPrivacyTail; }

    // --- save (add_edit_trade_order_save.cpp) ---------------------------------------------------------------
    enum class TBtnType { SaveTipNotClose, SaveNotTipClose, SaveNotTipNotClose };
    // True when the order was saved.
    bool SaveByBtnType(TBtnType type, bool checkItems);
    // "保存" and "保存退出".
    bool Save() { return SaveByBtnType(TBtnType::SaveTipNotClose, true); }
    bool SaveExit() { return SaveByBtnType(TBtnType::SaveNotTipClose, true); }
    // The memo picture: save, then memo and flag to the marketplace with the result shown.
    void PushMemoAndFlag();
    // Memo and flag of a marketplace order to its marketplace (-98 ignored unless the result is shown).
    void PushSellerMemoAndFlag(const QString &kind, const QString &nick, bool showResult, int flag, const QString &memo,
                               const QString &tid);
    // The memo as a save cleans it: trimmed, CR LF pairs removed, at most 500 characters.
    static QString CleanMemo(const QString &text);
    static int FlagNumber(const QString &colourName);

private:
    friend struct TTradeEditorSave;

    TDbConnection &Conn() const;
    QString Stored(const char *column) const;
    bool HasStoredOrder() const;
    void ShowEdit();
    // The order row of the parameter's number, as stored now.
    void LoadStored();
    // The order and its lines read again; the boxes stay as they are.
    void ReloadStored();
    void ShowAdd();
    void ShowEnd();
    void Navigate(int step);
    void OpenMark(bool audit);
    QString Inform(const QString &text) const;
    QString IniFile() const;

    // Receiver (add_edit_trade_order_receiver.cpp).
    void DecideReceiverDisplay();
    void PlainViewProcedure();
    QString RootTid() const;
    QString StripTail(const QString &value);
    void MarkDecrypted(TRecvField field, bool showTail);
    void DecryptPhoneAndMobileLocally(TRecvField clicked);
    QString TownInFront(const QString &address) const;
    void ReportPlainView(const QString &tid);
    void PutParsed(TRecvField field, const QString &value);
    bool FieldEditable(TRecvField field) const;
    QString ReadReceiverValue(TRecvField field, bool halfWidth);
    bool DetectReceiverChanges(TPrivacyValues &values, bool &refused);

    IMainPrompts &FPrompts;
    TTradeEditorHost FHost;
    TLocalSettings *FSettings;
    QString FIniFile;
    TDbConnection *FConnection;
    TGridModel *FOrders = nullptr;

    QString FTradeAddEdtJson;
    IShopItemPtr FEditingShop;
    QString FShopKind;
    QStringList FShopEntries;
    std::array<QString, size_t(TTradeBox::Count)> FBoxes;
    std::array<QString, size_t(TRecvField::Count)> FRecv;
    std::array<bool, size_t(TRecvField::Count)> FRecvModified{};
    std::array<TDecryptButton, size_t(TRecvField::Count)> FButtons;
    TDecryptButton FInvoiceButton;
    std::unique_ptr<TJson> FStored;  // the order row as loaded (empty object for a new order)
    // The order's columns as the boxes showed them when it was loaded, then as each save wrote them: a
    // save writes only what differs, so what another PC changed meanwhile stays.
    std::unique_ptr<TJson> FShown;
    std::vector<TTradeEditorLine> FLines;
    int FCurrentLine = -1;
    bool FIsPlainView = true;
    bool FViewPlainVisible = false;
    QString FPrivacyTail;
    QString FVirtualMobile;
    QString FMobileHint;
    bool FMobileHintVisible = false;
    QString FDouyinPanel;
    QString FLastSellerMemo, FLastSellerFlag;
    QString FLoadedOutSid, FLoadedState, FLoadedCity, FLoadedDistrict;
    int FSaveTimes = 0;
    int FChanges = 0;
    bool FChangeNotify = false;
    bool FVisible = false;
    bool FShowGroupLines = false;
    bool FPriorNextByTid = false;
    bool FAgencyFeeEnabled = false;
    bool FInvoiceDecryptVisible = false;
    bool FLinesReadOnly = false;
};
