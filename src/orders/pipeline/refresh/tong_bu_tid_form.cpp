/*
 * Builds the order refresh dialog and ties its widgets to the controller it owns. Edits in the
 * boxes flow straight into controller fields, while a run's output comes back through the Changed
 * callback, which repaints the log and the start button. Runs execute on the window's own thread,
 * so the controller's ProcessMessages hook is what keeps the dialog alive meanwhile. FShowing
 * tells values being loaded at show time from clicks of the user, and closing is refused while a
 * run is in progress.
 */
#include "orders/pipeline/refresh/tong_bu_tid_form.h"

#include "orders/pipeline/audit/do_exception_tid_controller.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/message_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString TongBuTidFormTag = QStringLiteral("刷新订单");
// How often a run lets the window handle its events.
constexpr qint64 TongBuTidYieldMs = 50;

} // namespace

TfrmTongBuTid::TfrmTongBuTid(std::function<void()> refreshTab, QWidget *parent) : QDialog(parent), FPrompts(this)
{
    setObjectName(QStringLiteral("frmTongBuTid"));
    setWindowTitle(TTongBuTidController::Caption);
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("每隔"), this));
    edtTipTimeInterval = new QLineEdit(this);
    edtTipTimeInterval->setObjectName(QStringLiteral("edtTipTimeInterval"));
    edtTipTimeInterval->setMaximumWidth(60);
    top->addWidget(edtTipTimeInterval);
    top->addWidget(new QLabel(QStringLiteral("分钟，提示刷新订单"), this));
    top->addStretch(1);
    swAutoUpdateRefund = new QCheckBox(QStringLiteral("刷新后更新退款状态"), this);
    swAutoUpdateRefund->setObjectName(QStringLiteral("swAutoUpdateRefund"));
    top->addWidget(swAutoUpdateRefund);
    btnStart = new QPushButton(QStringLiteral("开 始 刷 新 订 单"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    top->addWidget(btnStart);
    btnMore = new QToolButton(this);
    btnMore->setObjectName(QStringLiteral("btnMore"));
    btnMore->setText(QStringLiteral("更多"));
    btnMore->setPopupMode(QToolButton::InstantPopup);
    top->addWidget(btnMore);
    layout->addLayout(top);

    auto *options = new QHBoxLayout;
    // Captions are Chinese literals and have to be decoded as UTF-8; the object names are plain
    // ASCII.
    const auto box = [this, options](const char *name, const char *caption) {
        auto *check = new QCheckBox(QString::fromUtf8(caption), this);
        check->setObjectName(QString::fromLatin1(name));
        options->addWidget(check);
        return check;
    };
    chkIncludeWareId = box("chkIncludeWareId", "刷新商家一级编码");
    chkIncludeSkuId = box("chkIncludeSkuId", "刷新商家二级编码");
    chkIncludePropNames = box("chkIncludePropNames", "刷新销售属性");
    chkForce = box("chkForce", "强制刷新");
    chkUsePlatformApi = box("chkUsePlatformApi", "使用平台接口刷新");
    options->addStretch(1);
    layout->addLayout(options);

    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(mmoLog, 1);

    FMenu = new QMenu(this);
    connect(FMenu->addAction(QStringLiteral("仅更新退款的订单（仅支持淘宝、天猫 - 备用）")), &QAction::triggered, this,
            [this] { RefundsOnly(); });
    // Kept in the menu as the window always had it; it does nothing.
    FMenu->addAction(QStringLiteral("低速刷新选中订单（仅支持淘宝、天猫 - 备用）"));
    connect(FMenu->addAction(QStringLiteral("导出有变化的订单")), &QAction::triggered, this, [this] { ExportChanged(); });
    btnMore->setMenu(FMenu);
    connect(mmoLog, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { FMenu->popup(mmoLog->mapToGlobal(at)); });

    connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
    // setChecked in showEvent also fires toggled. Without the FShowing test, loading the settings
    // would write them straight back through the controller's setter.
    connect(swAutoUpdateRefund, &QCheckBox::toggled, this, [this](bool on) {
        if (!FShowing)
            FController.SetAutoUpdateRefund(on);
    });
    connect(chkIncludePropNames, &QCheckBox::toggled, this, [this](bool on) {
        if (!FShowing)
            FController.SetIncludePropNames(on);
    });
    // These handlers only assign a field, so the echo from showEvent stores the value it was just
    // read from and needs no FShowing guard.
    connect(chkIncludeWareId, &QCheckBox::toggled, this, [this](bool on) { FController.IncludeWareId = on; });
    connect(chkIncludeSkuId, &QCheckBox::toggled, this, [this](bool on) { FController.IncludeSkuId = on; });
    connect(chkForce, &QCheckBox::toggled, this, [this](bool on) { FController.ForceRefresh = on; });
    connect(chkUsePlatformApi, &QCheckBox::toggled, this, [this](bool on) { FController.UsePlatformApi = on; });
    connect(edtTipTimeInterval, &QLineEdit::textChanged, this, [this](const QString &text) { FController.TipTimeInterval = text; });

    // The timer is shared because the lambda outlives the constructor and std::function requires a
    // copyable callable; copies of the hook then keep one common interval.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    FController.ProcessMessages = [timer] {
        // Calls at 10, 30 and 55 ms after the last pump handle events only on the third, so a loop
        // may call this for each row at little cost.
        if (timer->elapsed() < TongBuTidYieldMs)
            return;
        // Restarted before the events are handled, so a nested call made by a handler within the
        // interval returns at once.
        timer->restart();
        QCoreApplication::processEvents();
    };
    FController.Changed = [this] { ShowState(); };
    FController.RefreshTab = std::move(refreshTab);
    FController.MakeProgress = [this] { return CreateProgressView(this); };
    // The audit window follows a run when an audit switch is on.
    FController.AuditIfNeeded = [] {
        if (TDoExceptionTidController().GetNeedCheck())
            Workers().Signal(QStringLiteral("System.CheckOrders"));
    };
}

