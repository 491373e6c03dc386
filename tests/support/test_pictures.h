// test_pictures.h — small pictures for the tests that serve images (adverts, banners, icons).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// A PNG of one colour.
inline QByteArray FilledPng(const QColor &colour, const QSize &size = QSize(40, 10))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
