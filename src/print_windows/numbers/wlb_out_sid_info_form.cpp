/*
 * Builds the dialog around TWlbOutSidInfoController and mirrors its log and progress. The
 * constructor opens the controller, fills the shop box and installs the callbacks; a click on
 * start runs Start inside the handler. During that run ShowState follows each log line, and the
 * event pump between groups repaints the window and delivers a click on stop.
 */
#include "print_windows/numbers/wlb_out_sid_info_form.h"

#include "ui/message_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmWlbOutSidInfo::TfrmWlbOutSidInfo(QWidget *parent, TDbConnection *db)
    : QDialog(parent), FController(db, [this](const QString &text) { ShowMessageDialog(this, QStringLiteral("提示"), text, QString()); })
{
    setWindowTitle(TWlbOutSidInfoController::Caption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(TWlbOutSidInfoController::Notice, this));
    auto *form = new QFormLayout;
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbbJieKouNick"));
    FShops->setEditable(true);
    form->addRow(QStringLiteral("菜鸟面单店铺"), FShops);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("开始操作流程"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    auto *stop = new QPushButton(QStringLiteral("停止"), this);
    stop->setObjectName(QStringLiteral("Stop_lbl"));
    stop->setFlat(true);
    buttons->addWidget(FStart);
    buttons->addWidget(stop);
    buttons->addStretch();
    layout->addLayout(buttons);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar1"));
    layout->addWidget(FProgress);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("Memo1"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    resize(720, 520);

    FController.Open();
    FShops->addItems(FController.Shops());
    // The nick comes from the ini and may be missing from the list; the box is editable, so it is
    // shown all the same.
    FShops->setCurrentText(FController.Nick);
    FController.ProcessMessages = [] { QCoreApplication::processEvents(); };
    FController.OnChanged = [this] { ShowState(); };
    connect(FStart, &QPushButton::clicked, this, [this] {
        FController.Nick = FShops->currentText();
        FStart->setEnabled(false);
        FController.Start();
        FStart->setEnabled(true);
        // Needed after Start as well: a run refused for its nick or key clears the log without
        // adding a line, so OnChanged is not called.
        ShowState();
    });
    connect(stop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
}

void TfrmWlbOutSidInfo::ShowState()
{
    if (FLog->toPlainText() != FController.Log()) {
        FLog->setPlainText(FController.Log());
        // setPlainText returns the view to the top; this brings the newest line back into sight.
        FLog->moveCursor(QTextCursor::End);
    }
    // A range of 0 to 0 would make the bar a busy indicator, so a run without groups shows 0 of 1.
    FProgress->setMaximum(qMax(FController.ProgressMax(), 1));
    FProgress->setValue(qMin(FController.Progress(), FProgress->maximum()));
}
