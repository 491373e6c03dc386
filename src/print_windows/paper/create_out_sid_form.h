// create_out_sid_form.h — the windows "批量生成快递单号" (TfrmCreateOutSid) and "批量生成快递单号(反向)"
// (TfrmCreateOutSidReverse): the template list "单号规则", "起始单号", "截止单号", the progress bar and the
// start button, with the remember box in the first; thin views over TCreateOutSidController. Both are
// created once and kept by their callers.
#pragma once

#include "print_windows/paper/create_out_sid_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TfrmCreateOutSid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateOutSid(std::function<void()> refreshGrid = {}, QWidget *parent = nullptr);

    TCreateOutSidController &Controller() { return FController; }
    QComboBox *TemplateBox() const { return FTemplate; }
    QLineEdit *StartEdit() const { return FStart; }
    QLineEdit *EndEdit() const { return FEnd; }
    QCheckBox *RememberBox() const { return FRemember; }
    QPushButton *StartButton() const { return FStartButton; }

protected:
    TfrmCreateOutSid(TCreateOutSidController::TDirection direction, std::function<void()> refreshGrid,
                     QWidget *parent);
    void showEvent(QShowEvent *event) override;

private:
    void ShowState();
    void StartClicked();

    TPrintMessageBoxes FPrompts;
    TCreateOutSidController FController;
    QComboBox *FTemplate = nullptr;
    QLineEdit *FStart = nullptr;
    QLineEdit *FEnd = nullptr;
    QCheckBox *FRemember = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStartButton = nullptr;
};

class TfrmCreateOutSidReverse : public TfrmCreateOutSid {
    Q_OBJECT
public:
    explicit TfrmCreateOutSidReverse(std::function<void()> refreshGrid = {}, QWidget *parent = nullptr);
};
