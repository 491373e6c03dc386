// guoguo_send_panel.h — the parcel-pickup side panel of the main window (pnlCainiaoGuoGuoSend, "使用菜鸟裹裹
// 发货") over TGuoGuoCommands: the shop chooser, the embedded page with its script bridge (only the
// "CaiNiaoGuoGuo." signals), the send bar and the record menu; and the cancel dialog "取消裹裹订单". The
// page's links open in the browser.
#pragma once

#include "orders/workspace/pickup/guoguo_commands.h"

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;
class TWebView;

class TGuoGuoSendPanel : public QWidget {
    Q_OBJECT
public:
    TGuoGuoSendPanel(TGuoGuoCommands &commands, QWidget *parent = nullptr);

    TWebView *Preview() const { return wbGuoGuoPreview; }
    QComboBox *Shops() const { return cbxGuoGuoShops; }
    QPushButton *SendButton() const { return pbGuoGuoSend; }
    QMenu *RecordMenu() const { return pmGuoGuo; }
    // Reads the boxes of the page and sends (the send button).
    void Send();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();
    void ShowPage(const QString &html);
    void PlaceSuperScript();

    TGuoGuoCommands &FCommands;
    QComboBox *cbxGuoGuoShops = nullptr;
    TWebView *wbGuoGuoPreview = nullptr;
    QTextBrowser *FPlainPage = nullptr;  // where the web engine cannot run: the page without its script
    QVBoxLayout *FPageSlot = nullptr;
    QWidget *pnlSendBar = nullptr;
    QPushButton *pbGuoGuoMoreActions = nullptr;
    QPushButton *pbGuoGuoSend = nullptr;
    QToolButton *pbGuoguoSendSuperScript = nullptr;
    QToolButton *pbGuoduo = nullptr;
    QMenu *pmGuoGuo = nullptr;
    bool FRefilling = false;
};

// "取消裹裹订单": the order id, "复制订单号" (the list of local pickups), the service's reasons in two
// columns, "确定(&O)" and "取消(&C)".
class TfrmGuoGuoCancel : public QDialog {
    Q_OBJECT
public:
    TfrmGuoGuoCancel(TGuoGuoCommands &commands, const QString &orderId, std::vector<TStringPair> reasons,
                     QWidget *parent = nullptr);
    QLineEdit *OrderId() const { return FOrderId; }
    // The chosen reason's index, -1 when none.
    int Reason() const;

private:
    TGuoGuoCommands &FCommands;
    std::vector<TStringPair> FReasons;
    QLineEdit *FOrderId = nullptr;
    QButtonGroup *FReasonGroup = nullptr;
};
