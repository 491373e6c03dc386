/*
 * Builds one dialog for both numbering directions and leaves the decisions to the controller.
 * Showing the window loads the controller's state into the widgets, and clicking start copies the
 * widget texts back before the numbers are assigned. Between those two moments the edits and the
 * controller may differ, since typing alone is not reported to the controller. Progress comes back
 * through a callback that drives the bar while the run blocks this thread.
 */
#include "print_windows/paper/create_out_sid_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A combo box that reads its list again each time it drops down.
class TCreateOutSidTemplateBox : public QComboBox {
public:
    TCreateOutSidTemplateBox(std::function<QStringList()> names, QWidget *parent)
        : QComboBox(parent), FNames(std::move(names))
    {
        setEditable(true);
    }
    void showPopup() override
    {
        // clear() also empties the edit line, so the typed text is saved first and put back after
        // the list is refilled. Without this, opening the list would lose a name the user had
        // typed.
        const QString text = currentText();
        clear();
        addItems(FNames());
        setCurrentText(text);
        QComboBox::showPopup();
    }

private:
    std::function<QStringList()> FNames;
};

} // namespace

TfrmCreateOutSid::TfrmCreateOutSid(std::function<void()> refreshGrid, QWidget *parent)
    : TfrmCreateOutSid(TCreateOutSidController::TDirection::Forward, std::move(refreshGrid), parent)
{
}

// FPrompts is declared before FController in the class, so it exists when the controller's host
// takes a reference to it. The progress callback uses FProgress, which the body creates later, so
// it must not run during construction.
TfrmCreateOutSid::TfrmCreateOutSid(TCreateOutSidController::TDirection direction, std::function<void()> refreshGrid,
                                   QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController(direction, {.Prompts = FPrompts,
                              .RefreshGrid = std::move(refreshGrid),
                              .Progress = [this](int position, int maximum) {
                                  // A maximum of 0 would turn the bar into Qt's endless busy
                                  // indicator, so an empty run uses 1.
                                  FProgress->setMaximum(qMax(maximum, 1));
                                  FProgress->setValue(position);
                                  // Repaints the bar during the blocking run but holds back mouse
                                  // and keyboard input, so no click can interfere halfway.
                                  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                              }})
{
    setWindowTitle(FController.Caption());
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FTemplate = new TCreateOutSidTemplateBox([this] { return FController.TemplateNames(); }, this);
    FStart = new QLineEdit(this);
    FEnd = new QLineEdit(this);
    FTemplate->setObjectName(QStringLiteral("OutSidTemplate_cbb"));
    FStart->setObjectName(QStringLiteral("StartOutSid_edt"));
    FEnd->setObjectName(QStringLiteral("EndOutSid_edt"));
    form->addRow(QStringLiteral("单号规则"), FTemplate);
    form->addRow(QStringLiteral("起始单号"), FStart);
    form->addRow(QStringLiteral("截止单号"), FEnd);
    layout->addLayout(form);
    FRemember = new QCheckBox(QStringLiteral("是否自动记录上次最后的截止单号和单号规则"), this);
    // The box is created in both directions and merely hidden in reverse, so ShowState can set it
    // without a null check.
    FRemember->setVisible(FController.CanRemember());
    layout->addWidget(FRemember);
    if (!FController.Note().isEmpty())
        layout->addWidget(new QLabel(FController.Note(), this));
    FProgress = new QProgressBar(this);
    layout->addWidget(FProgress);
    FStartButton = new QPushButton(FController.StartCaption(), this);
    FStartButton->setObjectName(QStringLiteral("StartCreateOutSid_btn"));
    layout->addWidget(FStartButton);

    // textActivated fires on a user's choice, not on setCurrentText, so ShowState cannot trigger
    // another load.
    connect(FTemplate, &QComboBox::textActivated, this, [this](const QString &name) {
        FController.ChooseTemplate(name);
        ShowState();
    });
    connect(FRemember, &QCheckBox::clicked, this, [this](bool checked) { FController.SetRemember(checked); });
    connect(FStartButton, &QPushButton::clicked, this, &TfrmCreateOutSid::StartClicked);
}

void TfrmCreateOutSid::showEvent(QShowEvent *event)
{
    FController.Show();
    ShowState();
    QDialog::showEvent(event);
}

void TfrmCreateOutSid::ShowState()
{
    FTemplate->setCurrentText(FController.TemplateName());
    FStart->setText(FController.StartNumber());
    FEnd->setText(FController.EndNumber());
    FRemember->setChecked(FController.Remember());
}

void TfrmCreateOutSid::StartClicked()
{
    FController.SetTemplateName(FTemplate->currentText());
    FController.SetStartNumber(FStart->text());
    FController.SetEndNumber(FEnd->text());
    FStartButton->setEnabled(false);
    const bool done = FController.Start();
    FStartButton->setEnabled(true);
    // On false the window stays open and takes the template name back from the controller, while
    // the two number edits keep the user's text.
    if (done)
        accept();
    else
        FTemplate->setCurrentText(FController.TemplateName());
}

TfrmCreateOutSidReverse::TfrmCreateOutSidReverse(std::function<void()> refreshGrid, QWidget *parent)
    : TfrmCreateOutSid(TCreateOutSidController::TDirection::Reverse, std::move(refreshGrid), parent)
{
}
