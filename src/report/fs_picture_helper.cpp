/*
 * Loads report pictures and draws text watermarks, at a fixed 96 dots per inch for the images it
 * creates. A file that cannot be read yields a grey notice on white, so callers of SmartLoadFile
 * get a picture either way. CreateWatermark instead returns a null image for an empty text.
 */
#include "report/fs_picture_helper.h"

#include "report/report_fonts.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace {

// Bitmaps are measured as the system's screen measures them: 96 dots per inch.
constexpr int ScreenDotsPerMeter = 3780;

// A side of 0 would give a null image that cannot be painted on, so sides are at least 1. The
// resolution is 96 / 0.0254 = 3779.5, rounded to 3780 dots per metre.
QImage ScreenImage(int width, int height, QImage::Format format)
{
    QImage image(std::max(width, 1), std::max(height, 1), format);
    image.setDotsPerMeterX(ScreenDotsPerMeter);
    image.setDotsPerMeterY(ScreenDotsPerMeter);
    return image;
}

} // namespace

QImage TfsPictureHelper::Placeholder()
{
    QImage image = ScreenImage(256, 256, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(ReportFont(QStringLiteral("黑体"), 14));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("图片加载失败"));
    return image;
}

QImage TfsPictureHelper::SmartLoadFile(const QString &fileName)
{
    if (!fileName.isEmpty()) {
        QImageReader reader(fileName);
        // The content decides the format, so a picture with the wrong extension still loads; the
        // transform setting applies the orientation stored in the file.
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return Placeholder();
}

QImage TfsPictureHelper::CreateWatermark(const QString &text, const QString &fontName, int fontSize, int alpha, bool bold)
{
    if (text.isEmpty())
        return QImage();
    const QFont font = ReportFont(fontName, fontSize, bold);
    // The font is measured against an image of the same resolution as the one drawn on; otherwise
    // the size could miss the drawn text.
    QImage measure = ScreenImage(1, 1, QImage::Format_RGB888);
    const QFontMetrics metrics(font, &measure);
    const QSize size(metrics.horizontalAdvance(text), metrics.height());

    QImage ink = ScreenImage(size.width(), size.height(), QImage::Format_RGB888);
    ink.fill(Qt::white);
    {
        QPainter painter(&ink);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText takes the baseline here, so the ascent puts the top of the line at row 0.
        painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    alpha = std::clamp(alpha, 0, 255);
    QImage mark = ScreenImage(ink.width(), ink.height(), QImage::Format_ARGB32);
    for (int row = 0; row < ink.height(); ++row) {
        const uchar *from = ink.constScanLine(row);
        auto *to = reinterpret_cast<QRgb *>(mark.scanLine(row));
        for (int column = 0; column < ink.width(); ++column) {
            const uchar r = from[column * 3], g = from[column * 3 + 1], b = from[column * 3 + 2];
            const bool white = r == 0xFF && g == 0xFF && b == 0xFF;
            // Pure white is clear, and of the rest only pixels with an even row plus column are
            // kept, like one colour of a chessboard. With alpha 100, a black pixel at row 0,
            // column 0 gets 100 and its neighbour at column 1 gets 0.
            const int a = white || (row + column) % 2 ? 0 : alpha;
            to[column] = qRgba(r, g, b, a);
        }
    }
    return mark;
}
