// order_log_forms.h — the windows of the small order and log views over their controllers
// (order_log_views.h): "日志查看", "订单自动下载日志", "订单列表", "最近7天通知" and "单笔订单查询".
#pragma once

#include "orders/workspace/views/order_log_views.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;
class TDBGrid;
class TDbConnection;

class TfrmLogViewer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogViewer(TDbConnection &connection, QWidget *parent = nullptr);
    TLogViewerController &Controller() { return FController; }

private:
    void ApplyFilter();

    // Members are destroyed before the QDialog base deletes its child widgets, so this controller
    // and its model are already gone when a grid parented to the dialog is destroyed.
    TLogViewerController FController;
    QComboBox *cbxCategory = nullptr;
    QLineEdit *edtKeyword = nullptr;
    TDBGrid *dgLog = nullptr;
};

class TfrmPushLogView : public QDialog {
    Q_OBJECT
public:
    // "Orders.Push.View" keeps one instance in a QPointer and shows it again when hidden, so one
    // controller can serve many shows.
    explicit TfrmPushLogView(TDbConnection &connection, QWidget *parent = nullptr);
    ~TfrmPushLogView() override;
    TPushLogController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TPushLogController FController;
    QTreeWidget *tvStates = nullptr;
    TDBGrid *dgeLogs = nullptr;
    QMenu *pmLogs = nullptr;
};

class TfrmTradeView : public QDialog {
    Q_OBJECT
public:
    TfrmTradeView(TDbConnection &connection, const TTradeViewRequest &request, QWidget *parent = nullptr);
    // Orders listed (0: the window is not worth showing).
    int Rows() const;

private:
    void ReadLines();

    // Held by reference, so the connection must outlive the window.
    TDbConnection &FConnection;
    TGridQuery FTrades;
    // Declared after FTrades, so it is constructed later and destroyed earlier than that query;
    // FLineModel stands in the same order to FLines.
    TGridModel FTradeModel;
    TGridQuery FLines;
    TGridModel FLineModel;
    TDBGrid *WeiTradeShowDbg = nullptr;
    TDBGrid *WeiOrderShowDbg = nullptr;
};

class TfrmNotifyHistory : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNotifyHistory(QWidget *parent = nullptr);
    // The reference points into the dialog and is valid only while the dialog lives.
    const std::vector<TNotifyRoot> &Data() const { return FData; }

private:
    std::vector<TNotifyRoot> FData;
    QTreeWidget *vstHistory = nullptr;
    QTextBrowser *wbContent = nullptr;
};

class TfrmSingleOrderQuery : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSingleOrderQuery(QWidget *parent = nullptr);

private:
    void Query();

    // Each entry pairs a shop's name with the pointer that TSingleOrderQueryController::Query
    // takes.
    std::vector<TSingleOrderQueryController::TShopEntry> FShops;
    QComboBox *cbxShops = nullptr;
    QLineEdit *edtOrderId = nullptr;
    QPushButton *pbQuery = nullptr;
    QPlainTextEdit *mmLog = nullptr;
};
