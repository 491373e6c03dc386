// user_show_form.h — the staff windows: "用户权限" (the staff list with a tick per right, the buttons and
// the grid's pop-up menu) and the staff editor "员工账号". Both are kept once made.
#pragma once

#include "accounts/user_show_controller.h"
#include "accounts/user_zi_add_edt_controller.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TfrmClientDm;

// The staff windows' boxes; where no dialog can be shown they are logged (never a secret) and a scripted
// run answers the questions.
class TStaffFormPrompts : public IStaffPrompts {
public:
    explicit TStaffFormPrompts(QWidget *parent) : FParent(parent) {}
    void Inform(const QString &text) override;
    void Error(const QString &text) override;
    bool Ask(const QString &text) override;
    bool InputSecret(const QString &title, const QString &prompt, QString &value) override;
    void ProcessEvents() override;

private:
    QPointer<QWidget> FParent;
};

// The staff list with the rights as tick boxes; the repeat-print password is shown masked.
class TUserShowModel : public QAbstractTableModel {
public:
    explicit TUserShowModel(TUserShowController &controller, QObject *parent = nullptr);
    void Reset();
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TUserShowController &FController;
};

class TfrmUserZiAddEdt : public QDialog {
public:
    explicit TfrmUserZiAddEdt(QWidget *parent = nullptr);
    TUserZiAddEdtController &Controller() { return FController; }
    // Shows the editor modally in the mode; true when it saved.
    bool Edit(const QString &mode, const QString &staffUid);
    void PressSave();

private:
    void Load();

    TStaffFormPrompts FPrompts{this};
    TUserZiAddEdtController FController{FPrompts};
    QLineEdit *FMainId = nullptr, *FStaffName = nullptr, *FPassword = nullptr, *FMobile = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QLabel *FStrength = nullptr;
    QPushButton *FSave = nullptr, *FQuit = nullptr;
};

class TfrmUserShow : public QDialog {
public:
    TfrmUserShow(TfrmClientDm &dm, QWidget *parent = nullptr);
    TUserShowController &Controller() { return FController; }
    QTableView *Grid() const { return FGrid; }
    TUserShowModel &Model() { return FModel; }
    // The kept window, reloaded and shown modally.
    static void ShowShared(TfrmClientDm &dm, QWidget *parent);
    int exec() override;

private:
    void Reload();
    void SyncCurrent();

    TStaffFormPrompts FPrompts{this};
    TUserShowController FController;
    TUserShowModel FModel;
    QTableView *FGrid = nullptr;
    QPushButton *FAdd = nullptr, *FRefresh = nullptr, *FSubmit = nullptr;
    QPointer<TfrmUserZiAddEdt> FEditor;
};
