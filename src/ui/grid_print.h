// grid_print.h — printing of a grid: the visible columns at their optimal widths (the widest text of the
// column), scaled down to the page width when they do not fit, rows stretched to the height their wrapped
// texts need, the titles repeated on every page and the page number below. The preview is Qt's print
// preview over the same painting; a PDF printer gives the same pages.
#pragma once

#include "ui/grid_columns.h"

#include <QFont>
#include <QList>
#include <QString>

class QAbstractItemModel;
class QPrinter;
class QTableView;
class QWidget;

class TGridPrintDocument {
public:
    // model: what the screen shows (display texts, masked where the screen masks them).
    TGridPrintDocument(QAbstractItemModel &model, TGridOutputColumns columns, QString title = QString());

    void SetFont(const QFont &font) { FFont = font; }
    const QFont &Font() const { return FFont; }

    // Lays the rows out on printer's pages and paints them; the number of pages painted.
    int Print(QPrinter &printer);
    // The pages the layout takes on printer, without painting.
    int PageCount(QPrinter &printer);

    struct TLayout {
        QList<int> Widths;       // device pixels per column, summing to at most the page width
        QList<int> RowHeights;   // device pixels per row
        int TitleHeight = 0;     // the column titles
        int CaptionHeight = 0;   // the document title above them
        int FooterHeight = 0;    // the page number
        QList<int> PageStarts;   // first row of every page
    };
    // The layout on a page of the given size for the font metrics of the printer's resolution.
    TLayout Layout(QPrinter &printer);

    // Screen text of a cell value: date-times as "yyyy-MM-dd HH:mm:ss".
    static QString CellText(const QVariant &value);

private:
    QString Text(int row, int column) const;

    QAbstractItemModel &FModel;
    TGridOutputColumns FColumns;
    QString FTitle;
    QFont FFont;
};

// "打印报表": the print preview of view's visible columns (fit to page width, rows stretched, optimal
// widths); printing from it goes to the chosen printer.
void ShowGridPrintPreview(QWidget *parent, QTableView &view, const QString &title = QString());
