// upload_item_and_sku_form.h — the stock upload window "多店铺上传库存至淘宝" (TfrmUploadItemAndSku): a thin
// view over TUploadItemAndSkuController with the shop grid (its percentages drawn as bars), the zero-stock
// option, the start and stop buttons, the counters and the log. The upload runs off the window's thread.
#pragma once

#include "items/item_prompts.h"
#include "items/shop_goods/upload_item_and_sku_controller.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TfrmClientDm;

class TfrmUploadItemAndSku : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUploadItemAndSku(TfrmClientDm &dm, QWidget *parent = nullptr);
    ~TfrmUploadItemAndSku() override;
    TUploadItemAndSkuController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void LoadShops(qint64 keepShopId = 0);
    qint64 CurrentShopId() const;
    void AskPercent();
    void Start();

    TfrmClientDm &FDm;
    TItemFormPrompts FPrompts;
    TUploadItemAndSkuController FController;
    std::shared_ptr<std::atomic<bool>> FStop;
    bool FRunning = false;
    QStandardItemModel *FShops = nullptr;
    QTableView *FGrid = nullptr;
    QCheckBox *FForceZero = nullptr;
    QPushButton *FStart = nullptr;
    QPushButton *FStopButton = nullptr;
    QProgressBar *FProgress = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QLabel *FTrueNum = nullptr;
    QLabel *FFalseNum = nullptr;
};