TfrmTongBuTid::~TfrmTongBuTid()
{
    // Changed captures this window and touches its widgets, so it is dropped before the controller
    // member is destroyed.
    FController.Changed = nullptr;
}

void TfrmTongBuTid::showEvent(QShowEvent *event)
{
    // FormShow must come first, since it reads the settings that the widgets then copy. chkForce
    // and chkUsePlatformApi are not set here, so these boxes keep their last state for as long as
    // the window object lives.
    FShowing = true;
    FController.FormShow();
    edtTipTimeInterval->setText(FController.TipTimeInterval);
    chkIncludeWareId->setChecked(FController.IncludeWareId);
    chkIncludeSkuId->setChecked(FController.IncludeSkuId);
    chkIncludePropNames->setChecked(FController.IncludePropNames);
    swAutoUpdateRefund->setChecked(FController.AutoUpdateRefund());
    FShowing = false;
    QDialog::showEvent(event);
    // FormActivate: the reminder's refresh starts once the window is up.
    QTimer::singleShot(0, this, [this] { Guarded([this] { FController.FormActivate(); }); });
}

// QDialog leads accept, reject and the close button through done, so one check covers them.
// Returning without the base call leaves the window open; otherwise the settings are saved before
// it hides.
void TfrmTongBuTid::done(int result)
{
    // A run in progress is stopped first; the window closes when it has ended.
    if (FController.Running())
        return;
    FController.FormClose();
    QDialog::done(result);
}

// Appends only what is new: with 3 lines shown and 5 in the log, lines at index 3 and 4 are added.
// A log shorter than what is shown has been emptied since, so the text is replaced as a whole.
void TfrmTongBuTid::ShowState()
{
    const QStringList &logs = FController.Logs();
    if (logs.size() < FShownLines || FShownLines == 0) {
        mmoLog->setPlainText(logs.join(u'\n'));
    } else {
        for (int i = FShownLines; i < logs.size(); ++i)
            mmoLog->appendPlainText(logs.at(i));
    }
    FShownLines = int(logs.size());
    btnStart->setEnabled(FController.StartEnabled());
}

// Shared by the start button, the refund menu item and the deferred FormActivate. Qt does not
// support exceptions leaving a slot or event handler, so a failed run ends here in the log and a
// message.
void TfrmTongBuTid::Guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TLog::Error(TongBuTidFormTag, QStringLiteral("刷新订单失败：%1").arg(ExceptionMessage(e)));
        ReportOperationFailure(TTongBuTidController::Caption, e);
    }
}

void TfrmTongBuTid::Start()
{
    Guarded([this] { FController.SyncOrders(); });
}

void TfrmTongBuTid::RefundsOnly()
{
    Guarded([this] { FController.UpdateRefundTid(true); });
}

void TfrmTongBuTid::ExportChanged()
{
    const QString name = FPrompts.SaveFileName(QStringLiteral("Txt文本 (*.txt)"));
    // An empty name ends the export with the failure message and writes no file.
    if (name.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导出失败"));
        return;
    }
    // ExportChangedOrders appends ".txt" itself, so "list.TXT" is cut to "list" first and does not
    // become "list.TXT.txt".
    QString base = name;
    if (base.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        base.chop(4);
    FPrompts.Inform(FController.ExportChangedOrders(base) ? QStringLiteral("导出成功") : QStringLiteral("导出失败"));
}
