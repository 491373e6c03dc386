// physical_key_show_controller.h — the seller's keyword audit rules without their windows: the rules window
// "自定义关键词检测" (the rules in id order, search, delete, clear, move up and down, export and import as a
// JSON array in a ".txt" file), the add/edit dialog "增加修改关键词" with its checks, and the batch entry
// "批量设置检测关键词". The windows show them (physical_key_show_form); tests drive them directly.
#pragma once

#include "data/audit/physical_key_api.h"

#include <QString>
#include <QStringList>

class IPipelinePrompts;
class TGridModel;

class TPhysicalKeyShowController {
public:
    static inline const QString FileFilter = QStringLiteral("Txt文本 (*.txt)");

    // connection nullptr: the data module's main connection (whose grid query the window shows).
    explicit TPhysicalKeyShowController(IPipelinePrompts &prompts, TDbConnection *connection = nullptr);

    TPhysicalKeyApi &Api() { return FApi; }
    // The data module's grid of the rules.
    TGridModel &Model() const;

    // Opening the window, "刷新": every rule.
    void Open();
    // "查询": every rule when the trimmed text is empty, else those whose keyword or reason contains it.
    void Search(const QString &text);
    // The rule under the cursor; Id 0 without one.
    TPhysicalKeyRule Current() const;
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // "上移" only off the first row, "下移" only off the last.
    bool CanMoveUp() const;
    bool CanMoveDown() const;
    // The rule under the cursor trades places with its neighbour and the cursor goes with it.
    void MoveUp();
    void MoveDown();
    // "删除": asks; the cursor stays on the same row number (the last row when that one is gone).
    void Delete();
    // "清空": asks; every rule deleted.
    void Clear();
    // "导出" / "导入"; the file names are asked when empty. False when nothing was done.
    bool Export(QString fileName = QString());
    bool Import(QString fileName = QString());

private:
    void Move(int step);
    void Reload(int row);

    IPipelinePrompts &FPrompts;
    TDbConnection *FConnection;
    TPhysicalKeyApi FApi;
};

// The add/edit dialog: the field chosen by its display name, the keyword, the reason.
class TPhysicalAddEditKeyController {
public:
    static inline const QString DefaultReason = QStringLiteral("缺货中");

    TPhysicalAddEditKeyController(TPhysicalKeyApi &api, IPipelinePrompts &prompts);

    // Add mode (empty) or edit mode on a rule.
    void StartAdd();
    void StartEdit(const TPhysicalKeyRule &rule);
    bool Editing() const { return FEditId != 0; }
    // The drop-downs: the display names, and the reasons of the rules (the default reason first when the
    // table has none of it).
    static QStringList FieldChoices();
    QStringList ReasonChoices();
    // The colour hint shows only for the flag column.
    static bool FlagHintVisible(const QString &fieldDisplay);

    QString FieldDisplay;
    QString Keyword;
    QString Reason;

    // "确 定": the texts checked in order; the rule added or overwritten ("操作成功") — true closes the dialog.
    // In edit mode the rule itself does not count as a duplicate, so that its reason alone can change.
    bool Ok();

private:
    TPhysicalKeyApi &FApi;
    IPipelinePrompts &FPrompts;
    qint64 FEditId = 0;
};

// The batch entry: one field, one reason, one keyword per line, inserted without the duplicate test.
class TPhysicalKeyBatchEditController {
public:
    TPhysicalKeyBatchEditController(TPhysicalKeyApi &api, IPipelinePrompts &prompts);

    QString FieldDisplay;
    QString Reason;
    QString Keywords;  // one per line

    // "确定(&O)": true when the rules were inserted (the dialog closes with OK).
    bool Ok();

private:
    TPhysicalKeyApi &FApi;
    IPipelinePrompts &FPrompts;
};
