// stock_staging_form.h — the two stock windows "商品入库" (TfrmInItem) and "商品出库" (TfrmOutItem): thin views
// over TStockStagingController with the mode box and input box, the line editor's boxes, the staging grid,
// the keyword suggestions, the item's picture and the batch's counters.
#pragma once

#include "items/item_prompts.h"
#include "items/stock/stock_staging_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;
class TDBGrid;
class TSuggestionPopup;

class TfrmStockStaging : public QDialog {
    Q_OBJECT
public:
    TfrmStockStaging(TStockDirection direction, TfrmClientDm &dm, QWidget *parent = nullptr);
    TStockStagingController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply(const TStockStagingController::TFocusMove &move);
    void ShowCounters();
    void ShowPicture();
    void ReadOptions();

    TItemFormPrompts FPrompts;
    TStockStagingController FController;
    QComboBox *FMode = nullptr;
    QLineEdit *FInput = nullptr;
    QCheckBox *FUseNum = nullptr;
    QCheckBox *FUsePrice = nullptr;
    QCheckBox *FUseMemo = nullptr;
    QLineEdit *FNum = nullptr;
    QLineEdit *FPrice = nullptr;
    QLineEdit *FMemo = nullptr;
    TDBGrid *FGrid = nullptr;
    TSuggestionPopup *FSuggestions = nullptr;
    QWidget *FPicturePanel = nullptr;
    QLabel *FPicture = nullptr;
    QLabel *FTrue = nullptr;
    QLabel *FFalse = nullptr;
    QProgressBar *FProgress = nullptr;
};

class TfrmInItem : public TfrmStockStaging {
    Q_OBJECT
public:
    explicit TfrmInItem(TfrmClientDm &dm, QWidget *parent = nullptr) : TfrmStockStaging(TStockDirection::In, dm, parent) {}
};

class TfrmOutItem : public TfrmStockStaging {
    Q_OBJECT
public:
    explicit TfrmOutItem(TfrmClientDm &dm, QWidget *parent = nullptr) : TfrmStockStaging(TStockDirection::Out, dm, parent) {}
};
