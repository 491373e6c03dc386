// report_painter.cpp — how prepared pages look on paper, on screen and in PDF: one drawing for all.
#include "report/report_engine.h"
#include "report/report_fonts.h"

#include <QPainter>

namespace {

// Millimetres times dots per millimetre: at 96 dpi, about 3.78 dots to the millimetre, 10 mm
// becomes about 37.8. The result stays fractional; nothing is rounded here.
QRectF DeviceRect(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.left() * dotsPerMm, mm.top() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

QFont DeviceFont(const TReportFont &font, double dotsPerMm)
{
    // Sized in device pixels from points, so text is the same on every device whatever its logical dpi.
    QFont result = ReportFont(font.Family, font.Size, font.Bold, font.Italic);
    // A point is 1/72 inch, so 10 points at 96 dpi give 10 / 72 * 25.4 * 3.78 = 13.3, set as 13
    // pixels. The lower bound keeps a tiny size from rounding to 0, which Qt does not accept as a
    // pixel size.
    result.setPixelSize(std::max(1, qRound(font.Size / 72.0 * 25.4 * dotsPerMm)));
    return result;
}

// Module size comes from the zoom, not from the item's rectangle, which gives the top left corner
// and, for a one-row code, the bar height and the text area. The item must carry a barcode, as it
// is dereferenced at once.
void PaintBarcode(QPainter &painter, const TPreparedItem &item, double dotsPerMm)
{
    const TReportBarcode &barcode = *item.Barcode;
    const QRectF area = DeviceRect(item.Rect, dotsPerMm);
    const double module = item.Zoom * ReportModuleMm * dotsPerMm;
    painter.save();
    // Smoothing would put grey edges between dark and light modules, so it stays off until the
    // restore.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (barcode.IsTwoDimensional()) {
        for (int row = 0; row < barcode.Rows(); ++row) {
            for (int column = 0; column < barcode.Columns();) {
                if (!barcode.IsDark(row, column)) {
                    ++column;
                    continue;
                }
                // Neighbouring dark modules are drawn as one rectangle, since separate ones at
                // fractional positions could show gaps. With columns 3 to 5 dark, run stops at 6,
                // the width is 3 modules and the scan goes on at 6.
                int run = column;
                while (run < barcode.Columns() && barcode.IsDark(row, run))
                    ++run;
                painter.drawRect(QRectF(area.left() + column * module, area.top() + row * module,
                                        (run - column) * module, module));
                column = run;
            }
        }
    } else {
        double textHeight = 0;
        QFont font;
        if (item.ShowText) {
            font = DeviceFont(item.Font, dotsPerMm);
            textHeight = QFontMetricsF(font).height();
        }
        // The bars give up the text's height but keep at least half the area: 40 high with 13 of
        // text leaves 27, while 20 high with 13 of text leaves 10 and not 7.
        const double barHeight = std::max(area.height() - textHeight, area.height() * 0.5);
        for (int column = 0; column < barcode.Columns();) {
            if (!barcode.IsDark(0, column)) {
                ++column;
                continue;
            }
            int run = column;
            while (run < barcode.Columns() && barcode.IsDark(0, run))
                ++run;
            painter.drawRect(QRectF(area.left() + column * module, area.top(), (run - column) * module, barHeight));
            column = run;
        }
        if (item.ShowText) {
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // When the half-height rule leaves less room than the text needs, TextDontClip lets it
            // run below the area instead of being cut.
            painter.drawText(QRectF(area.left(), area.top() + barHeight, area.width(), area.height() - barHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, barcode.Text());
        }
    }
    painter.restore();
}

void PaintPicture(QPainter &painter, const TPreparedItem &item, double dotsPerMm)
{
    const QRectF area = DeviceRect(item.Rect, dotsPerMm);
    QRectF target = area;
    // Pictures measure 96 pixels to the inch at their natural size.
    const QSizeF natural(item.Image.width() / ReportPixelsPerMm * dotsPerMm, item.Image.height() / ReportPixelsPerMm * dotsPerMm);
    if (item.Stretch == QStringLiteral("none"))
        target = QRectF(area.topLeft(), natural);
    else if (item.Stretch != QStringLiteral("stretch")) {
        // Any value other than "none" and "stretch" fits the picture with its proportions kept: a
        // natural 200 by 100 in a 100 by 100 area becomes 100 by 50, placed at the top left.
        const QSizeF scaled = natural.scaled(area.size(), Qt::KeepAspectRatio);
        target = QRectF(area.topLeft(), scaled);
    }
    painter.save();
    // Needed for "none", where the natural size may exceed the area. Intersecting keeps a clip the
    // caller has already set.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, item.Image);
    painter.restore();
}

} // namespace

// Items are painted in list order, so a later one covers an earlier one. Each branch that changes
// pen, brush, font or clip restores the painter, so no setting leaks into the next item.
void PaintReportPage(QPainter &painter, const TPreparedPage &page, double dotsPerMm)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const TPreparedItem &item : page.Items) {
        switch (item.Kind) {
        case TReportObjectKind::Text: {
            const QRectF area = DeviceRect(item.Rect, dotsPerMm);
            if (item.Fill.isValid())
                painter.fillRect(area, item.Fill);
            if (!item.Text.isEmpty()) {
                painter.save();
                painter.setClipRect(area, Qt::IntersectClip);
                painter.setFont(DeviceFont(item.Font, dotsPerMm));
                painter.setPen(item.Font.Color);
                painter.drawText(area, item.Flags, item.Text);
                painter.restore();
            }
            if (item.Frame) {
                painter.save();
                // At 96 dpi 0.2 mm is only 0.76 pixel, so the width is raised to 1. The frame
                // comes after the text's clip is restored, or the outer half of its stroke would
                // be cut off.
                painter.setPen(QPen(Qt::black, std::max(1.0, 0.2 * dotsPerMm)));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(area);
                painter.restore();
            }
            break;
        }
        case TReportObjectKind::Barcode:
            PaintBarcode(painter, item, dotsPerMm);
            break;
        case TReportObjectKind::Picture:
            PaintPicture(painter, item, dotsPerMm);
            break;
        case TReportObjectKind::Line:
        case TReportObjectKind::Rect: {
            const QRectF area = DeviceRect(item.Rect, dotsPerMm);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(item.PenColor, std::max(1.0, item.PenWidth * dotsPerMm), Qt::SolidLine, Qt::FlatCap));
            // A line runs from the top left to the bottom right corner, so a height of 0 makes it
            // horizontal and a width of 0 vertical.
            if (item.Kind == TReportObjectKind::Line)
                painter.drawLine(area.topLeft(), area.bottomRight());
            else {
                painter.setBrush(item.Fill.isValid() ? QBrush(item.Fill) : QBrush(Qt::NoBrush));
                painter.drawRect(area);
            }
            painter.restore();
            break;
        }
        }
    }
    painter.restore();
}
