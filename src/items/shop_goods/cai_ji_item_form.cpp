/*
 * Lets the user choose shops, a keyword and three options, then runs a goods collection on a
 * worker thread and shows its log and progress. Each time the window is shown, the saved options
 * and the shop box are loaded afresh. Start copies the inputs out of the widgets and hands them to
 * StartShopGoodsRun, whose worker builds a second controller on its own connection, while
 * FController keeps to the main connection for the options. Reports come back through
 * PostToWindow, so widgets are touched on the window's thread. FCancel is the one flag both
 * threads share: the cancel button and the destructor raise it.
 */
#include "items/shop_goods/cai_ji_item_form.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "items/shop_goods/shop_goods_run.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A choice of the shop box: a platform's code, with a nick for one shop.
struct TCaiJiChoice {
    // Empty means every platform; the first row of the box carries an empty code and an empty
    // nick.
    QString Code;
    // Empty means every shop of the platform in Code; it is the shop's platform account otherwise.
    QString Nick;
};

}  // namespace

// QVariant can hold the choice as item data only once the type is declared, so this has to precede
// the fromValue and value calls below.
Q_DECLARE_METATYPE(TCaiJiChoice)

TfrmCaiJiItem::TfrmCaiJiItem(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FDm(dm), FPrompts(this), FController(dm.MainConnection()), FCancel(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("TfrmCaiJiItem"));
    setWindowTitle(TCaiJiItemController::Caption);
    resize(860, 600);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("店铺:"), this));
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("beShops"));
    FShops->setMinimumWidth(240);
    bar->addWidget(FShops);
    bar->addWidget(new QLabel(QStringLiteral("关键字:"), this));
    FKeyword = new QLineEdit(this);
    FKeyword->setObjectName(QStringLiteral("TopQ_edt"));
    bar->addWidget(FKeyword, 1);
    FStart = new QPushButton(QStringLiteral("采集更新商品"), this);
    FStart->setObjectName(QStringLiteral("JinPicMode_btn"));
    bar->addWidget(FStart);
    layout->addLayout(bar);

    auto *options = new QHBoxLayout;
    // Builds one option box and saves its key at every user click. It listens to clicked rather
    // than toggled, because setChecked in showEvent emits toggled as well and would write the
    // loaded values straight back.
    const auto option = [this, options](const char *name, const QString &caption, const QString &key) {
        auto *box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        options->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, key](bool on) { FController.SaveOption(key, on); });
        return box;
    };
    FRealNum = option("XiaZaiNumIsRealNum_chk", QStringLiteral("使用平台上的数量做为实际库存"), TCaiJiItemController::RealNumKey);
    FItemImg = option("CaiItemImg_chk", QStringLiteral("是否采集商品主图"), TCaiJiItemController::ItemImgKey);
    FSkuImg = option("CaiItemSkuImg_chk", QStringLiteral("是否采集商品子图"), TCaiJiItemController::SkuImgKey);
    options->addStretch(1);
    layout->addLayout(options);
    auto *hint = new QLabel(TCaiJiItemController::Hint, this);
    hint->setStyleSheet(QStringLiteral("color:#c00000"));
    layout->addWidget(hint);

    FProgressFrame = new QFrame(this);
    FProgressFrame->setObjectName(QStringLiteral("fmProgress"));
    FProgressFrame->setFrameShape(QFrame::StyledPanel);
    auto *frame = new QVBoxLayout(FProgressFrame);
    FProgressTitle = new QLabel(FProgressFrame);
    FProgressTitle->setObjectName(QStringLiteral("fmProgressTitle"));
    FProgressHint = new QLabel(FProgressFrame);
    FProgressHint->setObjectName(QStringLiteral("fmProgressHint"));
    FProgress = new QProgressBar(FProgressFrame);
    FProgress->setRange(0, 100);
    auto *cancel = new QPushButton(QStringLiteral("取消"), FProgressFrame);
    cancel->setObjectName(QStringLiteral("fmProgressCancel_btn"));
    frame->addWidget(FProgressTitle);
    frame->addWidget(FProgressHint);
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(FProgress, 1);
    progressRow->addWidget(cancel);
    frame->addLayout(progressRow);
    FProgressFrame->hide();
    layout->addWidget(FProgressFrame);
    // This only raises the flag. The frame stays visible until the run has really ended and the
    // done handler hides it.
    connect(cancel, &QPushButton::clicked, this, [this] { *FCancel = true; });

    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo, 1);
    connect(FStart, &QPushButton::clicked, this, [this] { Start(); });
    NoDefaultButtons(*this);
}

// Asks a run still in progress to stop. The run holds its own reference to the flag, so the flag
// outlives the window.
TfrmCaiJiItem::~TfrmCaiJiItem()
{
    *FCancel = true;
}

