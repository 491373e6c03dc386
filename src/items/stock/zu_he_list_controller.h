// zu_he_list_controller.h — the bundle list "组合出库列表" without its widgets: the components of the SKU open
// in the SKU dialog (each an outer id, a SKU outer id and how many pieces one bundle holds), found through
// the stock windows' keyword suggestions, added with their checks and written back as the JSON array the
// SKU keeps in top_zuhe_list (an empty list as an empty text). TfrmZuHeList shows it; tests drive it.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"

#include <QString>
#include <QStringList>

class IItemPrompts;
class TfrmClientDm;

class TZuHeListController {
public:
    static inline const QString Caption = QStringLiteral("组合出库列表");
    // " ---------- ": a blank, ten hyphens and a blank.
    static inline const QString Separator = QStringLiteral(" ---------- ");

    TZuHeListController(TfrmClientDm &dm, IItemPrompts &prompts);

    // Showing: the boxes emptied, the lines read from the dialog's combination text (nothing from a text
    // that is no JSON array) for the bundle SKU of those outer ids.
    void Start(const QString &zuHeList, const QString &bundleOuterIid, const QString &bundleOuterSid);
    const QStringList &Lines() const { return FLines; }
    static QString LineOf(const QString &outerIid, const QString &outerSid, const QString &num);

    // The boxes.
    QString OuterIid, OuterSid, Num;

    // The suggestions of the outer id box; their count.
    TGridModel &Suggestions() { return FSuggestions; }
    int Search(const QString &keyword);
    // The suggestion row taken: the boxes get its outer ids and the quantity "1"; false when it has none.
    bool Take(int row);

    // "增加": true when the line was appended (the boxes emptied).
    bool Add();
    // "删除": the line at index (nothing without one).
    void Remove(int index);
    // "确定保存": the text for the SKU dialog's combination box.
    QString Save() const;

private:
    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    QStringList FLines;
    QString FBundleIid, FBundleSid;
    TGridQuery FQuery;
    TGridModel FSuggestions;
};
