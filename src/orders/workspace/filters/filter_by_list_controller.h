// filter_by_list_controller.h — "字段列表筛选订单" without a screen: the field, the scanned or typed values
// with the number of orders each matches, the import of a text file of values, and the run that lists the
// matching orders of the current tab in its grid and ticks them for the user. TfrmFilterByList is the thin
// window over it.
#pragma once

#include "data/trades/list_filter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IMainPrompts;
class TTradeApi;

class TFilterByListController {
public:
    static inline const QString Caption = QStringLiteral("字段列表筛选订单");
    static inline const QString Separator = QStringLiteral("-----");

    TFilterByListController(TTradeApi &api, IMainPrompts &prompts);

    // FormShow: the field, the input and the list emptied.
    void FormShow();
    QString Field;
    QString Input;
    // The memo's lines ("1-----YT123-----1单"); the user may edit them by hand.
    QStringList Lines;

    // Enter in the input: needs a field and a value; adds it and empties the input. False when refused.
    bool Enter();
    // AddListEntry: the value (its commas taken out, after the notice) with the count of orders it matches.
    bool AddListEntry(const QString &value);
    // "导入文本": every non-empty line of the file, trimmed, replaces the list; false (with its message)
    // when no field is chosen or the file cannot be read.
    bool ImportFile(const QString &fileName);
    // "开 始 筛 选 订 单": false when refused (its message shown); true once the orders are listed and
    // ticked, with the summary shown (the window then closes).
    bool Start();

    // The values of the list as the run takes them: the text between the first and the second "-----" of
    // a line that has them, else the whole line; empty lines left out.
    QStringList Values() const;
    const TListFilterStatement &Statement() const { return FStatement; }
    int Listed() const { return FListed; }

    // The main window's current tab (its base statement).
    std::function<std::optional<TMainTabEnum>()> ActiveTab;
    // Shows the statement in the current tab's grid; the rows it lists.
    std::function<int(const TListFilterStatement &statement)> ShowStatement;
    // The marketplace's search key of a name or mobile (empty when none); unset: the Pinduoduo shops'.
    std::function<QString(const QString &field, const QString &value)> SearchKey;
    std::function<void()> ProcessMessages;
    std::function<void()> Changed;

private:
    QStringList ValueList(const QString &value) const;

    TTradeApi &FApi;
    IMainPrompts &FPrompts;
    TListFilterStatement FStatement;
    int FListed = 0;
};
