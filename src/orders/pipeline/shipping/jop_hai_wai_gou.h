// jop_hai_wai_gou.h — "京东平台【特殊-海外购】订单发货": JD overseas-purchase orders need an out-of-storage
// notice and a delivery notice instead of the ordinary send. TJopHaiWaiGouController walks the orders
// the user holds selected, one result line each; TfrmJopHaiWaiGou is the thin window over it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TDbConnection;

class TJopHaiWaiGouController {
public:
    static inline const QString Caption = QStringLiteral("京东平台【特殊-海外购】订单发货");
    // JD's courier id of one of the program's courier codes: the first entry of a code wins; empty for a
    // code that is not in the table.
    static QString CourierId(const QString &companyCode);
    // The table as name=value entries (43 of them).
    static QStringList CourierTable();

    explicit TJopHaiWaiGouController(TDbConnection *connection = nullptr) : FConnection(connection) {}

    // The run over the rows the user holds; processEvents runs after each order.
    void Run(const QString &userId, const std::function<void()> &processEvents = {});
    const QStringList &Lines() const { return FLines; }
    int Progress() const { return FProgress; }
    int ProgressMax() const { return FProgressMax; }

private:
    TDbConnection *FConnection;
    QStringList FLines;
    int FProgress = 0;
    int FProgressMax = 0;
};

class TfrmJopHaiWaiGou : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJopHaiWaiGou(QWidget *parent = nullptr, TDbConnection *connection = nullptr);
    TJopHaiWaiGouController &Controller() { return FController; }
    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowState();

    TJopHaiWaiGouController FController;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
};
