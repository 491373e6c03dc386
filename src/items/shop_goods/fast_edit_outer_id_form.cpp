/*
 * Lists a shop's items without outer ids in a tree and opens the edit page of a clicked one in the
 * embedded browser beside it. Find runs the controller's search on a thread of its own; log lines
 * and found ids are queued back to the window as they come, and the closing message is read once
 * the thread has finished. FStop is shared with that thread and is raised by the stop button and
 * by the destructor. Open passes the node's text through the controller, which marks it as visited
 * and gives the address.
 */
#include "items/shop_goods/fast_edit_outer_id_form.h"

#include "items/shop_goods/fast_edit_outer_id_controller.h"
#include "items/shop_goods/shop_goods_run.h"
#include "ui/web_view.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmFastEditOuterId::TfrmFastEditOuterId(QWidget *parent)
    : QDialog(parent), FPrompts(this), FStop(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("TfrmFastEditOuterId"));
    setWindowTitle(TFastEditOuterIdController::Caption);
    resize(1200, 760);
    auto *layout = new QHBoxLayout(this);
    auto *splitter = new QSplitter(this);
    layout->addWidget(splitter);
    auto *left = new QWidget(splitter);
    auto *side = new QVBoxLayout(left);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(new QLabel(QStringLiteral("淘宝店铺:"), left));
    FShops = new QComboBox(left);
    FShops->setObjectName(QStringLiteral("TopSellerNick_cbb"));
    // Being editable, the box also accepts a nick that is not in the list; Find uses the text, not
    // the index.
    FShops->setEditable(true);
    side->addWidget(FShops);
    FFind = new QPushButton(QStringLiteral("获取无商家编码商品"), left);
    FFind->setObjectName(QStringLiteral("GetTopNumIid_btn"));
    side->addWidget(FFind);
    FTree = new QTreeWidget(left);
    FTree->setObjectName(QStringLiteral("TopNumIid_tv"));
    FTree->setHeaderLabel(QStringLiteral("无商家编码的商品"));
    side->addWidget(FTree, 1);
    FLoading = new QFrame(left);
    FLoading->setObjectName(QStringLiteral("Loading_pnl"));
    FLoading->setFrameShape(QFrame::StyledPanel);
    auto *loading = new QVBoxLayout(FLoading);
    auto *stop = new QPushButton(QStringLiteral("停止"), FLoading);
    stop->setObjectName(QStringLiteral("Stop_lbl"));
    stop->setFlat(true);
    loading->addWidget(new QLabel(QStringLiteral("正在获取，请稍候……"), FLoading));
    loading->addWidget(stop);
    FLoadingLog = new QPlainTextEdit(FLoading);
    FLoadingLog->setObjectName(QStringLiteral("Loading_mmo"));
    FLoadingLog->setReadOnly(true);
    loading->addWidget(FLoadingLog, 1);
    FLoading->hide();
    side->addWidget(FLoading, 1);
    auto *right = new QWidget(splitter);
    auto *page = new QVBoxLayout(right);
    page->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    auto *login = new QPushButton(QStringLiteral("登陆淘宝"), right);
    login->setObjectName(QStringLiteral("TaobaoLogin_btn"));
    auto *onSale = new QPushButton(QStringLiteral("出售中的宝贝"), right);
    onSale->setObjectName(QStringLiteral("OnSale_btn"));
    bar->addWidget(login);
    bar->addWidget(onSale);
    bar->addStretch(1);
    page->addLayout(bar);
    FBrowser = new TWebView(right);
    FBrowser->setObjectName(QStringLiteral("WebBrowser1"));
    page->addWidget(FBrowser, 1);
    // Index 1 is the browser side, which takes the extra width when the window grows.
    splitter->setStretchFactor(1, 3);

    connect(FFind, &QPushButton::clicked, this, [this] { Find(); });
    // The search looks at the flag between items, so the panel stays until the request under way
    // has returned and the thread ends.
    connect(stop, &QPushButton::clicked, this, [this] { *FStop = true; });
    connect(login, &QPushButton::clicked, this, [this] { FBrowser->Navigate(TFastEditOuterIdController::LoginUrl()); });
    connect(onSale, &QPushButton::clicked, this, [this] { FBrowser->Navigate(TFastEditOuterIdController::OnSaleUrl()); });
    connect(FTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { Open(node); });
    FillShops();
    NoDefaultButtons(*this);
}

// Tells a search still under way to end early; the thread's own reference keeps the flag alive
// after the window is gone.
TfrmFastEditOuterId::~TfrmFastEditOuterId()
{
    *FStop = true;
}

// Clearing the box also clears its text, so the text is kept and put back. In an editable box this
// works even for a nick missing from the new list; on the first call there is nothing to restore.
void TfrmFastEditOuterId::FillShops()
{
    const QString current = FShops->currentText();
    FShops->clear();
    FShops->addItems(TFastEditOuterIdController::ShopNicks());
    if (!current.isEmpty())
        FShops->setCurrentText(current);
}

void TfrmFastEditOuterId::Find()
{
    // Disabled until the thread finishes, because a second search would share the stop flag, the
    // log and the tree with the first.
    FFind->setEnabled(false);
    *FStop = false;
    FLoadingLog->clear();
    FLoading->show();
    FTree->clear();
    // Read before the thread starts, since the worker must not touch the combo box.
    const QString nick = FShops->currentText().trimmed();
    const std::shared_ptr<std::atomic<bool>> stop = FStop;
    // The worker writes it before finishing and the finished handler reads it afterwards, so the
    // two accesses do not overlap and no lock is needed.
    auto result = std::make_shared<QString>();
    TFastEditOuterIdController::TObserver observer;
    observer.Log = [this](const QString &line) { PostToWindow(this, [this, line] { FLoadingLog->appendPlainText(line); }); };
    observer.Found = [this](const QString &id) { PostToWindow(this, [this, id] { FTree->addTopLevelItem(new QTreeWidgetItem(FTree, {id})); }); };
    // The search takes no database connection, so it gets a plain thread instead of
    // StartShopGoodsRun. It captures copies of the nick, the observer and the flag's pointer.
    QThread *thread = QThread::create([nick, observer, stop, result] { *result = TFastEditOuterIdController::FindItems(nick, observer, *stop); });
    // With the window as context the handler runs on the window's thread, and the connection goes
    // away with the window.
    connect(thread, &QThread::finished, this, [this, result] {
        FFind->setEnabled(true);
        FLoading->hide();
        // A stopped search returns an empty string and therefore ends without a message.
        if (!result->isEmpty())
            FPrompts.Inform(*result);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TfrmFastEditOuterId::Open(QTreeWidgetItem *node)
{
    if (!node || node->text(0).isEmpty())
        return;
    // Visit edits the string it is given, so a copy is passed and written back to show the mark in
    // the tree.
    QString text = node->text(0);
    const QUrl url = TFastEditOuterIdController::Visit(text);
    node->setText(0, text);
    FBrowser->Navigate(url);
}
