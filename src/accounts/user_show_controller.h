// user_show_controller.h — the staff accounts of the signed-in main account with their 28 rights: the
// list merged from the staff reply and the rights reply, ticks and the repeat-print password kept in the
// list until "( 2 ) 提交权限" sends every row, deletion, and the staff editor for adding and editing.
// A signed-in staff account may look but changes nothing; the server refuses its calls as well.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class TMemTable;

// What the staff windows ask and tell outside their own fields.
class IStaffPrompts {
public:
    virtual ~IStaffPrompts() = default;
    virtual void Inform(const QString &text) = 0;
    virtual void Error(const QString &text) = 0;
    // Yes/No; true for Yes.
    virtual bool Ask(const QString &text) = 0;
    // A masked input box; false when it was cancelled, else value holds the entry.
    virtual bool InputSecret(const QString &title, const QString &prompt, QString &value) = 0;
    // Lets the window repaint between the rows of a long submit.
    virtual void ProcessEvents() {}
};

struct TStaffColumn {
    QString Field;  // the list's column
    QString Title;  // the grid's title
    bool Right;     // one of the 28 rights (a tick box)
};

class TUserShowController {
public:
    TUserShowController(TMemTable &table, IStaffPrompts &prompts);

    // The grid's columns, left to right.
    static const QList<TStaffColumn> &GridColumns();
    // The right columns in the order the server takes them, with their reply keys.
    static const QList<QPair<QString, QString>> &RightFields();
    // True when the signed-in account is a staff account ("main:staff").
    static bool StaffSignedIn();

    bool ReadOnly() const { return StaffSignedIn(); }
    TMemTable &Table() { return FTable; }

    // "刷新员工列表" and every show: the staff reply, then the rights reply merged into its rows.
    bool Reload();
    // "( 2 ) 提交权限": every row from the first, stopping at the first refusal.
    bool Submit();
    // "全选权限(&A)" / "全不选权限(&W)" on the current row; sent with the next submit.
    void SetAllRights(bool on);
    // "设置此用户重复打印密码(&T)".
    void SetRepeatKey();
    // "删除此用户(&S)".
    bool DeleteCurrent();
    // "( 1 ) 增加员工账号" (add) and "修改此用户(&X)" (edit; add on an empty list). OpenEditor shows the
    // staff editor in the mode ("Add" or "Edit") for the row's account and tells whether it saved.
    bool AddOrEdit(bool add);
    std::function<bool(const QString &mode, const QString &staffUid)> OpenEditor;
    // The buttons while an action runs.
    std::function<void(bool enabled)> SetButtonsEnabled;

    static inline const QString SubmitDone = QStringLiteral("==========提 交 权 限 完 成==========");

private:
    // The message of a changing action for a staff account, shown; true when the action may go on.
    bool MainAccountOnly(const QString &message);
    bool Guarded(const std::function<void()> &action);

    TMemTable &FTable;
    IStaffPrompts &FPrompts;
};
