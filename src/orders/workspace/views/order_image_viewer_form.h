// order_image_viewer_form.h — the order picture viewer TfrmOrderImageViewer ("订单图片查看器"): full
// screen, borderless and black, one order line at a time with its receiver, item, quantity and place in
// the list, stepped through by keys or the arrows of its top bar.
#pragma once

#include "orders/workspace/views/order_image_viewer.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QScrollArea;
class TGoodsPicture;

class TfrmOrderImageViewer : public QDialog {
    Q_OBJECT
public:
    TfrmOrderImageViewer(TGridModel &trades, TGridModel &lines, TGoodsPicture &picture, QWidget *parent = nullptr);
    TOrderImageViewerController &Controller() { return FController; }

    // Reads the controller into the labels and tries to place the picture.
    void Synchronize();
    void PressKey(int key);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void TryPlacePicture();
    void CentreLoading();

    TOrderImageViewerController FController;
    QLabel *lblReceiver = nullptr;
    QLabel *lblItem = nullptr;
    QLabel *lblQuantity = nullptr;
    QScrollArea *sbPicture = nullptr;
    QWidget *FBox = nullptr;
    QLabel *imgPicture = nullptr;
    QLabel *lblLoading = nullptr;
    QLabel *lblPosition = nullptr;
    QLabel *lblOrderNo = nullptr;
    QTimer FIdle;
};
