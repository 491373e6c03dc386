/*
 * Builds the widget side of the parcel pickup: a side panel and a cancel dialog that pass the
 * user's actions on to TGuoGuoCommands and keep no booking state themselves. The panel follows the
 * commands' signals: Changed makes Refresh read the shops and captions again, while PageChanged
 * and ScriptRequested go to the page view. That view is created at the first show, so its current
 * page is fetched from the commands at that point. Sending goes the other way: a script reads the
 * page's boxes, and the answer is turned into a TBoxes for the commands. Both widgets hold the
 * commands by reference, so the commands must outlive them.
 */
#include "orders/workspace/pickup/guoguo_send_panel.h"

#include "ui/flash_controler.h"
#include "ui/guoguo_page.h"
#include "ui/web_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

// Creates the widgets first, then connects the commands' signals, and calls Refresh last because
// it touches the combo box, the send bar and both of its buttons.
TGuoGuoSendPanel::TGuoGuoSendPanel(TGuoGuoCommands &commands, QWidget *parent) : QWidget(parent), FCommands(commands)
{
    setObjectName(QStringLiteral("pnlCainiaoGuoGuoSend"));
    setFixedWidth(TGuoGuoCommands::PanelWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("使用菜鸟裹裹发货"), this);
    title->setStyleSheet(QStringLiteral("font-weight:bold;"));
    pmGuoGuo = new QMenu(this);
    pmGuoGuo->setObjectName(QStringLiteral("pmGuoGuo"));
    for (const TGuoGuoCommands::TRecordEntry &entry : TGuoGuoCommands::RecordLists()) {
        const TGuoGuoCommands::TRecordList list = entry.List;
        // The list id is copied into the lambda because the loop's entry is out of scope by the
        // time the action is triggered.
        connect(pmGuoGuo->addAction(entry.MenuText), &QAction::triggered, this, [this, list] { FCommands.OpenRecords(list); });
    }
    pbGuoduo = new QToolButton(this);
    pbGuoduo->setObjectName(QStringLiteral("pbGuoduo"));
    pbGuoduo->setText(QStringLiteral("≡"));
    pbGuoduo->setToolTip(QStringLiteral("快捷打印日志"));
    pbGuoduo->setAutoRaise(true);
    // The point (0, height) is the button's lower left corner, so the menu drops down directly
    // below it; popup returns at once instead of waiting for a choice.
    connect(pbGuoduo, &QToolButton::clicked, this, [this] { pmGuoGuo->popup(pbGuoduo->mapToGlobal(QPoint(0, pbGuoduo->height()))); });
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("pbCloseGuoGuo"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, &FCommands, &TGuoGuoCommands::ClosePanel);
    header->addWidget(title, 1);
    header->addWidget(pbGuoduo);
    header->addWidget(close);
    layout->addLayout(header);

    cbxGuoGuoShops = new QComboBox(this);
    cbxGuoGuoShops->setObjectName(QStringLiteral("cbxGuoGuoShops"));
    cbxGuoGuoShops->setPlaceholderText(QStringLiteral("选择菜鸟裹裹签约店铺"));
    connect(cbxGuoGuoShops, &QComboBox::activated, this, [this](int index) {
        if (!FRefilling)
            FCommands.ChooseShop(index);
    });
    layout->addWidget(cbxGuoGuoShops);

    // The page's view comes with the first show: a window whose panel stays closed starts no web engine.
    FPageSlot = new QVBoxLayout;
    // The stretch of 1 gives the page all the spare height, so the send bar stays at the bottom.
    layout->addLayout(FPageSlot, 1);

    pnlSendBar = new QWidget(this);
    pnlSendBar->setObjectName(QStringLiteral("pnlGuoGuoSendBar"));
    auto *bar = new QHBoxLayout(pnlSendBar);
    bar->setContentsMargins(0, 16, 0, 0);
    pbGuoGuoMoreActions = new QPushButton(QStringLiteral("更多操作"), pnlSendBar);
    pbGuoGuoMoreActions->setObjectName(QStringLiteral("pbGuoGuoMoreActions"));
    // The same menu serves this button and the one in the header; the panel owns it.
    pbGuoGuoMoreActions->setMenu(pmGuoGuo);
    pbGuoGuoSend = new QPushButton(FCommands.SendCaption(), pnlSendBar);
    pbGuoGuoSend->setObjectName(QStringLiteral("pbGuoGuoSend"));
    connect(pbGuoGuoSend, &QPushButton::clicked, this, &TGuoGuoSendPanel::Send);
    bar->addWidget(pbGuoGuoMoreActions);
    bar->addStretch(1);
    bar->addWidget(pbGuoGuoSend);
    // This button is left out of the bar's layout on purpose, as it overlaps the send button;
    // PlaceSuperScript has to position it by hand.
    pbGuoguoSendSuperScript = new QToolButton(pnlSendBar);
    pbGuoguoSendSuperScript->setObjectName(QStringLiteral("pbGuoguoSendSuperScript"));
    pbGuoguoSendSuperScript->setAutoRaise(true);
    pbGuoguoSendSuperScript->setStyleSheet(QStringLiteral("color:white;background-color:#ff5000;border-radius:6px;font-size:10px;"));
    connect(pbGuoguoSendSuperScript, &QToolButton::clicked, &FCommands, &TGuoGuoCommands::SuperScriptClick);
    layout->addWidget(pnlSendBar);

    connect(&FCommands, &TGuoGuoCommands::Changed, this, &TGuoGuoSendPanel::Refresh);
    connect(&FCommands, &TGuoGuoCommands::PageChanged, this, &TGuoGuoSendPanel::ShowPage);
    connect(&FCommands, &TGuoGuoCommands::ScriptRequested, this, [this](const QString &script) {
        if (wbGuoGuoPreview)
            wbGuoGuoPreview->RunScript(script);
    });
    connect(&FCommands, &TGuoGuoCommands::SendFlashing, this, [this](bool on) {
        // Flashing started with Forever has no end of its own, so it lasts until the signal comes
        // with false.
        if (on)
            TFlashControler::Instance().Flash(pbGuoGuoSend, QString(), TFlashControler::Forever);
        else
            TFlashControler::Instance().Cancel(pbGuoGuoSend);
    });
    // The commands may have filled shops and captions before this panel was connected, so the
    // first state is pulled here.
    Refresh();
}

