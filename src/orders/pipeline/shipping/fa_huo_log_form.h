// fa_huo_log_form.h — "发货上传快递单号中心" (TfrmFaHuoLog): the progress, the success and failure logs, the
// stop and close buttons and the auto-close box over a TFaHuoCentre, which holds the run. A caller gives
// it a statement with SetSqlCode; the run starts on the next turn of the event loop (Timer1), so that a
// caller that then shows it modally gets the run while it is open.
#pragma once

#include "orders/pipeline/shipping/fa_huo_centre.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TfrmFaHuoLog : public QDialog, public IFaHuoLogView {
    Q_OBJECT
public:
    explicit TfrmFaHuoLog(QWidget *parent = nullptr, TDbConnection *connection = nullptr, TIniFile *ini = nullptr);
    // Over a centre of the caller's (a shipping page's); it outlives the window.
    TfrmFaHuoLog(TFaHuoCentre &centre, QWidget *parent);
    ~TfrmFaHuoLog() override;

    TFaHuoCentre &Centre() { return *FCentre; }
    // Shows the window and runs the centre's statement at once; the window stays until it is closed
    // (it closes itself after a run without failures when its box is checked).
    void ShowAndRun(bool modal);
    void SetSqlCode(const QString &sql, const TDbParams &params = {}, std::function<void()> afterOpen = {});
    // The run at once (the batch page's embedded centre).
    void Timer1Timer();
    bool GetIsAllSuccess() const { return FCentre->GetIsAllSuccess(); }
    // "导出错误日志": saves the failure memo to the chosen name (".txt" appended); a message either way.
    void ExportFalseLog(const QString &fileName);

    // IFaHuoLogView
    void LogsChanged() override;
    void SetProgress(int position, int maximum) override;
    void Inform(const QString &text) override;
    void ProcessMessages() override;
    void SetCloseEnabled(bool enabled) override;
    void SetLoading(bool loading) override;
    void CloseWindow() override;

    QPlainTextEdit *TrueLogMemo() const { return TrueLog_mmo; }
    QPlainTextEdit *FalseLogMemo() const { return FalseLog_mmo; }
    QStringList Messages() const { return FMessages; }

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void Build();

    std::unique_ptr<TFaHuoCentre> FOwnCentre;
    TFaHuoCentre *FCentre;
    int FCloseHandler = 0;
    QStringList FMessages;
    QProgressBar *ProgressBar1 = nullptr;
    QPlainTextEdit *TrueLog_mmo = nullptr;
    QPlainTextEdit *FalseLog_mmo = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *pnlLoading = nullptr;
    QCheckBox *CompleteAutoCloseEnabled_chk = nullptr;
    QPushButton *sbClose = nullptr;
    QPushButton *SpeedButton2 = nullptr;
    QTimer *Timer1 = nullptr;
};
