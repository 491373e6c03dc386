// cai_ji_item_form.h — the collection window "采集店铺商品" (TfrmCaiJiItem): a thin view over
// TCaiJiItemController with the shop choice (every shop, one marketplace's or one shop), the keyword, the
// three options, the log and the progress frame with its cancel button. The run goes off the window's
// thread.
#pragma once

#include "items/item_prompts.h"
#include "items/shop_goods/cai_ji_item_controller.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TfrmClientDm;

class TfrmCaiJiItem : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCaiJiItem(TfrmClientDm &dm, QWidget *parent = nullptr);
    ~TfrmCaiJiItem() override;
    TCaiJiItemController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillShops();
    void Start();

    TfrmClientDm &FDm;
    TItemFormPrompts FPrompts;
    TCaiJiItemController FController;
    std::shared_ptr<std::atomic<bool>> FCancel;
    QComboBox *FShops = nullptr;
    QLineEdit *FKeyword = nullptr;
    QPushButton *FStart = nullptr;
    QCheckBox *FRealNum = nullptr;
    QCheckBox *FItemImg = nullptr;
    QCheckBox *FSkuImg = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QFrame *FProgressFrame = nullptr;
    QLabel *FProgressTitle = nullptr;
    QLabel *FProgressHint = nullptr;
    QProgressBar *FProgress = nullptr;
};