// Runs at every show, but the guard lets only the first one create a view; later shows keep the
// existing view and its page.
void TGuoGuoSendPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (wbGuoGuoPreview || FPlainPage)
        return;
    if (InitWebEngine()) {
        wbGuoGuoPreview = new TWebView(this);
        wbGuoGuoPreview->setObjectName(QStringLiteral("wbGuoGuoPreview"));
        // The page is the program's own: it may raise the pickup's signals and nothing else.
        wbGuoGuoPreview->SetSignalFilter([](const QString &signal) { return signal.startsWith(QStringLiteral("CaiNiaoGuoGuo.")); });
        wbGuoGuoPreview->LinkClicked = [this](const QUrl &url) { FCommands.LinkClicked(url.toString()); };
        FPageSlot->addWidget(wbGuoGuoPreview);
    } else {
        // Without the engine the page is shown as text; its boxes cannot be read.
        FPlainPage = new QTextBrowser(this);
        FPlainPage->setObjectName(QStringLiteral("wbGuoGuoPreview"));
        // The browser would otherwise load a clicked link itself and replace the page;
        // anchorClicked is still emitted and hands the link to the commands.
        FPlainPage->setOpenLinks(false);
        connect(FPlainPage, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { FCommands.LinkClicked(url.toString()); });
        FPageSlot->addWidget(FPlainPage);
    }
    // Pages announced before the view existed were dropped by ShowPage, so the current one is
    // loaded now.
    ShowPage(FCommands.Page());
}

void TGuoGuoSendPanel::Refresh()
{
    // While the flag is set the combo box's handler does not call ChooseShop, so rebuilding the
    // list cannot change the chosen shop.
    FRefilling = true;
    cbxGuoGuoShops->clear();
    for (const TGuoGuoCommands::TShopEntry &entry : FCommands.Shops())
        cbxGuoGuoShops->addItem(entry.Text);
    // An index of -1 selects nothing, and the box shows its placeholder text.
    cbxGuoGuoShops->setCurrentIndex(FCommands.ShopIndex());
    FRefilling = false;
    pbGuoGuoSend->setText(FCommands.SendCaption());
    pbGuoGuoSend->setToolTip(FCommands.SendHint());
    pbGuoguoSendSuperScript->setText(FCommands.SuperScriptCaption());
    pbGuoguoSendSuperScript->setToolTip(FCommands.SuperScriptHint());
    // No layout sizes this button, so it must fit its new caption before PlaceSuperScript uses its
    // width.
    pbGuoguoSendSuperScript->adjustSize();
    pnlSendBar->setVisible(true);
    PlaceSuperScript();
}

void TGuoGuoSendPanel::ShowPage(const QString &html)
{
    if (wbGuoGuoPreview)
        wbGuoGuoPreview->SetHtml(html);
    else if (FPlainPage)
        FPlainPage->setHtml(html);
}

