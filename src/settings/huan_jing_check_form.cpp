/*
 * Shows the three check stages in a modal dialog and lends the controller its message boxes.
 * Showing the window queues the run, each Changed signal redraws the status column through
 * Refresh, and the dialog accepts itself when Run returns. Everything happens on the GUI thread,
 * so Warn and Ask hold the run until the user answers.
 */
#include "settings/huan_jing_check_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

TfrmHuanJingCheck::TfrmHuanJingCheck(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("软件环境监测"));
    setObjectName(QStringLiteral("frmHuanJingCheck"));
    // The dialog is both the prompts object and the Qt parent, so the controller never outlives
    // the prompts it refers to.
    FController = new THuanJingCheckController(*this, this);
    auto *title = new QLabel(QStringLiteral("运 行 环 境 监 测 安 装"), this);
    title->setAlignment(Qt::AlignCenter);
    auto *grid = new QGridLayout;
    const QStringList stages{QStringLiteral("1.与北京时间校对"), QStringLiteral("2.检查电子面单组件端口占用"),
                             QStringLiteral("3.检查域名解析问题")};
    // The boxes are disabled and only label the stages. Label i belongs to stage i + 1, which
    // Refresh relies on.
    for (int i = 0; i < stages.size(); ++i) {
        auto *box = new QCheckBox(stages[i], this);
        box->setChecked(true);
        box->setEnabled(false);
        auto *status = new QLabel(this);
        FStatus << status;
        grid->addWidget(box, i, 0);
        grid->addWidget(status, i, 1);
    }
    auto *note = new QLabel(QStringLiteral("操作需时较长，请耐心等待..."), this);
    note->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(grid);
    layout->addWidget(note);
    connect(FController, &THuanJingCheckController::Changed, this, &TfrmHuanJingCheck::Refresh);
}

void TfrmHuanJingCheck::Refresh()
{
    // With one stage done and stage 2 running, the labels read ✔, … and blank.
    for (int i = 0; i < FStatus.size(); ++i)
        FStatus[i]->setText(i < FController->StagesDone() ? QStringLiteral("✔")
                            : i + 1 == FController->Stage() ? QStringLiteral("…")
                                                            : QString());
    // Run does not go back to the event loop between stages, so a queued update would show too
    // late.
    repaint();
}

void TfrmHuanJingCheck::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The zero timer lets showEvent return and the dialog's own loop start before the blocking run
    // begins.
    QTimer::singleShot(0, this, [this] {
        FController->Run();
        accept();
    });
}

// Escape and the window's close button both arrive here; accept() does not, so the end of the run
// can close the dialog.
void TfrmHuanJingCheck::reject()
{
    // Not before the checks have ended.
    if (FController->CanClose())
        QDialog::reject();
}

void TfrmHuanJingCheck::Warn(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool TfrmHuanJingCheck::Ask(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Ending a process is never what Enter does: the holder may be the print client in use.
    box.setDefaultButton(QMessageBox::No);
    // Dismissing the box without choosing counts as No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The dialog is built on the first call, reused later and never deleted. exec() returns only once
// it has closed.
void TfrmHuanJingCheck::RunAfterSignIn()
{
    static TfrmHuanJingCheck *shared = new TfrmHuanJingCheck;
    shared->exec();
}
