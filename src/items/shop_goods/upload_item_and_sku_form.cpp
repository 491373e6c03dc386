/*
 * Shows the shops with their ticks and percentages and starts the stock upload on another thread.
 * A click or a new percentage goes to FController, and LoadShops then rebuilds the rows from what
 * the controller returns. Start builds a second controller for the run, which reports back through
 * PostToWindow, since widgets may be touched only on the window's thread. FStop is the flag both
 * sides share: the stop button, done() and the destructor set it, and Start clears it before a
 * run.
 */
#include "items/shop_goods/upload_item_and_sku_form.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "items/shop_goods/shop_goods_run.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The values are the column numbers of FShops, so their order has to match the header labels in
// the constructor and the item order of appendRow in LoadShops.
enum TUploadColumn { ucSelected, ucKind, ucNick, ucPercent };
// Keeps the shop id on the ucSelected item of a row; the click handler and CurrentShopId read it
// from that column.
constexpr int ShopIdRole = Qt::UserRole + 1;

// The percentage as a bar filled to it on a scale of 0 to 100, with its number over it.
class TPercentBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int percent = index.data(Qt::EditRole).toInt();
        // The right margin is one larger than the left because drawRect with a one-pixel pen draws
        // its right and bottom edges one pixel outside the rectangle.
        const QRect frame = option.rect.adjusted(2, 3, -3, -3);
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->fillRect(frame, Qt::white);
        QRect bar = frame;
        // Only the bar is clamped, the text is not: in a frame 200 wide, 45 gives a bar of 90,
        // while 150 fills all 200 and still reads 150%.
        bar.setWidth(frame.width() * std::clamp(percent, 0, 100) / 100);
        painter->fillRect(bar, QColor(0x7E, 0xFB, 0x90));
        painter->setPen(option.palette.color(QPalette::Dark));
        painter->drawRect(frame);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(frame, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
        painter->restore();
    }
};

QLabel *CounterLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(50);
    return label;
}

}  // namespace

// FController works on the main connection and serves the shop list and the choices; the upload
// has its own instance. FStop is a shared_ptr so that a run can go on reading the flag after the
// window is gone.
TfrmUploadItemAndSku::TfrmUploadItemAndSku(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FDm(dm), FPrompts(this), FController(dm.MainConnection()), FStop(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("TfrmUploadItemAndSku"));
    setWindowTitle(TUploadItemAndSkuController::Caption);
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(TUploadItemAndSkuController::Hint, this);
    hint->setStyleSheet(QStringLiteral("color:#c00000"));
    layout->addWidget(hint);

    FShops = new QStandardItemModel(0, 4, this);
    FShops->setHorizontalHeaderLabels({QStringLiteral("选中"), QStringLiteral("店铺类型"), QStringLiteral("店铺旺旺"), QStringLiteral("上传百分比")});
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("TopSellerNickShowUpload"));
    FGrid->setModel(FShops);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->verticalHeader()->setVisible(false);
    FGrid->setItemDelegateForColumn(ucPercent, new TPercentBarDelegate(FGrid));
    FGrid->setColumnWidth(ucSelected, 50);
    FGrid->setColumnWidth(ucKind, 120);
    FGrid->setColumnWidth(ucNick, 260);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid, 2);
    auto *menu = new QMenu(FGrid);
    menu->setObjectName(QStringLiteral("UploadPercentPm"));
    menu->addAction(QStringLiteral("设置上传百分比"), this, [this] { AskPercent(); });
    // The position arrives in viewport coordinates; mapping it from FGrid itself would shift the
    // menu by the height of the header.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint &at) { menu->popup(FGrid->viewport()->mapToGlobal(at)); });
    connect(FGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (FRunning || index.column() != ucSelected)
            return;
        const qint64 id = FShops->item(index.row(), ucSelected)->data(ShopIdRole).toLongLong();
        FController.ToggleShop(id);
        LoadShops(id);
    });

    auto *bar = new QHBoxLayout;
    FForceZero = new QCheckBox(TUploadItemAndSkuController::ForceZeroCaption, this);
    FForceZero->setObjectName(QStringLiteral("TopForceUploadZeroItem_chk"));
    bar->addWidget(FForceZero);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("成功:"), this));
    FTrueNum = CounterLabel("TrueNum_lbl", this);
    bar->addWidget(FTrueNum);
    bar->addWidget(new QLabel(QStringLiteral("失败:"), this));
    FFalseNum = CounterLabel("FalseNum_lbl", this);
    bar->addWidget(FFalseNum);
    FStart = new QPushButton(QStringLiteral("开始上传库存"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    bar->addWidget(FStart);
    FStopButton = new QPushButton(QStringLiteral("停止"), this);
    FStopButton->setObjectName(QStringLiteral("Stop_lbl"));
    FStopButton->setFlat(true);
    bar->addWidget(FStopButton);
    layout->addLayout(bar);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("Upload_pb"));
    FProgress->setRange(0, 100);
    layout->addWidget(FProgress);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Log_mmo"));
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo, 3);
    connect(FStart, &QPushButton::clicked, this, [this] { Start(); });
    // Only raises the flag: the run ends at its next check, and FRunning stays set until the
    // finish callback arrives.
    connect(FStopButton, &QPushButton::clicked, this, [this] { *FStop = true; });
    NoDefaultButtons(*this);
}

