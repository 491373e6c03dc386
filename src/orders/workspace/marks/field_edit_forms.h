// field_edit_forms.h — the windows of the batch text tools, thin views over field_edit_controllers.h:
// "批量增加、修改、替换字符" and "删除指定列指定字符". Created on first use and kept; shown modally.
#pragma once

#include "orders/workspace/marks/field_edit_controllers.h"

#include <QDialog>

// Forward declarations are enough because this header holds only pointers to the widgets. Code
// that calls through an accessor must include the Qt header of that widget itself.
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The controller is a value member, so it lives exactly as long as the window, and Controller()
// returns a reference to that same object, not a copy.
class TfrmAddEditReplaceFieldValue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditReplaceFieldValue(IMainPrompts &prompts, QWidget *parent = nullptr);
    TAddEditReplaceFieldValueController &Controller() { return FController; }
    QRadioButton *Operation(TAddEditReplaceFieldValueController::TOperation operation) const;
    QComboBox *Field() const { return FField; }
    QLineEdit *OldValue() const { return FOld; }
    QLineEdit *NewValue() const { return FNew; }
    QLabel *NewLabel() const { return FNewLabel; }
    void Choose(TAddEditReplaceFieldValueController::TOperation operation);
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowOperation();
    // Members are destroyed before the QDialog base, which deletes the child widgets, so nothing
    // that runs while those children go may touch the controller.
    TAddEditReplaceFieldValueController FController;
    QRadioButton *FAdd = nullptr, *FEdit = nullptr, *FReplace = nullptr;
    QComboBox *FField = nullptr;
    QLineEdit *FOld = nullptr, *FNew = nullptr;
    QLabel *FNewLabel = nullptr;
};

// Unlike TfrmAddEditReplaceFieldValue, this class declares no showEvent override, so it has no
// per-show hook of its own.
class TfrmClearDuoYuWord : public QDialog {
    Q_OBJECT
public:
    explicit TfrmClearDuoYuWord(IMainPrompts &prompts, QWidget *parent = nullptr);
    TClearDuoYuWordController &Controller() { return FController; }
    QRadioButton *Column(TClearDuoYuWordController::TColumn column) const;
    QPlainTextEdit *Words() const { return FWords; }
    void Choose(TClearDuoYuWordController::TColumn column);
    void Start();

private:
    TClearDuoYuWordController FController;
    QRadioButton *FTitle = nullptr, *FSku = nullptr, *FMessage = nullptr;
    QPlainTextEdit *FWords = nullptr;
    QPushButton *FStart = nullptr;
    QProgressBar *FProgress = nullptr;
};
