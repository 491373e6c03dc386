// goods_picture.h — the main window's picture of the current order line (imgGoodsItem): what the data
// module's grid events fetch through the download cache once scrolling the lines pauses, a plain "no
// picture" image for a line without one, nothing while the lines are closed.
#pragma once

#include "orders/workspace/views/order_image_viewer.h"

#include <QObject>

class TGridEvents;

class TGoodsPicture : public QObject, public IGoodsPicture {
    Q_OBJECT
public:
    explicit TGoodsPicture(TGridEvents &events, QObject *parent = nullptr);

    void Load() override;
    QImage Picture() const override { return FPicture; }
    bool Pending() const override;

    static QImage NoPicture();

signals:
    void Changed();

private:
    void Show(const QImage &picture);

    TGridEvents &FEvents;
    QImage FPicture;
};
