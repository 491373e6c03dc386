/*
 * Shows the two batch tools as dialogs that forward clicks to their controllers and hold widget
 * state alone. Each showing first resets the controller and then the widgets, so a dialog that is
 * kept and shown again starts afresh. The shipper runs on the GUI thread: its controller calls
 * back during the loop, and that callback copies new memo lines and lets Qt deliver waiting
 * events, which is how a stop click gets through. All ways of closing the shipper pass through
 * done(), where the controller releases the selection.
 */
#include "orders/workspace/marks/shop_change_forms.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// --- shop changer ---------------------------------------------------------------------------------------------------

TfrmEdtSellerNickShopKind::TfrmEdtSellerNickShopKind(IMainPrompts &prompts, std::function<void()> refresh, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refresh))
{
    setObjectName(QStringLiteral("frmEdtSellerNickShopKind"));
    setWindowTitle(TEdtSellerNickShopKindController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("选择店铺"), this));
    FShop = new QComboBox(this);
    FShop->setObjectName(QStringLiteral("TopSellerNick_ccb"));
    row->addWidget(FShop, 1);
    layout->addLayout(row);
    // The activated signal comes from the user's own choice, not from index changes made in code.
    // Clearing and refilling the list in Fill therefore does not reach Select, which would
    // otherwise prompt for a shop.
    connect(FShop, &QComboBox::activated, this, [this](int index) { FController.Select(index); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("确 定"), this);
    auto *quit = new QPushButton(QStringLiteral("退 出"), this);
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmEdtSellerNickShopKind::Fill()
{
    FShop->clear();
    for (const auto &entry : FController.Entries())
        FShop->addItem(entry.SellerNick + QStringLiteral("    ") + entry.KindName);
    // A combo box makes its first item current once items are added to an empty list. Setting -1
    // keeps the view in step with the controller, which has nothing chosen after Show.
    FShop->setCurrentIndex(-1);
}

void TfrmEdtSellerNickShopKind::Confirm()
{
    // A refused confirmation leaves the dialog open, so the user can correct the choice after the
    // controller's message.
    if (FController.Confirm())
        accept();
}

void TfrmEdtSellerNickShopKind::showEvent(QShowEvent *event)
{
    FController.Show();
    Fill();
    QDialog::showEvent(event);
}

// --- virtual shipper --------------------------------------------------------------------------------------------------

TfrmXuNiFaHuo::TfrmXuNiFaHuo(IMainPrompts &prompts, std::function<void()> refresh, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refresh))
{
    setObjectName(QStringLiteral("frmXuNiFaHuo"));
    setWindowTitle(TXuNiFaHuoController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("开始虚拟发货"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    FStop = new QLabel(QStringLiteral("<a href=\"#\">停止</a>"), this);
    FStop->setObjectName(QStringLiteral("Stop_lbl"));
    row->addWidget(FStart);
    row->addWidget(FStop);
    row->addStretch(1);
    layout->addLayout(row);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo, 1);
    connect(FStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(FStop, &QLabel::linkActivated, this, [this] { FController.Stop(); });
}

void TfrmXuNiFaHuo::Start()
{
    // Events are delivered during the run, so an enabled button could start a second run inside
    // the first.
    FStart->setEnabled(false);
    FStop->setVisible(true);
    FMemo->clear();
    int shown = 0;
    const auto showMemo = [this, &shown] {
        const QStringList &lines = FController.Memo();
        for (; shown < lines.size(); ++shown)
            FMemo->appendPlainText(lines[shown]);
    };
    const bool close = FController.Start([&] {
        showMemo();
        QApplication::processEvents();
    });
    // Lines written after the last callback, such as those for skipped rows or the stop notice,
    // are picked up here.
    showMemo();
    FStart->setEnabled(true);
    FStop->setVisible(false);
    if (close)
        accept();
}

void TfrmXuNiFaHuo::showEvent(QShowEvent *event)
{
    FController.Show();
    FMemo->clear();
    FStart->setEnabled(true);
    FStop->setVisible(false);
    QDialog::showEvent(event);
}

void TfrmXuNiFaHuo::done(int result)
{
    // Closing (OK, Esc or the window's cross) releases the selection and reloads the tables.
    FController.Close();
    QDialog::done(result);
}