void TGuoGuoSendPanel::Send()
{
    if (!wbGuoGuoPreview) {
        FCommands.Send({});  // says that the service terms were not accepted
        return;
    }
    // The booking starts only in the callback, once the page has answered; the benefit keys are
    // taken at the click, so they match the commands' current state.
    wbGuoGuoPreview->Evaluate(GuoGuoPage::ReadBoxesScript(FCommands.BenefitKeys()), [this](const QVariant &value) {
        TJson state;
        TGuoGuoCommands::TBoxes boxes;
        // An answer that is not a JSON object leaves the defaults (nothing ticked, empty weight),
        // and Send is still called with them.
        if (state.TryParse(value.toString().toUtf8()) && state.IsObject()) {
            boxes.Ads = state.BoolByName(QStringLiteral("ads"));
            boxes.AutoSend = state.BoolByName(QStringLiteral("autosend"));
            boxes.Weight = state.ValueByName(QStringLiteral("weight"));
            // Maps each benefit key to its tick: {"a":true,"b":false} puts only "a" into
            // TickedBenefits.
            const TJson &benefits = state[QStringLiteral("benefits")];
            for (int i = 0; i < benefits.Count(); ++i)
                if (benefits[i].AsBool())
                    boxes.TickedBenefits << benefits.NameAt(i);
        }
        FCommands.Send(boxes);
    });
}

void TGuoGuoSendPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceSuperScript();
}

void TGuoGuoSendPanel::PlaceSuperScript()
{
    // 15 pixels above the send button's top edge, over its right end.
    const QRect send = pbGuoGuoSend->geometry();
    // With the send button at x 400, 100 wide, right() is 499, so a 60 wide badge starts at 439.
    // The bar's top margin of 16 leaves room for the 15 pixels; a smaller one would let the bar
    // clip the badge.
    pbGuoguoSendSuperScript->move(send.right() - pbGuoguoSendSuperScript->width(), send.top() - 15);
    pbGuoguoSendSuperScript->raise();
}

// The reasons are moved into FReasons, so the body must read the member and not the emptied
// parameter.
TfrmGuoGuoCancel::TfrmGuoGuoCancel(TGuoGuoCommands &commands, const QString &orderId, std::vector<TStringPair> reasons,
                                   QWidget *parent)
    : QDialog(parent), FCommands(commands), FReasons(std::move(reasons))
{
    setObjectName(QStringLiteral("frmGuoGuoCancel"));
    setWindowTitle(QStringLiteral("取消裹裹订单"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new QLabel(QStringLiteral("请输入要取消的裹裹订单号:"), this));
    auto *idRow = new QHBoxLayout;
    FOrderId = new QLineEdit(orderId, this);
    FOrderId->setObjectName(QStringLiteral("edtGuoGuoOrderId"));
    FOrderId->setFixedSize(200, 24);
    auto *copy = new QPushButton(QStringLiteral("复制订单号"), this);
    copy->setObjectName(QStringLiteral("pbCopyGuoGuoOrderId"));
    copy->setFixedSize(75, 24);
    connect(copy, &QPushButton::clicked, this, [this] { FCommands.OpenRecords(TGuoGuoCommands::TRecordList::LocalOrders); });
    idRow->addWidget(FOrderId);
    idRow->addWidget(copy);
    idRow->addStretch(1);
    layout->addLayout(idRow);
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("rgCancelReasons"));
    group->setMinimumHeight(100);
    auto *grid = new QGridLayout(group);
    FReasonGroup = new QButtonGroup(this);
    for (int i = 0; i < int(FReasons.size()); ++i) {
        auto *option = new QRadioButton(FReasons[size_t(i)].Value, group);
        option->setObjectName(QStringLiteral("rbCancelReason%1").arg(i));
        // The button's id is its index in FReasons, which Reason returns later. The grid has two
        // columns: index 3 lands in row 1, column 1.
        FReasonGroup->addButton(option, i);
        grid->addWidget(option, i / 2, i % 2);
    }
    layout->addWidget(group);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("pbCancelOk"));
    ok->setFixedHeight(24);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("pbCancelClose"));
    cancel->setFixedHeight(24);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        // The dialog closes only when the cancel was accepted for sending; otherwise it stays open
        // with the id and the reason as entered. The index is passed with the same list the
        // buttons were built from.
        if (FCommands.SubmitCancel(FOrderId->text(), Reason(), FReasons))
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TfrmGuoGuoCancel::Reason() const
{
    // checkedId gives -1 when no button is checked, which is the value SubmitCancel takes as no
    // reason chosen.
    return FReasonGroup->checkedId();
}
