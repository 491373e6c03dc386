// item_batch_forms.h — the windows of the item menu's batch setters: "修改供应商" (TfrmMarkSupplyCompany),
// "修改仓库" (TfrmMarkTopItemHouse), "修改商品类目" (TfrmItemEditKind), and the code tools
// "一级编码做为商品简称" (TfrmOutIidIsShortTitle) and "一级、二级编码做为条形码" (TfrmOuterSidIsBarCode). Thin
// views over the controllers of item_batch_setters.
#pragma once

#include "items/catalogue/item_batch_setters.h"
#include "items/item_prompts.h"

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TItemComboBox;

// One window for both name setters; the kind given at construction picks the title, the object
// names, the label and the list, and is passed on to the controller.
class TfrmItemNameSetter : public QDialog {
    Q_OBJECT
public:
    TfrmItemNameSetter(TItemNameSetterController::TKind kind, QWidget *parent = nullptr);
    TItemNameSetterController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Must stay declared before FController: members are built in this order, and the controller
    // keeps a reference to it.
    TItemFormPrompts FPrompts;
    TItemNameSetterController FController;
    // Created with the dialog as parent, which deletes it.
    TItemComboBox *FName = nullptr;
};

// Adds only the kind, so that callers can create the window without knowing it.
class TfrmMarkSupplyCompany : public TfrmItemNameSetter {
    Q_OBJECT
public:
    explicit TfrmMarkSupplyCompany(QWidget *parent = nullptr) : TfrmItemNameSetter(TItemNameSetterController::TKind::Supplier, parent) {}
};

class TfrmMarkTopItemHouse : public TfrmItemNameSetter {
    Q_OBJECT
public:
    explicit TfrmMarkTopItemHouse(QWidget *parent = nullptr) : TfrmItemNameSetter(TItemNameSetterController::TKind::House, parent) {}
};

// Lets the user pick one node of a two-level tree; the node's depth decides whether one or two
// columns are set.
class TfrmItemEditKind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmItemEditKind(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The controller refers to this object, so it has to be built first and destroyed last.
    TItemFormPrompts FPrompts;
    TItemEditKindController FController;
    QTreeWidget *FTree = nullptr;
};

// Shared by both code tools. It has no OK button: the work starts with FStart, and the window
// stays open afterwards so that the log can be read.
class TfrmItemCodeTool : public QDialog {
    Q_OBJECT
public:
    TfrmItemCodeTool(TItemCodeToolController::TKind kind, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Comes before FController for the same reason as in the other windows.
    TItemFormPrompts FPrompts;
    TItemCodeToolController FController;
    QPlainTextEdit *FLog = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStart = nullptr;
};

class TfrmOutIidIsShortTitle : public TfrmItemCodeTool {
    Q_OBJECT
public:
    explicit TfrmOutIidIsShortTitle(QWidget *parent = nullptr) : TfrmItemCodeTool(TItemCodeToolController::TKind::ShortTitle, parent) {}
};

class TfrmOuterSidIsBarCode : public TfrmItemCodeTool {
    Q_OBJECT
public:
    explicit TfrmOuterSidIsBarCode(QWidget *parent = nullptr) : TfrmItemCodeTool(TItemCodeToolController::TKind::BarCode, parent) {}
};
