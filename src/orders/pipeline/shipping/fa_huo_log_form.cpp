// fa_huo_log_form.cpp — the shipping centre's window.
#include "orders/pipeline/shipping/fa_huo_log_form.h"

#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Shows a shipping centre's run and passes the user's stop, close and auto-close choices back to
// it. The centre works on the thread that calls Run and reports through the view methods, while
// ProcessMessages lets clicks in between rows. A run starts either from the timer after SetSqlCode
// or directly from ShowAndRun. The centre's stop flag also governs closing: showing the window
// clears it, and the user can close the window only while it is set.
TfrmFaHuoLog::TfrmFaHuoLog(QWidget *parent, TDbConnection *connection, TIniFile *ini)
    : QDialog(parent), FOwnCentre(std::make_unique<TFaHuoCentre>(connection, nullptr, ini)), FCentre(FOwnCentre.get())
{
    Build();
}

// FOwnCentre stays empty here, so FCentre is a plain pointer to the caller's object, which the
// destructor still uses.
TfrmFaHuoLog::TfrmFaHuoLog(TFaHuoCentre &centre, QWidget *parent) : QDialog(parent), FCentre(&centre)
{
    Build();
}

void TfrmFaHuoLog::ShowAndRun(bool modal)
{
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    // showEvent does this reset for a hidden window, but show() on a visible one raises no such
    // event.
    if (isVisible()) {
        // A further run in the open window starts with empty logs, as a new showing does.
        FCentre->Reset();
        CompleteAutoCloseEnabled_chk->setChecked(FCentre->CompleteAutoClose());
        LogsChanged();
    }
    // Must precede the run: showEvent empties the logs and clears the stop flag, which would
    // otherwise happen in the middle of it.
    show();
    raise();
    Timer1Timer();
}

void TfrmFaHuoLog::Build()
{
    setWindowTitle(QStringLiteral("发货上传快递单号中心"));
    FCentre->SetView(this);
    auto *layout = new QVBoxLayout(this);
    auto *banner = new QLabel(QStringLiteral("【淘宝、天猫、供销、京东、一号店、阿里巴巴】"), this);
    layout->addWidget(banner);
    ProgressBar1 = new QProgressBar(this);
    layout->addWidget(ProgressBar1);
    pnlLoading = new QLabel(QStringLiteral("正在发货，请稍候……"), this);
    pnlLoading->hide();
    layout->addWidget(pnlLoading);
    TrueLog_mmo = new QPlainTextEdit(this);
    TrueLog_mmo->setReadOnly(true);
    layout->addWidget(TrueLog_mmo, 2);
    Label14 = new QLabel(QStringLiteral("<a href=\"#\">导出错误日志</a>"), this);
    layout->addWidget(Label14);
    FalseLog_mmo = new QPlainTextEdit(this);
    FalseLog_mmo->setReadOnly(true);
    layout->addWidget(FalseLog_mmo, 1);
    auto *buttons = new QHBoxLayout;
    CompleteAutoCloseEnabled_chk = new QCheckBox(QStringLiteral("全部成功后自动关闭"), this);
    SpeedButton2 = new QPushButton(QStringLiteral("停止发货"), this);
    sbClose = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addWidget(CompleteAutoCloseEnabled_chk);
    buttons->addStretch();
    buttons->addWidget(SpeedButton2);
    buttons->addWidget(sbClose);
    layout->addLayout(buttons);
    resize(760, 560);
    // The names of the controls, for the program's drive steps.
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    pnlLoading->setObjectName(QStringLiteral("pnlLoading"));
    TrueLog_mmo->setObjectName(QStringLiteral("TrueLog_mmo"));
    Label14->setObjectName(QStringLiteral("Label14"));
    FalseLog_mmo->setObjectName(QStringLiteral("FalseLog_mmo"));
    CompleteAutoCloseEnabled_chk->setObjectName(QStringLiteral("CompleteAutoCloseEnabled_chk"));
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    sbClose->setObjectName(QStringLiteral("sbClose"));

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(0);
    connect(Timer1, &QTimer::timeout, this, &TfrmFaHuoLog::Timer1Timer);
    // Same condition as in reject(), so the button and the Esc key follow one rule.
    connect(sbClose, &QPushButton::clicked, this, [this] {
        if (FCentre->IsStop())
            accept();
    });
    // Only raises the flag; the run ends when the centre next looks at it.
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { FCentre->SetIsStop(true); });
    // Uses clicked, not toggled, so that setChecked from showEvent or ShowAndRun is not sent back
    // to the centre as a user's choice.
    connect(CompleteAutoCloseEnabled_chk, &QCheckBox::clicked, this,
            [this](bool checked) { FCentre->SetCompleteAutoClose(checked); });
    connect(Label14, &QLabel::linkActivated, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("导出错误日志"), QString(),
                                                          QStringLiteral("Txt文本|*.txt"));
        ExportFalseLog(name);
    });
    // The main window's closing stops a run before its next order.
    FCloseHandler = AddMainFormCloseHandler([this](QObject *) { FCentre->SetIsStop(true); });
}

