/*
 * Three dialogs put the courier lookups on screen: coverage by area or Taobao order, coverage of
 * one order with a courier change, and parcel tracking. They hold little logic of their own; input
 * goes to FLookup or FOrderQuery, and the text that comes back fills a read-only memo. The last
 * two dialogs work from the order number in FTid, which must be set before they are shown, since
 * showEvent loads their content. The first reloads only its shop list when shown and otherwise
 * reacts to typing and clicks.
 */
#include "orders/pipeline/couriers/logistics_partner_main_form.h"

#include "platform/helpers/platform_helpers.h"
#include "ui/application_errors.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

void LookupShowText(QPlainTextEdit *memo, const QString &text)
{
    // The cursor goes back to the start so that a long text is read from its first courier.
    memo->setPlainText(text);
    memo->moveCursor(QTextCursor::Start);
}

} // namespace

TfrmLogisticsPartnerMain::TfrmLogisticsPartnerMain(QWidget *parent) : QDialog(parent), FPrompts(this)
{
    setWindowTitle(QStringLiteral("按地址查询快递派送范围"));
    setObjectName(QStringLiteral("frmLogisticsPartnerMain"));
    resize(1000, 640);
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *modes = new QHBoxLayout;
    FOrderMode = new QRadioButton(QStringLiteral("按订单号或买家旺旺查询模式"), this);
    FOrderMode->setObjectName(QStringLiteral("rbOrderMode"));
    FAreaMode = new QRadioButton(QStringLiteral("按省、市、区查询模式"), this);
    FAreaMode->setObjectName(QStringLiteral("rbAreaMode"));
    // Checked before any signal is connected, so the matching page has to be chosen by the
    // explicit ShowMode call below.
    FAreaMode->setChecked(true);
    modes->addWidget(FOrderMode);
    modes->addWidget(FAreaMode);
    left->addLayout(modes);
    // The two modes' pages, without tabs: the radio buttons choose.
    FPages = new QStackedWidget(this);
    left->addWidget(FPages, 1);

    auto *orderPage = new QWidget(FPages);
    auto *order = new QVBoxLayout(orderPage);
    auto *form = new QFormLayout;
    FShops = new QComboBox(orderPage);
    FShops->setObjectName(QStringLiteral("cbbSellerNick"));
    FTid = new QLineEdit(orderPage);
    FTid->setObjectName(QStringLiteral("edtTid"));
    FBuyer = new QLineEdit(orderPage);
    FBuyer->setObjectName(QStringLiteral("edtBuyerNick"));
    form->addRow(QStringLiteral("卖出店铺"), FShops);
    form->addRow(QStringLiteral("订单号"), FTid);
    form->addRow(QStringLiteral("买家旺旺"), FBuyer);
    order->addLayout(form);
    auto *query = new QPushButton(QStringLiteral("查询"), orderPage);
    query->setObjectName(QStringLiteral("btnQuery"));
    order->addWidget(query);
    FInfo = new QLabel(orderPage);
    FInfo->setObjectName(QStringLiteral("lblOrderInfo"));
    FInfo->setWordWrap(true);
    FInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    order->addWidget(FInfo);
    order->addWidget(new QLabel(QStringLiteral("买家留言"), orderPage));
    FBuyerMessage = new QPlainTextEdit(orderPage);
    FBuyerMessage->setObjectName(QStringLiteral("mmBuyerMessage"));
    order->addWidget(FBuyerMessage);
    order->addWidget(new QLabel(QStringLiteral("卖家备注"), orderPage));
    FSellerMemo = new QPlainTextEdit(orderPage);
    FSellerMemo->setObjectName(QStringLiteral("mmSellerMemo"));
    order->addWidget(FSellerMemo);
    auto *flags = new QHBoxLayout;
    static const char *const flagNames[] = {"灰", "红", "黄", "绿", "蓝", "紫"};
    for (int i = 0; i < 6; ++i) {
        // Radio buttons exclude each other within one parent. These six belong to orderPage and
        // the two mode buttons to the dialog, so choosing a flag leaves the mode alone. The
        // position in the array is the flag number that is read and sent.
        FFlags[i] = new QRadioButton(QString::fromUtf8(flagNames[i]), orderPage);
        FFlags[i]->setObjectName(QStringLiteral("rbFlag%1").arg(i));
        flags->addWidget(FFlags[i]);
    }
    FFlags[0]->setChecked(true);
    order->addLayout(flags);
    auto *buttons = new QHBoxLayout;
    auto *buyerOrders = new QPushButton(QStringLiteral("网页查看此买家订单"), orderPage);
    buyerOrders->setObjectName(QStringLiteral("btnBuyerOrders"));
    auto *update = new QPushButton(QStringLiteral("备注和旗帜-更新到淘宝"), orderPage);
    update->setObjectName(QStringLiteral("btnUpdateMemo"));
    buttons->addWidget(buyerOrders);
    buttons->addWidget(update);
    order->addLayout(buttons);
    // Added first, this page has index 0 and the area page index 1; ShowMode depends on that
    // order.
    FPages->addWidget(orderPage);

    auto *areaPage = new QWidget(FPages);
    auto *area = new QVBoxLayout(areaPage);
    FArea = new QLineEdit(areaPage);
    FArea->setObjectName(QStringLiteral("edtArea"));
    area->addWidget(FArea);
    FGrid = new QTableWidget(areaPage);
    FGrid->setColumnCount(3);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("省份"), QStringLiteral("城市"), QStringLiteral("地区")});
    area->addWidget(FGrid);
    FPages->addWidget(areaPage);
    layout->addLayout(left);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("mmCoverage"));
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo, 1);
    ShowMode();

    // One connection is enough: the two mode buttons exclude each other, so this one toggles
    // whichever of them is clicked.
    connect(FOrderMode, &QRadioButton::toggled, this, [this] { ShowMode(); });
    connect(FArea, &QLineEdit::textEdited, this, &TfrmLogisticsPartnerMain::Search);
    // A grid row is also the index into FAreas. The bounds check keeps a click from reading past
    // the list of the last search.
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < int(FAreas.size()))
            LookupShowText(FMemo, FLookup.CoverageText(FAreas[size_t(row)].TargetId, TLogisticsPartnerLookup::TStyle::ByAddress));
    });
    // A number typed empties the buyer, a buyer typed empties the number.
    connect(FTid, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited reports only the user's typing, so the clear() here does not trigger the
        // other edit's handler. Text of blanks only leaves the other field as it is.
        if (!text.trimmed().isEmpty())
            FBuyer->clear();
    });
    connect(FBuyer, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!text.trimmed().isEmpty())
            FTid->clear();
    });
    connect(query, &QPushButton::clicked, this, &TfrmLogisticsPartnerMain::QueryOrder);
    // Before a successful query the address is empty and the click does nothing.
    connect(buyerOrders, &QPushButton::clicked, this, [this] {
        const QString url = FOrderQuery.BuyerOrdersUrl();
        if (!url.isEmpty())
            PostOpenUrl(url);
    });
    connect(update, &QPushButton::clicked, this, &TfrmLogisticsPartnerMain::UpdateMemo);
}

