// mark_dialog_forms.h — the mark dialogs' windows, each a thin view over its controller
// (mark_dialog_controllers.h): "修改审核状态" with "常用审核短语", "修改打印状态", "修改订单状态" and
// "批量修改快递". Created on first use and kept; shown modally.
#pragma once

#include "orders/workspace/marks/mark_dialog_controllers.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

// The window does not know who uses the phrase. It reports a pick through the callback given at
// construction, and an empty callback is allowed.
class TfrmExceptionWord : public QDialog {
    Q_OBJECT
public:
    TfrmExceptionWord(IMainPrompts &prompts, std::function<void(const QString &)> picked, QWidget *parent = nullptr);
    TExceptionWordController &Controller() { return FController; }
    QListWidget *Words() const { return FWords; }
    // Replaces all list items, so item pointers taken earlier from Words() are invalid afterwards.
    void Reload();
    // A double click on a phrase.
    void Pick(const QString &phrase);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TExceptionWordController FController;
    std::function<void(const QString &)> FPicked;
    QListWidget *FWords = nullptr;
};

class TfrmMarkExceptionStatus : public QDialog {
    Q_OBJECT
public:
    TfrmMarkExceptionStatus(TMarkDialogHost host, QWidget *parent = nullptr);
    TMarkExceptionStatusController &Controller() { return FController; }
    QPlainTextEdit *Memo() const { return FMemo; }
    QRadioButton *Radio(TMarkExceptionStatusController::TChoice choice) const;
    // Builds the phrase window on the first call and returns the same one later. It belongs to
    // this window, so callers must not delete it.
    TfrmExceptionWord *Phrases();
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Reached through the radio buttons' clicked signal. Calling setChecked on a button from
    // Radio() changes the view but leaves the controller's choice as it was.
    void Choose(TMarkExceptionStatusController::TChoice choice);
    TMarkExceptionStatusController FController;
    // Kept beside the controller, whose own host is private, because the phrase window is built
    // later and needs it. The referenced object must outlive this window.
    IMainPrompts &FPrompts;
    QRadioButton *FWaiting = nullptr, *FPassed = nullptr, *FForGood = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    // Null until Phrases() is first called.
    TfrmExceptionWord *FPhrases = nullptr;
};

class TfrmMarkPrintLogisticsStatus : public QDialog {
    Q_OBJECT
public:
    TfrmMarkPrintLogisticsStatus(TMarkDialogHost host, QWidget *parent = nullptr);
    TMarkPrintLogisticsStatusController &Controller() { return FController; }
    // To choose from code, use click() on the returned button, since only a click reaches the
    // controller.
    QRadioButton *NotPrinted() const { return FNotPrinted; }
    QRadioButton *Printed() const { return FPrinted; }
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TMarkPrintLogisticsStatusController FController;
    QRadioButton *FNotPrinted = nullptr, *FPrinted = nullptr;
};

// The entries come from a fixed table, so they are filled once in the constructor and no showEvent
// override is needed for them.
class TfrmMarkStatus : public QDialog {
    Q_OBJECT
public:
    TfrmMarkStatus(TMarkDialogHost host, QWidget *parent = nullptr);
    TMarkStatusController &Controller() { return FController; }
    QComboBox *Status() const { return FStatus; }
    void Confirm();

private:
    TMarkStatusController FController;
    QComboBox *FStatus = nullptr;
};

// The courier names come from the database and can change between showings, so this window refills
// its list each time it is shown.
class TfrmMarkCompanyCodeNameByXuanTrueDeXuhao : public QDialog {
    Q_OBJECT
public:
    TfrmMarkCompanyCodeNameByXuanTrueDeXuhao(TMarkDialogHost host, QWidget *parent = nullptr);
    TMarkCompanyCodeNameController &Controller() { return FController; }
    QComboBox *Company() const { return FCompany; }
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TMarkCompanyCodeNameController FController;
    QComboBox *FCompany = nullptr;
};
