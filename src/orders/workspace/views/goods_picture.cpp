/*
 * Keeps the picture of the current order line up to date from three grid events: cleared, missing
 * and ready. Each ends in Show, which stores the image before it emits Changed, so a listener that
 * calls Picture() gets the new one.
 */
#include "orders/workspace/views/goods_picture.h"

#include "data/grids/grid_events.h"

#include <QPainter>

TGoodsPicture::TGoodsPicture(TGridEvents &events, QObject *parent) : QObject(parent), FEvents(events)
{
    connect(&FEvents, &TGridEvents::PictureCleared, this, [this] { Show(QImage()); });
    connect(&FEvents, &TGridEvents::PictureMissing, this, [this] { Show(NoPicture()); });
    // A file that can't be read gives a null image, the same state as after clearing.
    connect(&FEvents, &TGridEvents::PictureReady, this, [this](const QString &file) { Show(QImage(file)); });
}

void TGoodsPicture::Load()
{
    FEvents.LoadGoodsImage();
}

bool TGoodsPicture::Pending() const
{
    return FEvents.PictureDelayRunning();
}

QImage TGoodsPicture::NoPicture()
{
    QImage picture(160, 160, QImage::Format_RGB32);
    picture.fill(QColor(0xee, 0xee, 0xee));
    QPainter painter(&picture);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so the rectangle is
    // shrunk to 159 by 159 to keep the right and bottom edges inside.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("暂无图片"));
    return picture;
}

void TGoodsPicture::Show(const QImage &picture)
{
    FPicture = picture;
    emit Changed();
}
