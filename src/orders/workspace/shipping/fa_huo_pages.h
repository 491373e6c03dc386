// fa_huo_pages.h — the to-ship tab "已打印未发货" of the main window: the three shipping modes (batch,
// scan, verify) with their controllers and their views (TfrmFaHuoPiLiang, TfrmFaHuoSaoMiao,
// TfrmFaHuoJiaoYan), one shared shipping centre window for scan and verify, the batch page's own; the
// tab's show routine reloads the mode shown. TFaHuoPages::Of gives a running main window's pages (the
// program's tests drive them there).
#pragma once

#include "orders/pipeline/shipping/fa_huo_centre.h"
#include "orders/pipeline/shipping/fa_huo_jiao_yan_controller.h"
#include "orders/pipeline/shipping/fa_huo_log_form.h"
#include "orders/pipeline/shipping/fa_huo_pi_liang_controller.h"
#include "orders/pipeline/shipping/fa_huo_sao_miao_controller.h"

#include <QObject>
#include <QPointer>

#include <memory>

class TDBGrid;
class TfrmFaHuoJiaoYan;
class TfrmFaHuoPiLiang;
class TfrmFaHuoSaoMiao;
class TMainController;
class TMyTableXuanZhongApi;
class TOrderRowRules;
class QWidget;

class TFaHuoPages : public QObject {
    Q_OBJECT
public:
    TFaHuoPages(TMainController &main, QObject *parent);
    ~TFaHuoPages() override;
    static TFaHuoPages *Of(const TMainController &main);

    TFaHuoPiLiangController &Batch() { return *FBatch; }
    TFaHuoSaoMiaoController &Scan() { return *FScan; }
    TFaHuoJiaoYanController &Verify() { return *FVerify; }
    // The centre the scan and verify pages share.
    TFaHuoCentre &SharedCentre() { return *FShared; }
    // The ticks of the batch grid, for the user who signed in.
    TMyTableXuanZhongApi &TickApi() { return *FTickApi; }
    // The centres' windows (made on first use; null without a screen).
    TfrmFaHuoLog *BatchLog() const { return FBatchLog; }
    TfrmFaHuoLog *SharedLog() const { return FSharedLog; }
    // What the pages said and played, last first, for the status line and the tests.
    QStringList Messages;
    QStringList Sounds;

    // The tab's show routine for the mode shown.
    void Show(unsigned actions);
    // Builds the widgets into the main window's to-ship page.
    void BuildViews(QWidget *page);
    // The order and line grids of the to-ship tab over the data module's shared datasets.
    TDBGrid *OrderGrid(QWidget *parent, const QString &name);
    static TDBGrid *LineGrid(QWidget *parent, const QString &name);

private:
    TFaHuoPageServices Services(bool batch);
    // The views show what their controllers hold after a refresh.
    void ShowViews();

    TMainController &FMain;
    std::unique_ptr<TFaHuoCentre> FShared;
    std::unique_ptr<TFaHuoPiLiangController> FBatch;
    std::unique_ptr<TFaHuoSaoMiaoController> FScan;
    std::unique_ptr<TFaHuoJiaoYanController> FVerify;
    // The batch grid's ticks act for the user who signed in.
    std::unique_ptr<TMyTableXuanZhongApi> FTickApi;
    // How the order grids colour their rows, as the main grids do.
    std::unique_ptr<TOrderRowRules> FRules;
    QPointer<TfrmFaHuoLog> FBatchLog;
    QPointer<TfrmFaHuoLog> FSharedLog;
    QPointer<QWidget> FPage;
    QPointer<TfrmFaHuoPiLiang> FBatchView;
    QPointer<TfrmFaHuoSaoMiao> FScanView;
    QPointer<TfrmFaHuoJiaoYan> FVerifyView;
};
