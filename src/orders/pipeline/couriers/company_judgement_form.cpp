/*
 * Shows the recognition log in a read-only window and starts the run each time the window is
 * shown, clearing the previous log first.
 */
#include "orders/pipeline/couriers/company_judgement_form.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

TfrmCompanyJudgement::TfrmCompanyJudgement(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(TCompanyJudgementController::Caption);
    resize(800, 500);
    auto *layout = new QVBoxLayout(this);
    FLog = new QPlainTextEdit(this);
    FLog->setReadOnly(true);
    layout->addWidget(FLog);
}

void TfrmCompanyJudgement::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FLog->clear();
    // The run starts once the window is on screen.
    QTimer::singleShot(0, this, [this] {
        // The run occupies the GUI thread, so pending events are processed between orders to keep
        // the window repainting.
        FController.Run([this](const QString &line) { FLog->appendPlainText(line); },
                        [] { QCoreApplication::processEvents(); });
    });
}
