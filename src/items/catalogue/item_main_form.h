// item_main_form.h — the item window "网店进销存": a thin view over TItemMainController — the toolbar of the
// stock windows, the four filter trees in collapsible panels, the item grid with the SKU grid of its current
// item, the item's and the SKU's pictures, and the pop-up menus.
#pragma once

#include "items/catalogue/item_main_controller.h"
#include "items/item_prompts.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class TDBGrid;
class TItemDisplayProxy;

class TfrmItemMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmItemMain(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemMainController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct TPanel {
        QToolButton *Header = nullptr;
        QTreeWidget *Tree = nullptr;
    };
    QWidget *BuildToolbar();
    QWidget *BuildPanels();
    QWidget *BuildPictures();
    void BuildMenus();
    void ShowTrees();
    void LayoutPanels();
    void ShowPictures();
    void LoadPicture(QLabel *label, const QString &file, const QString &errorText);
    QList<int> HighlightedRows() const;

    TItemFormPrompts FPrompts;
    TItemMainController FController;
    TDBGrid *FItems = nullptr;
    TDBGrid *FSkus = nullptr;
    TItemDisplayProxy *FItemDisplay = nullptr;
    QLineEdit *FKeyword = nullptr;
    QTabWidget *FPictureTabs = nullptr;
    QLabel *FItemPicture = nullptr;
    QLabel *FSkuPicture = nullptr;
    QWidget *FPanelGroup = nullptr;
    QList<TPanel> FPanels;
    QMenu *FItemMenu = nullptr;
    QMenu *FSkuMenu = nullptr;
};
