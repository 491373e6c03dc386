// guoguo_commands.h — the main window's side of Cainiao's parcel pickup ("裹裹发货") without widgets: the
// toolbar toggle of the side panel, the chooser of the signed Taobao shop whose pickup service is used,
// the panel's pages (idle, loading, preview, error) and the handlers of the "CaiNiaoGuoGuo." signals, the
// send button that books the selected orders, the record lists, the cancel dialog's checks and the order
// status. The pickup service's calls run on a worker behind the progress view (a busy service is asked
// again after waits of up to 15 s); their results come back on the user-interface thread. The panel
// (guoguo_panel.h) shows it.
#pragma once

#include "platform/pickup/guoguo_service.h"
#include "platform/session/progress_view.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TMainController;

class TGuoGuoCommands : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("菜鸟裹裹");
    static constexpr int PanelWidth = 530;

    struct TShopEntry {
        QString Text;  // platform account + "|" + shop name
        IShopItemPtr Shop;
    };
    // What the send button reads back from the panel's page.
    struct TBoxes {
        bool Ads = false;
        bool AutoSend = false;
        QString Weight{};
        QStringList TickedBenefits{};  // keys of the ticked benefit boxes
    };
    enum class TRecordList { LocalOrders, PaymentOrders, Coupons, TieredPrices, ToBeUseTieredPrices };
    struct TRecordEntry {
        TRecordList List;
        QString MenuText;
        QString Caption;
        int Width;
    };
    static const std::vector<TRecordEntry> &RecordLists();

    // What the commands need of the windows around them; every member may stay empty (tests set theirs).
    struct THooks {
        // The pickup label print dialog for booked orders; empty: none exists, the booking is told instead.
        std::function<void(const std::vector<IOrderItemPtr> &orders)> ShowGuoGuoSend;
        std::function<void(const QString &caption, const IPageViewAdapterPtr &adapter, int width)> ShowPageView;
        // The cancel dialog for an order id with the service's reasons (it calls SubmitCancel).
        std::function<void(const QString &orderId, const std::vector<TStringPair> &reasons)> OpenCancelDialog;
        // "代扣协议已失效": true for "前往签约".
        std::function<bool()> AskSign;
        // Runs work on a worker behind a progress view and done on the user-interface thread afterwards,
        // with the work's error (null when none); empty: the pool with the program's progress view.
        std::function<void(const QString &hint, std::function<void()> work, std::function<void(std::exception_ptr)> done)> RunBusy;
    };

    explicit TGuoGuoCommands(TMainController &main, QObject *parent = nullptr);
    ~TGuoGuoCommands() override;
    THooks &Hooks() { return FHooks; }

    // The panel and the toolbar button.
    bool ButtonSelected() const { return FSelected; }
    bool PanelVisible() const { return FPanelVisible; }
    const QString &Page() const { return FPage; }
    // "裹裹发货": toggles the panel and stores the state.
    void Toggle();
    // Opens the panel (the sign-in's restore, the toggle): on the to-print tab only.
    void OpenPanel();
    // The panel's close button.
    void ClosePanel();
    void HidePanel();

    // The shop chooser.
    const std::vector<TShopEntry> &Shops() const { return FShops; }
    int ShopIndex() const { return FShopIndex; }
    void FillShops();
    void ChooseShop(int index);
    IGuoGuoServicePtr Service() const;

    // The service's captions ("CaiNiaoGuoGuo.Service.Ready").
    const QString &SendCaption() const { return FSendCaption; }
    const QString &SendHint() const { return FSendHint; }
    const QString &SuperScriptCaption() const { return FSuperCaption; }
    const QString &SuperScriptHint() const { return FSuperHint; }
    bool SendBarVisible() const { return FSendBarVisible; }
    void SuperScriptClick();

    // "菜鸟官方发货" with the boxes read from the page; false when a check stopped it (nothing booked).
    bool Send(const TBoxes &boxes);
    bool Sending() const { return FSending; }
    // The benefit keys whose boxes the send button reads.
    QStringList BenefitKeys() const;
    void OpenRecords(TRecordList list);

    // The cancel dialog: opened for an id; "确定(&O)" with the edit's text and the chosen reason (-1: none)
    // sends the cancel and returns true, or shows why not and returns false (the dialog stays open).
    void CancelOrder(const QString &orderId);
    bool SubmitCancel(const QString &idText, int reasonIndex, const std::vector<TStringPair> &reasons);
    void ShowOrderStatus(const QString &orderId);
    void Reprint(const QString &orderId);
    // A link the seller followed in the panel's page opens in the browser.
    // A web page opens in the browser; the error page's "修改店铺信息" opens the shop editor ("Shop.Edit").
    void LinkClicked(const QString &url);
    // The pickup's shop has no seller mobile (what every pickup call sends).
    bool SellerContactMissing() const;
    void EditShop();

    // The weight box's text as kg: the program's number format, else with full-width characters made
    // half-width; nullopt when neither reads.
    static std::optional<double> ParseWeight(const QString &text);
    // The preview page of the current preview, as the panel shows it (tests read it).
    const IGuoguoOrderPreviewPtr &Preview() const { return FPreview; }

signals:
    // The panel's visibility, the button, the shops or the captions changed.
    void Changed();
    void PageChanged(const QString &html);
    void ScriptRequested(const QString &script);
    void BalloonHint(const QString &title, const QString &text);
    void SendFlashing(bool on);

private:
    void RegisterHandlers();
    void ShowPage(const QString &html);
    void PreviewReady();
    void RefillSenders(const QString &templateCode);
    void SaveSetting(const QString &key, bool value);
    void Busy(const QString &hint, std::function<void()> work, std::function<void(std::exception_ptr)> done);
    void Booked(const std::vector<IOrderItemPtr> &orders);
    void ChangedOrders();

    TMainController &FMain;
    THooks FHooks;
    IProgressViewPtr FProgress;
    std::vector<TShopEntry> FShops;
    int FShopIndex = -1;
    bool FSelected = false;
    bool FPanelVisible = false;
    bool FSending = false;
    QString FPage;
    IGuoguoOrderPreviewPtr FPreview;
    QString FSendCaption = QStringLiteral("菜鸟官方发货");
    QString FSendHint;
    QString FSuperCaption = QStringLiteral("春节每票涨三元");
    QString FSuperHint;
    bool FSendBarVisible = false;
};