TfrmFaHuoLog::~TfrmFaHuoLog()
{
    // The handler captures this window, so it must not outlive it.
    RemoveMainFormCloseHandler(FCloseHandler);
    // A caller's centre lives on and would report to a destroyed view. An own centre is still
    // alive here, because members are destroyed after this body.
    if (FCentre)
        FCentre->SetView(nullptr);
}

void TfrmFaHuoLog::SetSqlCode(const QString &sql, const TDbParams &params, std::function<void()> afterOpen)
{
    FCentre->SetSqlCode(sql, params, std::move(afterOpen));
    // Starting a pending timer restarts it, so two calls in the same turn give one run, with the
    // later statement.
    Timer1->start();
}

void TfrmFaHuoLog::Timer1Timer()
{
    // On a direct call this cancels a pending timeout, which could otherwise call Run again from
    // inside this run, as ProcessMessages handles events.
    Timer1->stop();
    FCentre->Run();
}

void TfrmFaHuoLog::showEvent(QShowEvent *event)
{
    // Reset comes first because it reads the auto-close setting that the next line shows.
    FCentre->Reset();
    CompleteAutoCloseEnabled_chk->setChecked(FCentre->CompleteAutoClose());
    FCentre->SetIsStop(false);
    QDialog::showEvent(event);
}

// Esc and the title bar's close button arrive here. While the stop flag is clear the request is
// ignored and the window stays.
void TfrmFaHuoLog::reject()
{
    if (FCentre->IsStop()) {
        // A run still waiting on the timer must not start after the window has gone.
        Timer1->stop();
        QDialog::reject();
    }
}

void TfrmFaHuoLog::ExportFalseLog(const QString &fileName)
{
    Inform(FCentre->ExportFalseLog(fileName) ? QStringLiteral("导出成功") : QStringLiteral("导出失败"));
}

void TfrmFaHuoLog::LogsChanged()
{
    if (TrueLog_mmo->toPlainText().size() != FCentre->TrueLog().size())
        TrueLog_mmo->setPlainText(FCentre->TrueLog());
    if (FalseLog_mmo->toPlainText().size() != FCentre->FalseLog().size())
        FalseLog_mmo->setPlainText(FCentre->FalseLog());
}

void TfrmFaHuoLog::SetProgress(int position, int maximum)
{
    // The maximum is at least 1 because a range of 0 to 0 turns a QProgressBar into a busy
    // indicator. The value is capped since Qt ignores one out of range: 5 of 4 is shown as 4.
    ProgressBar1->setMaximum(std::max(maximum, 1));
    ProgressBar1->setValue(std::min(position, std::max(maximum, 1)));
}

// Each text is kept in FMessages. A hidden window or the offscreen platform gets a log entry in
// place of the box, which would block with nobody there to dismiss it.
void TfrmFaHuoLog::Inform(const QString &text)
{
    FMessages << text;
    if (isVisible() && !QApplication::platformName().startsWith(QLatin1String("offscreen")))
        QMessageBox::information(this, windowTitle(), text);
    else
        TLog::Info(windowTitle(), text);
}

void TfrmFaHuoLog::ProcessMessages()
{
    // Button handlers and the main window's closing can therefore run inside the centre's run, so
    // they should do no more than set flags.
    QApplication::processEvents();
}

void TfrmFaHuoLog::SetCloseEnabled(bool enabled)
{
    sbClose->setEnabled(enabled);
}

void TfrmFaHuoLog::SetLoading(bool loading)
{
    pnlLoading->setVisible(loading);
}

void TfrmFaHuoLog::CloseWindow()
{
    // accept() does not pass through the reject override, so the centre can close the window
    // whatever the stop flag says.
    accept();
}
