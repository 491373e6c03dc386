// fast_edit_outer_id_form.h — the outer-id quick editor window "商家编码快速编辑器" (TfrmFastEditOuterId):
// the Taobao shop, the search for items without outer ids (off the window's thread, with its loading panel,
// log and stop), the tree of the items found, and the embedded browser with the marketplace's login, on-sale
// and edit pages.
#pragma once

#include "items/item_prompts.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QComboBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TWebView;

class TfrmFastEditOuterId : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFastEditOuterId(QWidget *parent = nullptr);
    ~TfrmFastEditOuterId() override;

private:
    void FillShops();
    void Find();
    void Open(QTreeWidgetItem *node);

    TItemFormPrompts FPrompts;
    std::shared_ptr<std::atomic<bool>> FStop;
    QComboBox *FShops = nullptr;
    QPushButton *FFind = nullptr;
    QTreeWidget *FTree = nullptr;
    QFrame *FLoading = nullptr;
    QPlainTextEdit *FLoadingLog = nullptr;
    TWebView *FBrowser = nullptr;
};
