/*
 * Prints a grid as a ruled table over as many pages as it needs. Layout measures texts with the
 * printer's own metrics and fixes column widths, row heights and the first row of each page; Print
 * then draws from these numbers without measuring again. Both must therefore use the same font,
 * padding and page rectangle. The preview runs Print anew for each paint request, so changed
 * printer settings lead to a new layout.
 */
#include "ui/grid_print.h"

#include "ui/message_dialog.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace {

// Holds no horizontal alignment, so that Print can add the one the model gives for a cell.
constexpr int TextFlags = Qt::TextWordWrap | Qt::AlignVCenter;

// A quarter of the line height, at least 2: a height of 20 gives 5. Layout adds it on both sides
// of a text, and Print insets by the same amount.
int Padding(const QFontMetrics &metrics) { return std::max(2, metrics.height() / 4); }

// Band titles ("买家|姓名") print as two lines.
QString TitleText(const QString &title)
{
    QString text = title;
    text.replace(u'|', u'\n');
    return text;
}

int WrappedHeight(const QFontMetrics &metrics, int width, const QString &text)
{
    // An empty cell still takes a full line, so an empty row keeps its height.
    if (text.isEmpty())
        return metrics.height();
    // The rectangle is practically unlimited in height, so only the width decides the wrapping. A
    // width of zero or less is raised to 1.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), TextFlags, text).height();
}

int WidestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

// The model is held by reference and must outlive the document.
TGridPrintDocument::TGridPrintDocument(QAbstractItemModel &model, TGridOutputColumns columns, QString title)
    : FModel(model), FColumns(std::move(columns)), FTitle(std::move(title)), FFont(QStringLiteral("Noto Sans CJK SC"), 9)
{
}

QString TGridPrintDocument::CellText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    case QMetaType::QDate:
        return value.toDate().isValid() ? value.toDate().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    default:
        return value.toString();
    }
}

// column counts within FColumns, the printed columns; the model's own column number is taken from
// there.
QString TGridPrintDocument::Text(int row, int column) const
{
    return CellText(FModel.data(FModel.index(row, FColumns[column].Column), Qt::DisplayRole));
}

