// field_edit_controllers.h — the two batch text tools of the user's selected orders without a screen:
// the field editor "批量增加、修改、替换字符" (append, set or replace inside one column of the orders or
// their lines, the seller memo and flag then pushed to the marketplaces) and the word remover
// "删除指定列指定字符" (a list of words taken out of the title, the SKU text or the buyer message, the
// last list kept per column in setup.ini). The windows (field_edit_forms.h) show them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;

class TAddEditReplaceFieldValueController {
public:
    static inline const QString Caption = QStringLiteral("批量增加、修改、替换字符");
    enum class TOperation { None, Add, Edit, Replace };
    // The field list's entries (TDoTypeEnum) with their table and column.
    struct TField {
        QString Name, Table, Column;
        bool CanAdd, CanReplace;
    };
    static const QList<TField> &Fields();
    static QStringList FieldNames();
    // "0=灰色,1=红色,2=黄色,3=绿色,4=蓝色,5=紫色"
    static inline const QString FlagColours = QStringLiteral("0=灰色,1=红色,2=黄色,3=绿色,4=蓝色,5=紫色");

    explicit TAddEditReplaceFieldValueController(IMainPrompts &prompts) : FPrompts(prompts) {}

    // Showing the window and clicking an operation: the texts emptied, the old text and label set.
    void Show();
    void SetOperation(TOperation operation);
    TOperation Operation() const { return FOperation; }
    bool OldValueEnabled() const { return FOperation == TOperation::Replace; }
    QString NewValueLabel() const
    {
        return FOperation == TOperation::Add ? QStringLiteral("增加字符串") : QStringLiteral("修改为字符");
    }
    // "确 定": true when the window closes.
    bool Confirm(const QString &field, const QString &oldValue, const QString &newValue);

private:
    IMainPrompts &FPrompts;
    TOperation FOperation = TOperation::None;
};

class TClearDuoYuWordController {
public:
    static inline const QString Caption = QStringLiteral("删除指定列指定字符");
    static inline const QString Section = QStringLiteral("BatchClearTopTradeOrderSurplusWord");
    enum class TColumn { None, Title, SkuPropertiesName, BuyerMessage };

    // iniFile: setup.ini of the program unless given.
    explicit TClearDuoYuWordController(IMainPrompts &prompts, QString iniFile = QString());

    // Clicking a column: its saved word list.
    QString Choose(TColumn column);
    TColumn Column() const { return FColumn; }
    // "开始清除" with the memo's text; progress(done, total) after each word (the window lets its events
    // run there). True when the window closes.
    bool Start(const QString &words, const std::function<void(int done, int total)> &progress = {});

private:
    static QString KeyOf(TColumn column);
    IMainPrompts &FPrompts;
    QString FIniFile;
    TColumn FColumn = TColumn::None;
};
