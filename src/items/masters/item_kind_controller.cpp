/*
 * Keeps a two-level category tree, the selected node and two edit boxes, and turns four commands
 * into calls on the category and item data. The view sets Name and Xuhao, then calls a command
 * that works on them and on the selection. A command that passes its checks ends in Rebuild, which
 * clears boxes and selection and rereads the tree; one stopped by a check leaves all of them as
 * they were.
 */
#include "items/masters/item_kind_controller.h"

#include "data/items/item_api.h"
#include "data/items/item_kind_api.h"
#include "items/item_prompts.h"

TItemKindController::TItemKindController(IItemPrompts &prompts) : FPrompts(prompts) {}

void TItemKindController::Show()
{
    Rebuild();
}

void TItemKindController::Rebuild()
{
    Name.clear();
    Xuhao.clear();
    ClearSelection();
    TItemKindApi kinds;
    FTree.clear();
    for (const QString &kind : kinds.GetTopKindAry())
        FTree.append({kind, kinds.GetTopSubKindAryByTopKind(kind)});
}

void TItemKindController::SelectKind(const QString &kind)
{
    FSelected = true;
    FKind = kind;
    FSubKind.clear();
    Name = kind;
    Xuhao = TItemKindApi().GetTopXuhaoByTopKind(kind);
}

void TItemKindController::SelectSubKind(const QString &kind, const QString &subKind)
{
    FSelected = true;
    FKind = kind;
    FSubKind = subKind;
    Name = subKind;
    // The number belongs to the category: editing a sub-category ignores this box, and NewSubKind
    // stores the category's number.
    Xuhao.clear();
}

void TItemKindController::ClearSelection()
{
    FSelected = false;
    FKind.clear();
    FSubKind.clear();
}

void TItemKindController::NewKind()
{
    const QString name = Name.trimmed();
    if (name.isEmpty()) {
        FPrompts.Inform(Incomplete);
        return;
    }
    const QString number = Xuhao.trimmed().isEmpty() ? QStringLiteral("1") : Xuhao.trimmed();
    TItemKindApi kinds;
    // A name that already exists is not inserted again and brings no message; the rebuild just
    // clears the boxes.
    if (!kinds.CheckTopKindExist(name))
        kinds.Insert(name, QString(), number);
    Rebuild();
}

void TItemKindController::NewSubKind()
{
    const QString name = Name.trimmed();
    if (name.isEmpty()) {
        FPrompts.Inform(Incomplete);
        return;
    }
    // The selected node has to be a category. With a sub-category selected FSubKind is filled and
    // the command stops, so no third level can arise.
    if (!FSelected || !FSubKind.isEmpty() || FKind.isEmpty()) {
        FPrompts.Inform(ChooseKind);
        return;
    }
    TItemKindApi kinds;
    // With category A of number 5 selected and B typed, the call is Insert(A, B, 5).
    if (!kinds.CheckTopKindSubKindExist(FKind, name))
        kinds.Insert(FKind, name, kinds.GetTopXuhaoByTopKind(FKind));
    Rebuild();
}

void TItemKindController::Delete()
{
    if (!FSelected)
        return;
    TItemKindApi kinds;
    TItemApi items;
    // A category the items still use stays: deleting it would leave them a category nobody can choose.
    const bool used = FSubKind.isEmpty() ? items.CheckItemKindExistItem(FKind) : items.CheckItemKindAndSubKindExistItem(FKind, FSubKind);
    if (used) {
        FPrompts.Inform(KindInUse);
        return;
    }
    if (FSubKind.isEmpty())
        kinds.DeleteTopKind(FKind);
    else
        kinds.DeleteTopKindAndSubKind(FKind, FSubKind);
    Rebuild();
    FPrompts.Inform(ItemTexts::Done);
}

void TItemKindController::Edit()
{
    if (!FSelected)
        return;
    const QString name = Name.trimmed();
    if (name.isEmpty()) {
        FPrompts.Inform(Incomplete);
        return;
    }
    TItemKindApi kinds;
    TItemApi items;
    if (FSubKind.isEmpty()) {
        // An empty order box keeps the category's number.
        const QString number = Xuhao.trimmed().isEmpty() ? kinds.GetTopXuhaoByTopKind(FKind) : Xuhao.trimmed();
        // The number is still empty when the box is blank and the lookup gave nothing; 1 is used
        // then.
        kinds.EditTopKind(FKind, name, number.isEmpty() ? QStringLiteral("1") : number);
        // Items are matched by the old category name, so they are renamed along with it. This has
        // to happen before Rebuild, which clears FKind.
        items.EditItemKindBySelfOld(FKind, name);
    } else {
        kinds.EditTopSubKind(FKind, FSubKind, name);
        items.EditItemSubKindBySelfOld(FKind, FSubKind, name);
    }
    Rebuild();
    FPrompts.Inform(ItemTexts::Done);
}