TfrmUploadItemAndSku::~TfrmUploadItemAndSku()
{
    // A run still going ends at its next check.
    *FStop = true;
}

void TfrmUploadItemAndSku::showEvent(QShowEvent *event)
{
    FMemo->clear();
    FStart->setEnabled(true);
    FProgress->setValue(0);
    FTrueNum->setText(QStringLiteral("0"));
    FFalseNum->setText(QStringLiteral("0"));
    // Prepare unticks the shops, so it has to come before LoadShops or the grid would show the old
    // ticks.
    FController.Prepare();
    LoadShops();
    QDialog::showEvent(event);
}

// QDialog leads accept(), reject() and the window's close button here, so all three stop the run
// and clear the choices.
void TfrmUploadItemAndSku::done(int result)
{
    *FStop = true;
    FController.Close();
    QDialog::done(result);
}

void TfrmUploadItemAndSku::LoadShops(qint64 keepShopId)
{
    FShops->removeRows(0, FShops->rowCount());
    int keep = -1;
    for (const TUploadShopRow &shop : FController.Shops()) {
        auto *selected = new QStandardItem;
        // The check mark is drawn because CheckStateRole has data. Not being checkable keeps the
        // view from flipping it by itself, so it changes only through ToggleShop and a reload.
        selected->setCheckable(false);
        selected->setData(shop.Selected ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        selected->setData(shop.ShopId, ShopIdRole);
        auto *percent = new QStandardItem;
        percent->setData(shop.Percent, Qt::EditRole);
        if (shop.ShopId == keepShopId)
            keep = FShops->rowCount();
        FShops->appendRow({selected, new QStandardItem(shop.KindName), new QStandardItem(shop.Nick), percent});
    }
    // Removing the rows dropped the selection, so it is put back on the shop just changed; without
    // a match keep stays -1 and no row is selected.
    if (keep >= 0)
        FGrid->selectRow(keep);
}

qint64 TfrmUploadItemAndSku::CurrentShopId() const
{
    const QModelIndex current = FGrid->currentIndex();
    return current.isValid() ? FShops->item(current.row(), ucSelected)->data(ShopIdRole).toLongLong() : 0;
}

void TfrmUploadItemAndSku::AskPercent()
{
    const qint64 id = CurrentShopId();
    if (id == 0)
        return;
    QString text;
    if (!FPrompts.Input(TUploadItemAndSkuController::PercentTitle, TUploadItemAndSkuController::PercentPrompt, text))
        return;
    QString error;
    if (!FController.SetPercent(id, text, &error)) {
        FPrompts.Inform(error);
        return;
    }
    LoadShops(id);
}

void TfrmUploadItemAndSku::Start()
{
    FTrueNum->setText(QStringLiteral("0"));
    FFalseNum->setText(QStringLiteral("0"));
    FProgress->setValue(0);
    *FStop = false;
    FStart->setEnabled(false);
    FRunning = true;
    // User id, check box and flag are read here on the window's thread and captured by value, so
    // the run touches no widget and holds its own share of the flag.
    const QString user = TableApiSession::CurrentUserId();
    const bool force = FForceZero->isChecked();
    const std::shared_ptr<std::atomic<bool>> stop = FStop;
    TUploadItemAndSkuController::TObserver observer;
    // insertPlainText writes at the cursor and adds no line break. The cursor therefore goes to
    // the end first, as a click in the log may have moved it, and each line has to bring its own
    // break.
    observer.Log = [this](const QString &line) { PostToWindow(this, [this, line] { FMemo->moveCursor(QTextCursor::End); FMemo->insertPlainText(line); }); };
    observer.Progress = [this](int percent) { PostToWindow(this, [this, percent] { FProgress->setValue(percent); }); };
    observer.Counters = [this](int uploaded, int failed) {
        PostToWindow(this, [this, uploaded, failed] {
            FTrueNum->setText(QString::number(uploaded));
            FFalseNum->setText(QString::number(failed));
        });
    };
    StartShopGoodsRun(
        this, FDm.MainConnection().Settings(),
        [user, force, stop, observer](TDbConnection &db) {
            // Built on the connection the run is given. It is a separate object from FController,
            // so its totals reach the labels only through the observer.
            TUploadItemAndSkuController run(db, user);
            run.Run(observer, *stop, force);
        },
        [this](const QString &error) {
            FRunning = false;
            *FStop = false;
            if (!error.isEmpty())
                FPrompts.Inform(error);
            else
                FPrompts.Inform(ItemTexts::Finished);
            LoadShops();
        });
}