// Options and shops are read before the base class handles the event, and again at each later
// show, which also puts the shop choice back to the first row.
void TfrmCaiJiItem::showEvent(QShowEvent *event)
{
    const TCaiJiOptions options = FController.LoadOptions();
    FRealNum->setChecked(options.RealNum);
    FItemImg->setChecked(options.ItemImg);
    FSkuImg->setChecked(options.SkuImg);
    FillShops();
    QDialog::showEvent(event);
}

// Fills the box in two levels: a row for a whole platform, then an indented row for each of its
// client shops. A platform with two such shops adds three rows, the first with an empty nick.
void TfrmCaiJiItem::FillShops()
{
    FShops->clear();
    FShops->addItem(QStringLiteral("全部店铺"), QVariant::fromValue(TCaiJiChoice{}));
    TShopPlatformServices &registry = ShopPlatformServices();
    for (int i = 0; i < registry.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = registry.GetItems(i);
        if (!platform || platform->GetCode() == QLatin1String("NoShop"))
            continue;
        const IShopServicePtr shops = platform->GetShopService();
        QList<IShopItemPtr> admitted;
        // The test of shops sits in the loop condition, so a platform without a shop service
        // simply admits nothing.
        for (int k = 0; shops && k < shops->GetCount(); ++k)
            if (const IShopItemPtr shop = shops->GetItems(k); shop && shop->GetIsClient())
                admitted << shop;
        // A platform with no admitted shop gets no row at all, not even its own.
        if (admitted.isEmpty())
            continue;
        FShops->addItem(platform->GetName(), QVariant::fromValue(TCaiJiChoice{platform->GetCode(), QString()}));
        for (const IShopItemPtr &shop : admitted)
            FShops->addItem(QStringLiteral("    %1(%2)").arg(shop->GetPlatformAccount(), platform->GetName()),
                            QVariant::fromValue(TCaiJiChoice{platform->GetCode(), shop->GetPlatformAccount()}));
    }
}

void TfrmCaiJiItem::Start()
{
    const TCaiJiChoice choice = FShops->currentData().value<TCaiJiChoice>();
    // The button stays off until the done handler, so one run at a time uses FCancel, which is
    // lowered here for the new run.
    FStart->setEnabled(false);
    FMemo->clear();
    *FCancel = false;
    FProgressTitle->setText(QStringLiteral("正在采集商品..."));
    FProgressHint->setText(QStringLiteral("正在准备采集店铺商品..."));
    FProgress->setValue(0);
    FProgressFrame->show();
    // The inputs are read here, on the window's thread, and captured by value; changes made in the
    // window during the run do not reach it.
    TCaiJiOptions options;
    options.RealNum = FRealNum->isChecked();
    options.ItemImg = FItemImg->isChecked();
    options.SkuImg = FSkuImg->isChecked();
    const QString keyword = FKeyword->text();
    const std::shared_ptr<std::atomic<bool>> cancel = FCancel;
    TCaiJiItemController::TObserver observer;
    observer.Log = [this](const QString &text) {
        PostToWindow(this, [this, text] {
            // The text goes in at the end without a line break of its own, so the line breaks are
            // those the run sends.
            FMemo->moveCursor(QTextCursor::End);
            FMemo->insertPlainText(text);
        });
    };
    observer.Progress = [this](const QString &title, const QString &hint, int percent) {
        PostToWindow(this, [this, title, hint, percent] {
            FProgressTitle->setText(title);
            // An empty hint keeps the previous one, and a negative percent leaves the bar where it
            // was, so a report may change the title alone.
            if (!hint.isEmpty())
                FProgressHint->setText(hint);
            if (percent >= 0)
                FProgress->setValue(percent);
        });
    };
    // Holds the run's closing message. It is written and read on the window's thread, and its
    // queued write was posted before the thread finished, so it precedes the done handler.
    auto informed = std::make_shared<QString>();
    observer.Inform = [this, informed](const QString &text) { PostToWindow(this, [informed, text] { *informed = text; }); };
    StartShopGoodsRun(
        this, FDm.MainConnection().Settings(),
        [choice, keyword, options, observer, cancel](TDbConnection &db) {
            // FController is bound to the main connection, so the worker makes a controller on the
            // connection opened for this run.
            TCaiJiItemController run(db);
            run.SetShop(choice.Nick, choice.Code);
            run.Run(keyword, options, observer, *cancel);
        },
        [this, informed](const QString &error) {
            FStart->setEnabled(true);
            FProgressFrame->hide();
            // An error outranks the run's own message, and the standard closing text appears only
            // when both are empty.
            FPrompts.Inform(!error.isEmpty() ? error : !informed->isEmpty() ? *informed : ItemTexts::Finished);
        });
}
