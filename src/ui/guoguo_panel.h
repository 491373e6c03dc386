// guoguo_panel.h — the parcel-pickup panel (菜鸟裹裹): the pickup settings, the contract check, the price
// preview and booking of the selected orders, and cancel, reprint and status of a pickup order. Every call
// to the pickup service runs on a worker behind a progress view, since the service may wait up to 15 s per
// retry; results come back on the user-interface thread. The row actions of the pickup lists ("取消订单",
// "补打面单", "订单进度") reach the controller through their signals. TfrmGuoGuoPanel only shows it.
#pragma once

#include "platform/pickup/guoguo_service.h"
#include "platform/session/progress_view.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TGuoGuoPanelController : public QObject {
    Q_OBJECT
public:
    // host: the window the progress view sits on (nullptr: a small window of its own).
    explicit TGuoGuoPanelController(IGuoGuoServicePtr service, QWidget *host = nullptr, QObject *parent = nullptr);
    ~TGuoGuoPanelController() override;

    const IGuoGuoServicePtr &Service() const { return FService; }
    IGuoGuoServiceSettingsPtr Settings() const { return FService->GetSettings(); }
    bool Busy() const { return FBusy; }

    // Each starts the call on a worker and returns false while another one runs.
    bool Precheck();
    bool Preview();
    bool Book();
    // Cancels with the first of the service's cancel reasons when no reason code is given.
    bool Cancel(const QString &orderId, const QString &reasonCode = QString());
    bool QueryStatus(const QString &orderId);
    bool Reprint(const QString &orderId);

    // What the last call found, for the panel's status line and memo.
    const QString &StatusText() const { return FStatus; }
    const QString &ErrorText() const { return FError; }
    const IGuoguoPrecheckResultPtr &PrecheckResult() const { return FPrecheck; }
    const IGuoguoOrderPreviewPtr &PreviewResult() const { return FPreview; }
    const std::vector<IOrderItemPtr> &BookedOrders() const { return FBooked; }
    const std::vector<TGuoguoCancelResult> &CancelResults() const { return FCancelled; }
    const IGuoGuoOrderStatusPtr &OrderStatus() const { return FOrderStatus; }
    const std::vector<IOrderItemPtr> &ReprintedOrders() const { return FReprinted; }

    static QString Caption() { return QStringLiteral("菜鸟裹裹"); }

    // The last call failed and the shop lacks the seller's contact data the pickup sends: the panel points
    // to the shop editor.
    bool SellerContactMissing() const;
    // Opens the shop editor on the pickup's shop ("Shop.Edit").
    void EditShop();

signals:
    // After every call, successful or not.
    void Finished();

private:
    // work runs on a worker and returns the status text; done runs on the user-interface thread.
    bool Run(const QString &hint, std::function<QString()> work);

    IGuoGuoServicePtr FService;
    QWidget *FHost = nullptr;
    IProgressViewPtr FProgress;
    bool FBusy = false;
    QString FStatus;
    QString FError;
    IGuoguoPrecheckResultPtr FPrecheck;
    IGuoguoOrderPreviewPtr FPreview;
    std::vector<IOrderItemPtr> FBooked;
    std::vector<TGuoguoCancelResult> FCancelled;
    IGuoGuoOrderStatusPtr FOrderStatus;
    std::vector<IOrderItemPtr> FReprinted;
};

class TfrmGuoGuoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGuoGuoPanel(IGuoGuoServicePtr service, QWidget *parent = nullptr);
    ~TfrmGuoGuoPanel() override;

    TGuoGuoPanelController &Controller() { return *FController; }

private:
    void ApplySettings();
    void Refresh();
    // Opens one of the pickup lists in the generic page view.
    void OpenList(const IPageViewAdapterPtr &adapter, const QString &title);

    std::unique_ptr<TGuoGuoPanelController> FController;
    QDoubleSpinBox *FWeight = nullptr;
    QLineEdit *FSender = nullptr;
    QComboBox *FPrintType = nullptr;
    QCheckBox *FEnabled = nullptr;
    QLabel *FStatus = nullptr;
    QLabel *FEditShop = nullptr;
    QPlainTextEdit *FMemo = nullptr;
};