// Reloads the shops at each show, so shops added meanwhile appear, and restores the earlier choice
// by name. Where there was none, or the shop is gone, findText gives -1 and no shop stays
// selected; Query then asks for one instead of silently using the first.
void TfrmLogisticsPartnerMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QString chosen = FShops->currentText();
    FShops->clear();
    FShops->addItems(FOrderQuery.ShopNicks());
    FShops->setCurrentIndex(FShops->findText(chosen));
    ShowMode();
}

void TfrmLogisticsPartnerMain::ShowMode()
{
    FPages->setCurrentIndex(FOrderMode->isChecked() ? 0 : 1);
}

// The fields are filled only after success. A message or an exception leaves the previous order on
// screen, in step with the one FOrderQuery still holds.
void TfrmLogisticsPartnerMain::QueryOrder()
{
    QString message;
    try {
        message = FOrderQuery.Query(FShops->currentText(), FTid->text(), FBuyer->text());
    } catch (...) {
        // The marketplace's or the database's failure goes to the application's error window.
        TApplicationErrors::Handle(std::current_exception(), QStringLiteral("TfrmLogisticsPartnerMain"));
        return;
    }
    if (!message.isEmpty()) {
        FPrompts.Inform(message);
        return;
    }
    const TLookupTaobaoOrder &order = FOrderQuery.Order();
    FInfo->setText(order.Info);
    FBuyerMessage->setPlainText(order.BuyerMessage);
    FSellerMemo->setPlainText(order.SellerMemo);
    // Flag is a valid index because Query maps values outside 0 to 5 to 0.
    FFlags[order.Flag]->setChecked(true);
    LookupShowText(FMemo, order.Coverage);
}

