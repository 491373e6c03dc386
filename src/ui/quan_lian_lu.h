// quan_lian_lu.h — the order full-link window ("订单全链路"): while the selected orders' warehouse step is
// pushed to the marketplace on a worker, a progress frame that cannot be cancelled says so; the memo then
// lists each order's stage and outcome, and the window closes by itself once the push has ended.
// TQuanLianLuController holds the run and its texts; TfrmQuanLianLu only shows them.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QPlainTextEdit;
class QWidget;
class TfmProgress;

struct TQuanLianLuStage {
    QString OrderId;
    QString Stage;       // the fulfilment step as the marketplace names it
    bool Done = false;   // the marketplace took it
    QString Message;     // its refusal, when it did not
};

class TQuanLianLuController : public QObject {
    Q_OBJECT
public:
    // The push itself (on a worker): one stage per order, in order.
    using TPush = std::function<std::vector<TQuanLianLuStage>()>;

    explicit TQuanLianLuController(QObject *parent = nullptr);
    ~TQuanLianLuController() override;

    static QString Caption() { return QStringLiteral("订单全链路"); }
    static QString Title() { return QStringLiteral("正在对接全链路状态"); }
    static QString Hint() { return QStringLiteral("正在推送订单状态到淘宝，请稍候……"); }

    // Starts the push on a worker; false while one still runs.
    bool Start(TPush push);
    bool Running() const { return FRunning; }
    const std::vector<TQuanLianLuStage> &Stages() const { return FStages; }
    // One line per order: "<order> <stage> 成功" or "<order> <stage> 失败：<why>"; the error of a push
    // that failed as a whole stands alone.
    QString MemoText() const;
    const QString &ErrorText() const { return FError; }

signals:
    void Finished();

private:
    std::vector<TQuanLianLuStage> FStages;
    QString FError;
    bool FRunning = false;
};

class TfrmQuanLianLu : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQuanLianLu(QWidget *parent = nullptr);
    ~TfrmQuanLianLu() override;

    TQuanLianLuController &Controller() { return FController; }
    // Shows the window modally while push runs; returns when it has ended (the window closes itself).
    int ShowModal(TQuanLianLuController::TPush push);

    QWidget *Panel4 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    TfmProgress *pgTrace = nullptr;

private:
    void Done();

    TQuanLianLuController FController;
    TQuanLianLuController::TPush FPush;
};
