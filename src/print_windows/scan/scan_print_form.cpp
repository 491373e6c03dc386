/*
 * Shows the scan-to-print controller on screen and supplies the prompts, adapters and deferred
 * calls it needs. User input goes into FController through the connections made in Build, and the
 * controller answers through OnChanged, upon which ShowState redraws the widgets from its getters.
 * Scans and prints both run on zero-delay timers, so neither nests in the event that caused it.
 * FUpdating separates changes made by ShowState from those made by the user, and both ways of
 * closing ask the controller first.
 */
#include "print_windows/scan/scan_print_form.h"

#include "print_windows/sf/hot_print_scan_adapter.h"
#include "print_windows/waybill/waybill_print_scan_adapter.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/balloon_hint.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TfrmScanPrint::TfrmScanPrint(QWidget *parent, TDbConnection *db) : QDialog(parent)
{
    TScanPrintController::TPrompts prompts;
    prompts.mismatch = [this](const QString &detail) {
        TLog::Info(QStringLiteral("扫码打单"), QStringLiteral("无效条码：") + detail);
        // When dialogs cannot be shown the answer is Rescan, which keeps the parcel in hand and
        // its counts.
        if (!CanShowDialogs())
            return TScanPrintController::TMismatchAnswer::Rescan;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("无效条码"), QStringLiteral("当前扫码商品发货条码与已扫描条码不一致"),
                        QMessageBox::NoButton, this);
        box.setDetailedText(detail);
        // As the only button with the reject role it also answers the Escape key, so dismissing
        // the box discards nothing.
        QPushButton *rescan = box.addButton(QStringLiteral("重扫"), QMessageBox::RejectRole);
        box.addButton(QStringLiteral("放弃"), QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == rescan ? TScanPrintController::TMismatchAnswer::Rescan : TScanPrintController::TMismatchAnswer::Drop;
    };
    prompts.reprint = [this](const QString &question) {
        using TAnswer = TScanPrintController::TReprintAnswer;
        TLog::Info(QStringLiteral("扫码打单"), QStringLiteral("重复打印：") + question);
        // Without a dialog the answer is a plain No: this parcel is skipped, but no standing
        // answer is set for later ones.
        if (!CanShowDialogs())
            return TAnswer::No;
        QMessageBox box(QMessageBox::Question, QStringLiteral("重复打印"), question, QMessageBox::NoButton, this);
        box.setInformativeText(QStringLiteral("\t是 - 打印当前订单\r\n\r\n\t否 - 不打印当前订单\r\n\r\n\t全是 - 打印当前及后续已打印过的订单"
                                              "\r\n\r\n\t全否 - 不打印当前及后续已打印过的订单\r\n"));
        QPushButton *yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        QPushButton *all = box.addButton(QStringLiteral("全是"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("全否"), QMessageBox::NoRole);
        box.exec();
        // The first three buttons are compared by pointer, and whatever remains is taken as
        // NoToAll; a further button would need its own test here.
        return box.clickedButton() == yes ? TAnswer::Yes : box.clickedButton() == no ? TAnswer::No
                                                         : box.clickedButton() == all ? TAnswer::YesToAll
                                                                                      : TAnswer::NoToAll;
    };
    prompts.error = [this](const QString &title, const QString &text) {
        TLog::Info(QStringLiteral("扫码打单"), QStringLiteral("%1：%2").arg(title, text));
        ShowMessageDialog(this, title, text, QString());
    };
    prompts.balloon = [this](const QString &title, const QString &text) {
        TLog::Info(QStringLiteral("扫码打单"), QStringLiteral("%1：%2").arg(title, text));
        if (CanShowDialogs())
            TBalloonHint::Instance().ShowAt(FBarCode, title, TBalloonHint::TIcon::Information, text);
    };
    prompts.beep = [] { QApplication::beep(); };
    // The factory tests the same SfHot prefix, also ignoring case, as the controller's
    // SelectTemplate. The two must agree, since the controller keeps or replaces its adapter on
    // the strength of that test.
    FController = std::make_unique<TScanPrintController>(db, prompts, [db](const QString &templateCode) -> IScanPrintAdapterPtr {
        if (templateCode.startsWith(QLatin1String("SfHot"), Qt::CaseInsensitive))
            return std::make_shared<THotPrintScanAdapter>();
        return std::make_shared<TWaybillPrintScanAdapter>(db);
    });
    // A complete parcel prints once the scan's call has returned.
    FController->Post = [this](std::function<void()> print) { QTimer::singleShot(0, this, std::move(print)); };
    FController->OnPrinted = [] { Workers().Signal(QStringLiteral("Order.Waybill.Printed")); };
    FController->OnChanged = [this] { ShowState(); };
    // The widgets must exist before Open, because Open ends in SelectTemplate, which raises
    // OnChanged and so runs ShowState on them. OnChanged is set above for the same reason.
    Build();
    FController->Open();
    ShowState();
}

TfrmScanPrint::~TfrmScanPrint() = default;

// Creates the widgets and then connects them. The connections only pass values to the controller;
// what the boxes contain is left to ShowState.
void TfrmScanPrint::Build()
{
    setWindowTitle(TScanPrintController::Caption);
    setObjectName(QStringLiteral("TfrmScanPrint"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FTemplates = new QComboBox(this);
    FTemplates->setObjectName(QStringLiteral("cbxTemplate"));
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbxShop"));
    FNodes = new QComboBox(this);
    FNodes->setObjectName(QStringLiteral("cbxNode"));
    FNodeHint = new QLabel(this);
    FNodeHint->setObjectName(QStringLiteral("lblNodeHint"));
    form->addRow(QStringLiteral("面单模板"), FTemplates);
    form->addRow(QStringLiteral("面单店铺"), FShops);
    form->addRow(QStringLiteral("发货网点"), FNodes);
    form->addRow(QString(), FNodeHint);
    layout->addLayout(form);
    auto *options = new QHBoxLayout;
    FTemplateOptions = new QPushButton(QStringLiteral("打印设置"), this);
    FTemplateOptions->setObjectName(QStringLiteral("btnTemplateOptions"));
    FLogisticsOptions = new QPushButton(QStringLiteral("物流选项"), this);
    FLogisticsOptions->setObjectName(QStringLiteral("btnLogisticsOptions"));
    FPackageCount = new QLineEdit(QStringLiteral("1"), this);
    FPackageCount->setObjectName(QStringLiteral("edtPackageCount"));
    FUseNode = new QCheckBox(QStringLiteral("使用网点地址当做寄件地址"), this);
    FUseNode->setObjectName(QStringLiteral("chkUseNodeAddress"));
    FNoRefunding = new QCheckBox(QStringLiteral("不打印退款中订单"), this);
    FNoRefunding->setObjectName(QStringLiteral("chkNoRefunding"));
    // Read when a parcel prints, without effect yet.
    auto *autoSend = new QCheckBox(QStringLiteral("打印后自动发货"), this);
    autoSend->setObjectName(QStringLiteral("chkAutoSend"));
    for (QWidget *w : std::initializer_list<QWidget *>{FTemplateOptions, FLogisticsOptions, new QLabel(QStringLiteral("包裹数"), this),
                                                        FPackageCount, FUseNode, FNoRefunding, autoSend})
        options->addWidget(w);
    options->addStretch();
    layout->addLayout(options);
    FBarCode = new QLineEdit(this);
    FBarCode->setObjectName(QStringLiteral("edtBarCode"));
    layout->addWidget(FBarCode);
    auto *receiver = new QHBoxLayout;
    FName = new QLabel(this);
    FName->setObjectName(QStringLiteral("lblName"));
    FPhone = new QLabel(this);
    FPhone->setObjectName(QStringLiteral("lblPhone"));
    FMobile = new QLabel(this);
    FMobile->setObjectName(QStringLiteral("lblMobile"));
    FAddress = new QLabel(this);
    FAddress->setObjectName(QStringLiteral("lblAddress"));
    for (QLabel *label : {FName, FPhone, FMobile, FAddress})
        receiver->addWidget(label);
    layout->addLayout(receiver);
    FItems = new QTableWidget(0, 5, this);
    FItems->setObjectName(QStringLiteral("dbgItems"));
    FItems->setHorizontalHeaderLabels({QStringLiteral("商品名称"), QStringLiteral("销售属性"), QStringLiteral("商家编码"),
                                       QStringLiteral("已扫描"), QStringLiteral("数量")});
    FItems->horizontalHeader()->setStretchLastSection(true);
    FItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(FItems, 2);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("mmLog"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    resize(900, 620);

    // ShowState fills these boxes and sets their index, which emits the same signal as a user's
    // choice. Without the FUpdating test each redraw would select again, save settings and raise
    // OnChanged from inside itself.
    connect(FTemplates, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FUpdating)
            FController->SelectTemplate(index);
    });
    connect(FShops, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FUpdating)
            FController->SelectShop(index);
    });
    connect(FNodes, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FUpdating)
            FController->SelectNode(index);
    });
    connect(FTemplateOptions, &QPushButton::clicked, this, [this] { FController->EditTemplateOptions(); });
    connect(FLogisticsOptions, &QPushButton::clicked, this, [this] { FController->ShowOptionsAt(FLogisticsOptions); });
    // The raw text is passed on at each keystroke; it is parsed only when a parcel prints, so a
    // half-typed number does no harm before then.
    connect(FPackageCount, &QLineEdit::textChanged, this, [this](const QString &text) { FController->PackageCountText = text; });
    // clicked is emitted for user action and not for setChecked, so ShowState can set both check
    // boxes without the FUpdating test.
    connect(FUseNode, &QCheckBox::clicked, this, [this](bool on) { FController->SetUseNodeAddress(on); });
    connect(FNoRefunding, &QCheckBox::clicked, this, [this](bool on) { FController->SetNoRefunding(on); });
    // Each scan is handled on a queued call; the box is ready for the next one at once.
    connect(FBarCode, &QLineEdit::returnPressed, this, [this] {
        // The text is copied before the box is cleared and travels inside the queued call, so
        // quick successive scans each keep their own code.
        const QString text = FBarCode->text();
        FBarCode->clear();
        QTimer::singleShot(0, this, [this, text] { FController->Scan(text); });
    });
}