// The memo is taken from the edit as it stands, including the user's changes. Success and failure
// both come back as text, so the result is shown either way.
void TfrmLogisticsPartnerMain::UpdateMemo()
{
    int flag = 0;
    for (int i = 0; i < 6; ++i)
        if (FFlags[i]->isChecked())
            flag = i;
    FPrompts.Inform(FOrderQuery.UpdateMemo(FShops->currentText(), FSellerMemo->toPlainText(), flag));
}

void TfrmLogisticsPartnerMain::Search(const QString &text)
{
    // The list is replaced before the rows are drawn, so a click finds the area its row shows.
    FAreas = FLookup.SearchAreas(text);
    // Shrinking the row count removes surplus rows of a longer earlier result. The grid owns the
    // items set below and deletes those they replace, so no separate clean-up is needed.
    FGrid->setRowCount(int(FAreas.size()));
    for (int i = 0; i < int(FAreas.size()); ++i) {
        FGrid->setItem(i, 0, new QTableWidgetItem(FAreas[size_t(i)].State));
        FGrid->setItem(i, 1, new QTableWidgetItem(FAreas[size_t(i)].City));
        FGrid->setItem(i, 2, new QTableWidgetItem(FAreas[size_t(i)].District));
    }
}

TfrmLogisticsPartnerMemoShow::TfrmLogisticsPartnerMemoShow(QWidget *parent) : QDialog(parent), FPrompts(this)
{
    setWindowTitle(QStringLiteral("派送范围文本方式显示"));
    setObjectName(QStringLiteral("frmLogisticsPartnerMemoShow"));
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("mmCoverageText"));
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("修改快递为"), this));
    FCouriers = new QComboBox(this);
    // A name can be typed as well as picked, so the text, not the index, is handed to
    // ChangeCourier.
    FCouriers->setEditable(true);
    row->addWidget(FCouriers);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("btnMemoShowQuit"));
    row->addWidget(ok);
    row->addWidget(quit);
    layout->addLayout(row);
    // The order is read again at the click, so the group in the database at that moment is the one
    // changed. A blank name makes ChangeCourier return false, and the dialog stays open for
    // another try.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (FLookup.ChangeCourier(FPrompts, FLookup.OrderByTid(FTid), FCouriers->currentText()))
            accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLogisticsPartnerMemoShow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FCouriers->clear();
    FCouriers->addItems(FLookup.CourierNames());
    // Filling an empty combo box selects its first entry. Clearing that choice makes the user name
    // a courier; otherwise one click on the confirm button would move the whole group to the first
    // in the list.
    FCouriers->setCurrentIndex(-1);
    // An order that is not found, or has no area, gives an empty target id and so an empty memo.
    LookupShowText(FMemo, FLookup.CoverageText(FLookup.OrderByTid(FTid).TargetId, TLogisticsPartnerLookup::TStyle::TextShow));
}

TfrmLogisticsSearchMain::TfrmLogisticsSearchMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("快递流转信息跟踪"));
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    // This policy makes the memo emit customContextMenuRequested in place of opening its standard
    // menu.
    FMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FMemo);
    connect(FMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        // The clipboard is filled before the notice is appended, so the notice is not part of the
        // text just copied.
        menu.addAction(QStringLiteral("全部复制"), this, [this] {
            QApplication::clipboard()->setText(FMemo->toPlainText());
            FMemo->appendPlainText(QStringLiteral("==================== 复制成功，可以直接粘贴了 ===================="));
        });
        // For a scrolling widget the signal's position is relative to the viewport, so the
        // viewport does the mapping. exec waits until the menu closes, which lets the menu live on
        // the stack.
        menu.exec(FMemo->viewport()->mapToGlobal(at));
    });
}

// The marketplace is asked anew at each show, and the call runs within the event, so the window
// waits for the answer. Clearing first drops the lines of the order shown before.
void TfrmLogisticsSearchMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FMemo->clear();
    FMemo->setPlainText(TLogisticsPartnerLookup::TrackingLines(FLookup.OrderByTid(FTid)).join(u'\n'));
}