TGridPrintDocument::TLayout TGridPrintDocument::Layout(QPrinter &printer)
{
    // rowCount covers only rows already fetched, so a model that loads in portions is read to its
    // end first.
    while (FModel.canFetchMore(QModelIndex()))
        FModel.fetchMore(QModelIndex());
    const QFontMetrics metrics(FFont, &printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int pad = Padding(metrics);
    const int rows = FModel.rowCount();
    TLayout layout;

    // Optimal widths: the widest title or text of each column; a column no wider than a third of the page,
    // its longer texts wrap.
    long long total = 0;
    for (int c = 0; c < FColumns.size(); ++c) {
        int widest = WidestLine(metrics, TitleText(FColumns[c].Title));
        for (int r = 0; r < rows; ++r)
            widest = std::max(widest, WidestLine(metrics, Text(r, c)));
        // On a page 900 wide with a padding of 4, a text of 50 gives 58, and one of 500 would give
        // 508 but is held at 300.
        const int width = std::min(widest + 2 * pad, std::max(page.width() / 3, 4 * pad));
        layout.Widths.append(width);
        total += width;
    }
    // Fit to page width.
    if (total > page.width()) {
        // Four columns of 300 on a page of 900 are scaled by 0.75 to 225 each. The lower limit
        // leaves at least one pixel between the paddings.
        const double scale = double(page.width()) / double(total);
        for (int &width : layout.Widths)
            width = std::max(2 * pad + 1, int(width * scale));
    }

    layout.CaptionHeight = FTitle.isEmpty() ? 0 : WrappedHeight(metrics, page.width(), FTitle) + 2 * pad;
    layout.FooterHeight = metrics.height() + 2 * pad;
    for (int c = 0; c < FColumns.size(); ++c)
        layout.TitleHeight = std::max(layout.TitleHeight,
                                      WrappedHeight(metrics, layout.Widths[c] - 2 * pad, TitleText(FColumns[c].Title)) + 2 * pad);
    const int body = std::max(1, page.height() - layout.CaptionHeight - layout.TitleHeight - layout.FooterHeight);
    // Starting full makes row 0 open a page without a special case. With a body of 100 and three
    // rows of 40, row 0 starts a page, row 1 brings it to 80, and row 2 would reach 120 and starts
    // the next: PageStarts is 0, 2.
    int used = body;  // a first row opens the first page
    for (int r = 0; r < rows; ++r) {
        int height = metrics.height() + 2 * pad;
        for (int c = 0; c < FColumns.size(); ++c)
            height = std::max(height, WrappedHeight(metrics, layout.Widths[c] - 2 * pad, Text(r, c)) + 2 * pad);
        height = std::min(height, body);  // a row taller than a page is cut at the page's end
        layout.RowHeights.append(height);
        if (used + height > body) {
            layout.PageStarts.append(r);
            used = 0;
        }
        used += height;
    }
    if (layout.PageStarts.isEmpty())
        layout.PageStarts.append(0);  // the titles alone on one page
    return layout;
}

// Runs the complete layout, including fetching all rows and measuring every cell, so it costs much
// on a large grid.
int TGridPrintDocument::PageCount(QPrinter &printer) { return int(Layout(printer).PageStarts.size()); }

// Returns the number of pages drawn, or 0 when painting on the printer could not begin.
int TGridPrintDocument::Print(QPrinter &printer)
{
    const TLayout layout = Layout(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    painter.setFont(FFont);
    const QFontMetrics metrics(FFont, &printer);
    const int pad = Padding(metrics);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int width = std::accumulate(layout.Widths.begin(), layout.Widths.end(), 0);
    const int pages = int(layout.PageStarts.size());
    const QPen gridPen(Qt::black, std::max(1, printer.resolution() / 200));

    for (int p = 0; p < pages; ++p) {
        // Beginning the painter already provides the first page, so a new one is requested only
        // from the second on.
        if (p > 0)
            printer.newPage();
        int y = 0;
        if (layout.CaptionHeight > 0) {
            painter.drawText(QRect(0, 0, page.width(), layout.CaptionHeight), Qt::AlignCenter | Qt::TextWordWrap, FTitle);
            y += layout.CaptionHeight;
        }
        painter.setPen(gridPen);
        int x = 0;
        QFont bold = FFont;
        bold.setBold(true);
        painter.setFont(bold);
        for (int c = 0; c < FColumns.size(); ++c) {
            const QRect cell(x, y, layout.Widths[c], layout.TitleHeight);
            painter.fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignCenter | Qt::TextWordWrap,
                             TitleText(FColumns[c].Title));
            x += layout.Widths[c];
        }
        painter.setFont(FFont);
        y += layout.TitleHeight;
        // A page ends where the next one starts, the last page at the last row. Without rows both
        // limits are 0 and only the titles are drawn.
        const int end = p + 1 < pages ? layout.PageStarts[p + 1] : int(layout.RowHeights.size());
        for (int r = layout.PageStarts[p]; r < end; ++r) {
            x = 0;
            for (int c = 0; c < FColumns.size(); ++c) {
                const QRect cell(x, y, layout.Widths[c], layout.RowHeights[r]);
                painter.drawRect(cell);
                // The model's value may also hold vertical flags; only the horizontal part is
                // used, with vertical centring coming from TextFlags.
                const QVariant align = FModel.data(FModel.index(r, FColumns[c].Column), Qt::TextAlignmentRole);
                const int horizontal = align.isValid() ? (align.toInt() & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
                // Text of a row cut to the page height can be taller than its cell, so it is
                // clipped. Save and restore keep the clip from affecting the next cells.
                painter.save();
                painter.setClipRect(cell);
                painter.drawText(cell.adjusted(pad, pad, -pad, -pad), horizontal | TextFlags, Text(r, c));
                painter.restore();
                x += layout.Widths[c];
            }
            y += layout.RowHeights[r];
        }
        // Placed from the bottom of the page, not after the last row, in the space Layout reserved
        // for it.
        painter.drawText(QRect(0, page.height() - layout.FooterHeight, std::max(width, page.width()), layout.FooterHeight),
                         Qt::AlignCenter, QStringLiteral("第 %1 页 / 共 %2 页").arg(p + 1).arg(pages));
    }
    painter.end();
    return pages;
}

void ShowGridPrintPreview(QWidget *parent, QTableView &view, const QString &title)
{
    if (!view.model() || !CanShowDialogs())
        return;
    TGridPrintDocument document(*view.model(), VisibleColumns(view), title);
    document.SetFont(view.font());
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览"));
    // The lambda refers to the local document, which is sound because exec returns only after the
    // dialog has closed.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&document](QPrinter *target) { document.Print(*target); });
    dialog.exec();
}