// Redraws everything from the controller and keeps no state of its own, so it can be called after
// any change and as often as needed.
void TfrmScanPrint::ShowState()
{
    const TScanPrintController &c = *FController;
    FUpdating = true;
    // Rebuilds a box only when its texts differ from the wanted ones, so an unchanged list is not
    // emptied and refilled on each scan. The index is set in either case, and -1 shows no choice.
    const auto fill = [](QComboBox *box, const QStringList &items, int index) {
        QStringList now;
        for (int i = 0; i < box->count(); ++i)
            now << box->itemText(i);
        if (now != items) {
            box->clear();
            box->addItems(items);
        }
        box->setCurrentIndex(index);
    };
    fill(FTemplates, c.TemplateNames(), c.TemplateIndex());
    fill(FShops, c.ShopTexts(), c.ShopIndex());
    fill(FNodes, c.NodeTexts(), c.NodeIndex());
    FUpdating = false;
    // A set of bits, each enabling its own control. It is 0 when no usable template is chosen,
    // which turns all of these controls off.
    const quint32 features = c.Features();
    FShops->setEnabled(features & ScanPrintFeature::ShopAndBranch);
    FNodes->setEnabled(features & ScanPrintFeature::ShopAndBranch);
    FTemplateOptions->setEnabled(features & ScanPrintFeature::PrinterSetup);
    FLogisticsOptions->setEnabled(features & ScanPrintFeature::LogisticsOptions);
    FPackageCount->setEnabled(features & ScanPrintFeature::PackageCount);
    FUseNode->setEnabled(features & ScanPrintFeature::NodeAddress);
    FUseNode->setChecked(c.UseNodeAddress());
    FNoRefunding->setChecked(c.NoRefunding());
    FNodeHint->setText(c.NodeHint());
    FBarCode->setEnabled(c.BarCodeEnabled());
    FBarCode->setPlaceholderText(c.BarCodeHint());
    FName->setText(c.ReceiverName());
    FPhone->setText(c.ReceiverPhone());
    FMobile->setText(c.ReceiverMobile());
    FAddress->setText(c.ReceiverAddress());
    // Shrinking the count removes surplus rows, and 0 empties the table once a parcel has been
    // dropped.
    FItems->setRowCount(int(c.Lines().size()));
    for (int row = 0; row < c.Lines().size(); ++row) {
        const TScanPrintController::TLine &line = c.Lines()[row];
        const QStringList cells{line.Title, line.SkuPropertiesName, line.OuterSid, QString::number(line.Scanned), QString::number(line.Num)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // Several pieces not scanned yet stand out.
            if (column >= 3 && line.Num >= 2 && line.Scanned < line.Num) {
                item->setBackground(Qt::yellow);
                item->setForeground(Qt::red);
                QFont font = item->font();
                font.setBold(true);
                // The cell is newly made on each redraw, so the two points are added to the
                // default size and do not build up.
                font.setPointSize(font.pointSize() + 2);
                item->setFont(font);
            }
            // The table takes ownership of the cell and deletes the one it replaces.
            FItems->setItem(row, column, item);
        }
    }
    const QString log = c.Log().join(QStringLiteral("\n"));
    // Text that already matches is left alone, so the view does not jump to the end while the user
    // reads further up.
    if (FLog->toPlainText() != log) {
        FLog->setPlainText(log);
        FLog->moveCursor(QTextCursor::End);
    }
}

// Covers closing by the window frame. CanClose stays false from the scan that completes a parcel
// until its print ends, so a print still waiting in the queue also holds the window; ignoring the
// event keeps it open.
void TfrmScanPrint::closeEvent(QCloseEvent *event)
{
    if (!FController->CanClose()) {
        ShowMessageDialog(this, QStringLiteral("等待订单打印完成"), QStringLiteral("有订单正在打印，请等待打印完成"), QString());
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape calls reject directly without a close event, so the same check is needed here.
void TfrmScanPrint::reject()
{
    if (!FController->CanClose()) {
        ShowMessageDialog(this, QStringLiteral("等待订单打印完成"), QStringLiteral("有订单正在打印，请等待打印完成"), QString());
        return;
    }
    QDialog::reject();
}

// Runs the window modally and returns once it has closed. The inner block destroys the window, and
// its controller with it, before closed is called, so the callback never meets a live scan window.
void TfrmScanPrint::ShowScanPrint(QWidget *parent, const std::function<void()> &closed)
{
    {
        TfrmScanPrint window(parent);
        window.exec();
    }
    if (closed)
        closed();
}
