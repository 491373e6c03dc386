// zu_he_list_form.h — the bundle list window "组合出库列表": a thin view over TZuHeListController with its
// three boxes, the component list and the keyword suggestions under the outer id box.
#pragma once

#include "items/item_prompts.h"
#include "items/stock/zu_he_list_controller.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class TSuggestionPopup;

class TfrmZuHeList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZuHeList(TfrmClientDm &dm, QWidget *parent = nullptr);
    TZuHeListController &Controller() { return FController; }
    // Shows the list of the combination text modally; the edited text when saved, else nothing.
    std::optional<QString> Run(const QString &zuHeList, const QString &outerIid, const QString &outerSid);

private:
    void ShowLines();
    void ShowBoxes();

    TItemFormPrompts FPrompts;
    TZuHeListController FController;
    QLineEdit *FOuterIid = nullptr;
    QLineEdit *FOuterSid = nullptr;
    QLineEdit *FNum = nullptr;
    QListWidget *FList = nullptr;
    TSuggestionPopup *FSuggestions = nullptr;
    std::optional<QString> FSaved;
};
