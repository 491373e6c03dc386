/*
 * Shows database rows in a table widget, with a second view for frozen columns, a sum footer and a
 * text overlay on top. Both views read one proxy, which maps shown rows to rows of the source
 * model, and they share one selection model. Views pass keys and mouse moves back to the grid;
 * delegates paint from the proxy and report refused posts. Column order and visibility live in the
 * main header and are copied to the frozen view by UpdateFrozenView. The flags FSyncing,
 * FRebuilding and FRestorePending keep the grid from answering signals it caused itself.
 */
#include "ui/db_grid.h"

#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "ui/db_grid_proxy.h"
#include "ui/grid_find_dialog.h"
#include "ui/grid_ticker.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QVariant TDBGridCell::Field(const QString &field) const
{
    // Row is a row of the source model, not a shown row, so sorting or filtering in the proxy does
    // not shift it. A cell without a grid gives an invalid QVariant.
    return Grid ? Grid->Proxy()->SourceValue(Row, field) : QVariant();
}

// ---------------------------------------------------------------------------------------------------
// Titles: one line, or two where a column has a band ("买家|姓名"); neighbours of one band share it.
class TDBGridHeader : public QHeaderView {
public:
    TDBGridHeader(TDBGrid &grid, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), FGrid(grid)
    {
        setSectionsMovable(true);
        setSectionsClickable(true);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::Interactive);
        setDefaultAlignment(Qt::AlignCenter);
    }

    QSize sizeHint() const override
    {
        // The style's width is kept and the height replaced. With a font 16 high one line is 24,
        // and a single banded column anywhere makes the whole header 48.
        QSize size = QHeaderView::sizeHint();
        const int line = fontMetrics().height() + 8;
        size.setHeight(HasBands() ? line * 2 : line);
        return size;
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        const TDBGridProxy &proxy = *FGrid.Proxy();
        // The proxy's column list is indexed by logical section, so a section past its end has
        // nothing to paint.
        if (logical < 0 || logical >= proxy.Columns().size())
            return;
        const TDBGridColumn &def = proxy.Columns()[logical];
        const QString band = def.BandTitle();
        // Without a band the leaf title gets the full height; with one it keeps the lower part.
        QRect leafRect = rect;
        if (!band.isEmpty()) {
            // The band spans the visible neighbours with the same band; each section paints its share.
            int first = visualIndex(logical);
            int last = first;
            // A hidden section ends the run, so hiding the middle one of three banded columns
            // leaves two separate band boxes. The walk goes by visual position, because after a
            // drag the neighbours on screen are no longer neighbours in the column list.
            const auto sameBand = [&](int visual) {
                const int l = logicalIndex(visual);
                return l >= 0 && !isSectionHidden(l) && proxy.Columns()[l].BandTitle() == band;
            };
            while (first > 0 && sameBand(first - 1))
                --first;
            while (last + 1 < count() && sameBand(last + 1))
                ++last;
            // The positions are in the viewport, so the band may start left of the section being
            // painted or outside the visible part.
            const int left = sectionViewportPosition(logicalIndex(first));
            const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));
            const QRect bandRect(left, rect.top(), right - left, rect.height() / 2);
            painter->save();
            // Each section draws the complete band box but shows its own slice. With three 80 wide
            // columns from 0 on, the second draws a box of 0 to 239 clipped to 80 to 159, and the
            // title still comes out centred over all three.
            painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), bandRect.height()));
            // The index -1 keeps the band free of a sort mark, which belongs to a single column.
            PaintBox(painter, bandRect, band, -1);
            painter->restore();
            // The leaf takes what the halving left over: a height of 49 gives the band 24 and the
            // leaf 25.
            leafRect.setTop(rect.top() + bandRect.height());
        }
        PaintBox(painter, leafRect, def.LeafTitle(), logical);
    }

private:
    bool HasBands() const
    {
        for (const TDBGridColumn &c : FGrid.Proxy()->Columns())
            if (c.Title.contains(u'|'))
                return true;
        return false;
    }

    // The style draws the empty section frame, and the text is drawn here, so that the sort mark
    // can take its room out of the title's rectangle. The font is the one already set on the
    // painter.
    void PaintBox(QPainter *painter, const QRect &rect, const QString &text, int logical) const
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        opt.textAlignment = Qt::AlignCenter;
        opt.position = QStyleOptionHeader::Middle;
        opt.text.clear();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        QRect textRect = rect.adjusted(3, 0, -3, 0);
        if (logical >= 0) {
            // The sort mark: an arrow, and the mark's number when several columns are marked.
            const QList<TDBGridSortMark> &marks = FGrid.Proxy()->SortMarks();
            const QString field = FGrid.Proxy()->Columns()[logical].Field;
            for (int i = 0; i < marks.size(); ++i) {
                // A column without a field never carries a mark, even if a mark with an empty
                // field were in the list.
                if (marks[i].Field.compare(field, Qt::CaseInsensitive) != 0 || field.isEmpty())
                    continue;
                // The number is the mark's place in the list counted from 1, which is the order in
                // which the columns were marked.
                const QString mark = (marks[i].Descending ? QStringLiteral("▼") : QStringLiteral("▲")) +
                                     (marks.size() > 1 ? QString::number(i + 1) : QString());
                const int w = painter->fontMetrics().horizontalAdvance(mark) + 2;
                painter->drawText(QRect(rect.right() - w - 2, rect.top(), w, rect.height()), Qt::AlignCenter, mark);
                // The title is centred in what the arrow leaves. In a section from 0 to 99 with a
                // mark 12 wide, the arrow takes 85 to 96 and the title ends at 84.
                textRect.setRight(rect.right() - w - 3);
                break;
            }
        }
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }

    TDBGrid &FGrid;
};

// ---------------------------------------------------------------------------------------------------
class TDBGridTableView : public QTableView {
public:
    TDBGridTableView(TDBGrid &grid, QWidget *parent) : QTableView(parent), FGrid(grid)
    {
        // The header must be in place before the grid connects to its signals, since those
        // connections hold on to this one object.
        setHorizontalHeader(new TDBGridHeader(grid, this));
        setWordWrap(false);
        // Without tracking, move events come only while a button is down, and tag hints would not
        // appear on plain hovering.
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Rows cannot be resized by hand; their height comes from the default section size that
        // SetFonts derives from the font.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The view's state is protected in Qt, so this hands HandleKey the one fact it needs.
    bool Editing() const { return state() == EditingState; }
    // The main view keeps a cell it scrolls to clear of the frozen columns laid over its left edge.
    void SetFrozenOverlay(QTableView *frozen) { FFrozenOverlay = frozen; }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        QTableView::scrollTo(index, hint);
        // Nothing to correct when no columns are frozen, or when the cell's own column is shown in
        // the frozen view, where it is in sight anyway.
        if (!FFrozenOverlay || !FFrozenOverlay->isVisible() || !index.isValid() ||
            !FFrozenOverlay->isColumnHidden(index.column()))
            return;
        // Scrolling is per pixel, so the scroll bar counts in the same unit as the rectangle. A
        // cell landing at 40 under an overlay 120 wide lowers the bar by 80, which moves the cell
        // to 120, just clear of the frozen part.
        const int left = visualRect(index).left();
        const int covered = FFrozenOverlay->width();
        if (left < covered)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (covered - left));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The grid sees a key first. One it has used must not go on to the base class, which would
        // start an edit or a search by typing with it.
        if (FGrid.HandleKey(event))
            return;
        QTableView::keyPressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        FGrid.HoverAt(event->position().toPoint());
        QTableView::mouseMoveEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // An open editor is posted and closed first, so whatever handles the menu finds the typed
        // value already written or refused.
        FGrid.PostEditor();
        QTableView::contextMenuEvent(event);
    }

private:
    TDBGrid &FGrid;
    QTableView *FFrozenOverlay = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Paints every cell itself: the rule hook's colours and font, check boxes, bars and tags, one line of
// text clipped to the cell; nothing here reads more than the row in memory.
class TDBGridDelegate : public QStyledItemDelegate {
public:
    TDBGridDelegate(TDBGrid &grid, QObject *parent) : QStyledItemDelegate(parent), FGrid(grid) {}

    // Paints in a fixed order: ask the rule, fill the background, set the font, choose the text
    // colour, then draw by column kind. The helpers below rely on the painter's font being right
    // by then, since they measure with it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TDBGridProxy &proxy = *FGrid.Proxy();
        const int column = index.column();
        const TDBGridColumn &def = proxy.Columns()[column];
        // The rule and the tag provider are given source rows, while the proxy's cell methods take
        // shown rows; keep the two apart here.
        const int sourceRow = proxy.SourceRow(index.row());

        TDBGridCellStyle style;
        if (FGrid.FCellRule) {
            TDBGridCell cell;
            cell.Grid = &FGrid;
            cell.Row = sourceRow;
            cell.Column = column;
            cell.Def = &def;
            cell.Value = proxy.SourceValue(sourceRow, proxy.SourceColumn(column));
            FGrid.FCellRule(cell, style);
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QRect rect = option.rect;
        // Selection wins over the rule's background. The active palette group is used even when
        // the window is not active, so the selected rows keep their full colour after the focus
        // has moved elsewhere.
        if (selected)
            painter->fillRect(rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        else if (style.Background.isValid())
            painter->fillRect(rect, style.Background);

        QFont font = option.font;
        if (style.Bold || style.StrikeOut || style.SizeDelta != 0) {
            // A rule can add bold but not take it away from a font that is bold already.
            font.setBold(style.Bold || font.bold());
            font.setStrikeOut(style.StrikeOut);
            // A font sized in pixels reports a point size of -1; the change in size is then
            // skipped.
            if (style.SizeDelta != 0 && font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() + style.SizeDelta);
            painter->setFont(font);
        } else if (painter->font() != font) {
            // The painter may still carry the font of a cell drawn before, such as a bold one, so
            // it is set back here.
            painter->setFont(font);
        }
        // On a selected row the highlight's text colour replaces the rule's, as the highlight has
        // replaced the rule's background.
        const QColor textColour = selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                           : (style.Font.isValid() ? style.Font : option.palette.color(QPalette::Text));
        switch (def.Kind) {
        case TDBGridColumnKind::CheckBox:
            PaintCheck(painter, rect, proxy.CellChecked(index.row(), column), textColour);
            break;
        case TDBGridColumnKind::Bar:
            PaintBar(painter, option, def, proxy, index, textColour);
            break;
        case TDBGridColumnKind::Tags:
            PaintTags(painter, option, sourceRow);
            break;
        case TDBGridColumnKind::Text: {
            const QString text = proxy.CellText(index.row(), column);
            if (text.isEmpty())
                break;
            painter->setPen(textColour);
            // Wrapped text is laid out anew by the painter on each paint; single lines go through
            // the cache in LaidOut.
            if (def.WordWrap)
                painter->drawText(rect.adjusted(3, 0, -3, 0), int(def.Alignment) | Qt::TextWordWrap, text);
            else
                PaintLine(painter, rect.adjusted(3, 0, -3, 0), def.Alignment, text);
            break;
        }
        }
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Remembered so that PostEditor can reach the open editor from outside the view.
        FEditor = editor;
        return editor;
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The base class writes through the proxy's setData, and the proxy keeps the refusal, if
        // any, as its last error. It has to be read right after the write, before another post can
        // replace it.
        QStyledItemDelegate::setModelData(editor, model, index);
        const QString error = FGrid.Proxy()->LastPostError();
        if (!error.isEmpty())
            emit FGrid.PostRefused(error);
    }

    QWidget *Editor() const { return FEditor; }

private:
    // One line of text in a cell. The same texts come back row after row (statuses, provinces, shops):
    // their laid-out form is kept, and only a text wider than its cell is clipped.
    const QStaticText &LaidOut(QPainter *painter, const QString &text) const
    {
        // The cache holds layouts for one font at a time, since the widths depend on it, and a
        // change of font empties it. The reference returned is good until the next call, which may
        // insert or clear.
        const QFont &font = painter->font();
        if (font != FTextFont) {
            FTextCache.clear();
            FTextFont = font;
        }
        auto it = FTextCache.find(text);
        if (it == FTextCache.end()) {
            // Keeps memory bounded on grids with many different texts: at 8192 entries the cache
            // starts over rather than dropping single entries.
            if (FTextCache.size() >= 8192)
                FTextCache.clear();
            QStaticText laidOut(text);
            // Left to guess, QStaticText would read a value that looks like HTML as markup instead
            // of showing its characters.
            laidOut.setTextFormat(Qt::PlainText);
            // Laid out with this font now, so that size() gives the width the text will really
            // take when drawn.
            laidOut.prepare(QTransform(), font);
            it = FTextCache.insert(text, laidOut);
        }
        return *it;
    }

    void PaintLine(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text) const
    {
        const QStaticText &laidOut = LaidOut(painter, text);
        const QStaticText *it = &laidOut;
        const QSizeF size = it->size();
        qreal x = rect.left();
        // QRect::right() is the last pixel inside, hence the 1. A rectangle from 3 to 96 and a
        // text 40 wide give x = 57, so the text fills 57 up to 97.
        if (alignment & Qt::AlignRight)
            x = rect.right() + 1 - size.width();
        else if (alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - size.width()) / 2;
        const qreal y = rect.top() + (rect.height() - size.height()) / 2;
        // The common case draws without touching the clip, which saves a save and restore for each
        // cell.
        if (size.width() <= rect.width()) {
            painter->drawStaticText(QPointF(x, y), *it);
            return;
        }
        // Text that is too wide starts at the left edge whatever the alignment, so its beginning
        // stays readable. The clip is intersected with the one in force, so painting stays within
        // the area already allowed.
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        painter->drawStaticText(QPointF(rect.left(), y), *it);
        painter->restore();
    }

    static void PaintCheck(QPainter *painter, const QRect &rect, bool checked, const QColor &colour)
    {
        // The box shrinks with low rows: a row 22 high gives a side of 13, one 14 high gives 10.
        const int side = std::min(13, rect.height() - 4);
        const QRect box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        painter->setPen(colour);
        painter->setBrush(Qt::NoBrush);
        // An outlined rectangle paints one pixel beyond its width and height, so it is drawn one
        // smaller to stay inside the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        if (checked) {
            QPen pen(colour, 2);
            painter->setPen(pen);
            // The tick is two strokes through points given as shares of the side, so it scales
            // with the box: down from the left to the low point, then up to the right.
            const QPointF a(box.left() + side * 0.2, box.top() + side * 0.5);
            const QPointF b(box.left() + side * 0.42, box.top() + side * 0.75);
            const QPointF c(box.left() + side * 0.8, box.top() + side * 0.25);
            painter->drawLine(a, b);
            painter->drawLine(b, c);
        }
    }

    static void PaintBar(QPainter *painter, const QStyleOptionViewItem &option, const TDBGridColumn &def,
                         const TDBGridProxy &proxy, const QModelIndex &index, const QColor &textColour)
    {
        const QRect frame = option.rect.adjusted(2, 2, -3, -3);
        // Values outside 0 to 100 fill as 0 or 100, and a value that is no number counts as 0. The
        // text in the bar comes from CellText and does not pass through this limit.
        const double percent = std::clamp(proxy.RawValue(index.row(), index.column()).toDouble(), 0.0, 100.0);
        QRect fill = frame;
        // Rounded to the nearest pixel: 50 percent of a frame 95 wide is 47.5 and fills 48.
        fill.setWidth(int(frame.width() * percent / 100.0 + 0.5));
        painter->fillRect(fill, def.BarColor);
        painter->setPen(option.palette.color(QPalette::Shadow));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(frame);
        painter->setPen(textColour);
        painter->drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, proxy.CellText(index.row(), index.column()));
    }

    // Draws a row's tags from left to right and records where each one landed, which is what TagAt
    // later tests the mouse against. Hits therefore exist for rows that have been painted.
    void PaintTags(QPainter *painter, const QStyleOptionViewItem &option, int sourceRow) const
    {
        if (!FGrid.FTagProvider || sourceRow < 0)
            return;
        const TDBGridTags tags = FGrid.FTagProvider(sourceRow);
        const QRect cell = option.rect;
        QList<QPair<QRect, TDBGridTag>> hits;
        int x = cell.left() + 3;
        for (const TDBGridTag &tag : tags.Tags) {
            // Measured with the font now on the painter, including any change by the cell rule, so
            // box, text and hit area agree.
            const int w = int(std::ceil(LaidOut(painter, tag.Text).size().width()));
            const QRect r(x, cell.top() + 2, w + 6, cell.height() - 4);
            painter->fillRect(r, tag.Background);
            painter->setPen(tag.Font);
            // One pixel wider than the rounded-up text, so that PaintLine takes its path without
            // clipping.
            PaintLine(painter, QRect(x + 3, r.top(), w + 1, r.height()), Qt::AlignLeft, tag.Text);
            // Kept relative to the cell's corner, so the hit stays right when the rows scroll
            // without this cell being painted again.
            hits.append({r.translated(-cell.topLeft()), tag});
            // A text 30 wide makes a box of 36 and moves x on by 38, leaving 2 pixels between
            // tags.
            x += w + 8;
        }
        // The trailing text needs more than 5 pixels after the last tag; with less room it is left
        // out.
        if (!tags.Trailing.isEmpty() && cell.right() > x + 5) {
            painter->setPen(Qt::black);
            PaintLine(painter, QRect(x + 5, cell.top(), cell.right() - x - 5, cell.height()), Qt::AlignLeft, tags.Trailing);
        }
        // Stored even when the list is empty, so a row that lost its tags does not keep the old
        // hits.
        FGrid.StoreTagHits(sourceRow, hits);
    }

    TDBGrid &FGrid;
    // Set from a const method, hence mutable. It turns null by itself when the view deletes the
    // editor, so no closing step has to reset it.
    mutable QPointer<QWidget> FEditor;
    mutable QHash<QString, QStaticText> FTextCache;
    mutable QFont FTextFont;
};

// ---------------------------------------------------------------------------------------------------
// The footer row under the grid: the sums of the shown rows under their columns.
class TDBGridFooter : public QWidget {
public:
    explicit TDBGridFooter(TDBGrid &grid) : QWidget(&grid), FGrid(grid) {}

    QSize sizeHint() const override { return QSize(100, fontMetrics().height() + 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().button());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
        const TDBGridProxy &proxy = *FGrid.Proxy();
        QTableView *view = FGrid.View();
        // The left edge of the cells: frame plus row numbers. Footer and view start at the same x
        // in the layout, so the view's positions can be used here unchanged.
        const int offset = view->frameWidth() + (view->verticalHeader()->isVisible() ? view->verticalHeader()->width() : 0);
        // Everything left of this belongs to the frozen columns; with none frozen it is the left
        // edge of the cells.
        const int frozenRight = FGrid.FFrozen->isVisible() ? FGrid.FFrozen->x() + FGrid.FFrozen->width() : offset;
        painter.setPen(palette().color(QPalette::ButtonText));
        for (int c = 0; c < proxy.Columns().size(); ++c) {
            if (!proxy.Columns()[c].FooterSum || view->isColumnHidden(c))
                continue;
            // A frozen column exists in both views. Its place is taken from the frozen header,
            // since the main one may have scrolled it away.
            const bool frozen = FGrid.FFrozen->isVisible() && !FGrid.FFrozen->isColumnHidden(c);
            const QHeaderView *header = frozen ? FGrid.FFrozen->horizontalHeader() : view->horizontalHeader();
            const int left = (frozen ? FGrid.FFrozen->x() + FGrid.FFrozen->frameWidth() : offset) + header->sectionViewportPosition(c);
            const QRect cell(left, 0, header->sectionSize(c), height());
            // A column wholly behind the frozen part or the row numbers is skipped.
            if (!frozen && cell.right() < frozenRight)
                continue;
            painter.save();
            // A column partly behind shows the rest. With row numbers up to 40 and frozen columns
            // up to 160, a column from 130 to 209 is drawn from 160 on, so its sum does not run
            // into a frozen one.
            if (!frozen)
                painter.setClipRect(QRect(frozenRight, 0, width() - frozenRight, height()));
            painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                             proxy.FooterText(c));
            painter.restore();
        }
    }

private:
    TDBGrid &FGrid;
};

// ---------------------------------------------------------------------------------------------------
// The text over the rows while loading ("数据查询加载中...") or when there are none.
class TDBGridOverlay : public QWidget {
public:
    // Mouse events pass through to the rows below by default; SetLoading switches this while
    // loading.
    explicit TDBGridOverlay(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void SetText(const QString &text)
    {
        FText = text;
        // An empty text hides the overlay, so callers need no separate call to remove it.
        setVisible(!text.isEmpty());
        update();
    }
    const QString &Text() const { return FText; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FText);
    }

private:
    QString FText;
};

// ---------------------------------------------------------------------------------------------------
TDBGrid::TDBGrid(QWidget *parent)
    : QWidget(parent), FProxy(std::make_unique<TDBGridProxy>()), FEmptyText(QStringLiteral("暂无数据"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FView = new TDBGridTableView(*this, this);
    FFooter = new TDBGridFooter(*this);
    layout->addWidget(FView, 1);
    layout->addWidget(FFooter);
    FFooter->hide();
    FDelegate = new TDBGridDelegate(*this, this);
    FView->setItemDelegate(FDelegate);
    // Setting the model gives the view its selection model; the connections to that selection
    // model further down must come after this.
    FView->setModel(FProxy.get());

    // The frozen columns: a second view over the same rows and selection, laid over the left edge.
    FFrozen = new TDBGridTableView(*this, FView);
    FFrozenDelegate = new TDBGridDelegate(*this, this);
    FFrozen->setItemDelegate(FFrozenDelegate);
    FFrozen->setModel(FProxy.get());
    QItemSelectionModel *own = FFrozen->selectionModel();
    // Sharing the selection model makes both views show the same current cell and selection. This
    // has to follow setModel, which would put a new selection model in its place.
    FFrozen->setSelectionModel(FView->selectionModel());
    // A view does not delete the selection model it is made to give up, so the replaced one is
    // deleted here.
    delete own;
    // Keyboard focus stays in the main view, so the current cell and the keys are handled in one
    // place.
    FFrozen->setFocusPolicy(Qt::NoFocus);
    FFrozen->verticalHeader()->hide();
    FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    // Columns are dragged in the main header; UpdateFrozenView then copies the order over here.
    FFrozen->horizontalHeader()->setSectionsMovable(false);
    FFrozen->hide();
    FView->SetFrozenOverlay(FFrozen);
    // Row numbers growing a digit move the frozen columns with the rows.
    connect(FView->verticalHeader(), &QHeaderView::geometriesChanged, this, &TDBGrid::UpdateFrozenView);
    // Each bar drives the other. This does not go round forever, because a scroll bar set to the
    // value it already has emits nothing.
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, FFrozen->verticalScrollBar(), &QScrollBar::setValue);
    connect(FFrozen->verticalScrollBar(), &QScrollBar::valueChanged, FView->verticalScrollBar(), &QScrollBar::setValue);

    // A child of the viewport, so it covers the cells but not the headers. It is in no layout:
    // UpdateOverlay sizes it, called from the event filter on each resize.
    FOverlay = new TDBGridOverlay(FView->viewport());
    FOverlay->hide();
    FView->viewport()->installEventFilter(this);
    FView->installEventFilter(this);

    FHintTimer = new QTimer(this);
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, &TDBGrid::HintTimeout);

    QHeaderView *header = FView->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &TDBGrid::ColumnResized);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // Rebuild moves sections itself and updates the frozen view once at the end; layout
        // signals are for moves by the user.
        if (FRebuilding)
            return;
        UpdateFrozenView();
        FFooter->update();
        emit LayoutChanged();
    });
    const auto titleClicked = [this](int logical) {
        // With Ctrl held, a click adds to the marks instead of replacing them.
        ToggleSortMark(logical, QApplication::keyboardModifiers() & Qt::ControlModifier);
    };
    connect(header, &QHeaderView::sectionClicked, this, titleClicked);
    connect(FFrozen->horizontalHeader(), &QHeaderView::sectionClicked, this, titleClicked);
    // The footer takes its positions from the headers at paint time, so a horizontal scroll has to
    // repaint it.
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, FFooter, qOverload<>(&QWidget::update));

    connect(FView, &QTableView::clicked, this, &TDBGrid::CellClicked);
    connect(FFrozen, &QTableView::clicked, this, &TDBGrid::CellClicked);
    const auto doubleClicked = [this](const QModelIndex &index) {
        // Listeners get the source row, which stays meaningful under sorting, together with the
        // column's place in the proxy's list.
        emit CellDoubleClicked(FProxy->SourceRow(index.row()), index.column());
    };
    connect(FView, &QTableView::doubleClicked, this, doubleClicked);
    connect(FFrozen, &QTableView::doubleClicked, this, doubleClicked);
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (FSyncing || !FModel || !current.isValid())
            return;
        // SetCurrentRow may raise AfterScroll, which leads to SyncCurrentFromModel; with the flag
        // set that returns at once and the selection is not set back and forth.
        FSyncing = true;
        FModel->SetCurrentRow(FProxy->SourceRow(current.row()));
        FSyncing = false;
    });
    // Any change to the selection ends the state "all rows"; SelectAllRows sets the flag after its
    // own change for this reason.
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { FAllSelected = false; });

    connect(FProxy.get(), &TDBGridProxy::RowsAboutToRebuild, this, [this] {
        // Read before the rebuild, since the reset may move the scroll bar. The tag hits go too,
        // as their row numbers may soon mean other rows.
        FScrollBeforeReset = FView->verticalScrollBar()->value();
        FTagHits.clear();
    });
    connect(FProxy.get(), &TDBGridProxy::RowsRebuilt, this, [this] {
        // Set before the sync below, which reads it and puts the saved scroll position back.
        FRestorePending = true;
        FAllSelected = false;
        SyncCurrentFromModel();
        UpdateOverlay();
        FFooter->update();
        // The model's own AfterScroll may follow with the row it found again; after that the view scrolls
        // on its own.
        QTimer::singleShot(0, this, [this] { FRestorePending = false; });
    });
    connect(FProxy.get(), &QAbstractItemModel::rowsInserted, this, [this] {
        // Rows may be read in portions, so the first ones to arrive must also take away the text
        // for an empty grid.
        UpdateOverlay();
        FFooter->update();
    });
    connect(FProxy.get(), &QAbstractItemModel::dataChanged, FFooter, qOverload<>(&QWidget::update));

    TDBGridFonts fonts;
    fonts.Content = font();
    fonts.Footer = font();
    fonts.Title = font();
    // Called even for the default fonts, because row height and footer height are worked out
    // there.
    SetFonts(fonts);
    UpdateOverlay();
}

TDBGrid::~TDBGrid()
{
    // The views go before the proxy they show.
    delete FView;
    // The frozen view is a child of FView and is gone with it. SyncCurrentFromModel tests this
    // pointer and does nothing once it is null.
    FView = nullptr;
}

void TDBGrid::SetDataModel(TGridModel *model, QAbstractItemModel *display)
{
    // Drops every connection from the old model to this grid, so a model no longer shown cannot
    // move the current row.
    if (FModel)
        disconnect(FModel, nullptr, this, nullptr);
    FModel = model;
    // Without a display model of its own the source model serves for both. The grid owns neither
    // and forgets both when the source model is destroyed.
    FDisplay = display ? display : model;
    FProxy->SetSource(model, FDisplay);
    if (FModel) {
        connect(FModel, &TGridModel::AfterScroll, this, [this] {
            SyncCurrentFromModel();
            // The model has placed its current row, so the restore after a rebuild is done and
            // later moves scroll normally.
            FRestorePending = false;
        });
        connect(FModel, &QObject::destroyed, this, [this] {
            FModel = nullptr;
            FDisplay = nullptr;
        });
    }
    // Columns first, then the current row: the sync scrolls to a cell and needs the sections in
    // place.
    Rebuild();
    SyncCurrentFromModel();
}

void TDBGrid::SyncCurrentFromModel()
{
    // FSyncing is set while the grid itself is moving the current row, in either direction.
    if (!FModel || FSyncing || !FView)
        return;
    const int shown = FProxy->ShownRow(FModel->CurrentRow());
    FSyncing = true;
    if (FRestorePending) {
        // Back where the user was, as long as the current row stays in view there.
        FView->doItemsLayout();
        FView->verticalScrollBar()->setValue(FScrollBeforeReset);
    }
    if (shown >= 0) {
        QModelIndex current = FView->currentIndex();
        // The column is kept, so following the model changes the row alone; without a current cell
        // it is the first column.
        const int column = current.isValid() ? current.column() : 0;
        const QModelIndex index = FProxy->index(shown, std::max(0, column));
        // NoUpdate moves the current cell and leaves the selection as it is, so rows the user has
        // selected survive a move by the model.
        if (!current.isValid() || current.row() != shown)
            FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (FRestorePending) {
            const QRect r = FView->visualRect(index);
            // Tests the row's middle at half the viewport's width, so a cell out of sight sideways
            // does not count as missing. The view scrolls only if the restored position does not
            // show the row.
            if (!FView->viewport()->rect().contains(QPoint(FView->viewport()->width() / 2, r.center().y())))
                FView->scrollTo(index, QAbstractItemView::EnsureVisible);
        } else {
            FView->scrollTo(index, QAbstractItemView::EnsureVisible);
        }
    }
    FSyncing = false;
}

// Returns the columns in display order, hidden ones included, each with its visual place in Order.
// Passing the result to SetColumns gives the same arrangement again.
QList<TDBGridColumn> TDBGrid::Columns() const
{
    QList<TDBGridColumn> result;
    const QHeaderView *header = FView->horizontalHeader();
    const QList<TDBGridColumn> &columns = FProxy->Columns();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (logical < 0 || logical >= columns.size())
            continue;
        TDBGridColumn column = columns[logical];
        column.Order = v;
        result << column;
    }
    return result;
}

void TDBGrid::SetColumns(const QList<TDBGridColumn> &columns)
{
    QList<TDBGridColumn> ordered = columns;
    // Sorts if at least one column states a place; columns without one go to the end in their
    // given order. Orders 2, -1, 0 come out as 0, 2, -1.
    if (std::any_of(ordered.begin(), ordered.end(), [](const TDBGridColumn &c) { return c.Order >= 0; }))
        std::stable_sort(ordered.begin(), ordered.end(), [](const TDBGridColumn &a, const TDBGridColumn &b) {
            return (a.Order < 0 ? INT_MAX : a.Order) < (b.Order < 0 ? INT_MAX : b.Order);
        });
    for (TDBGridColumn &c : ordered)
        c.Order = -1;
    FProxy->SetColumns(ordered);
    Rebuild();
    emit LayoutChanged();
}

int TDBGrid::ColumnIndex(const QString &idOrField) const
{
    // Two passes, so an id found in a later column wins over a field of the same name in an
    // earlier one. Both ignore case, and -1 means neither was found.
    const QList<TDBGridColumn> &columns = FProxy->Columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].EffectiveId().compare(idOrField, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].Field.compare(idOrField, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TDBGrid::Rebuild()
{
    // The header's sections follow the column list: logical order = list order, widths and visibility.
    QHeaderView *header = FView->horizontalHeader();
    // Moving and resizing below emit the header's signals; the flag holds back the layout signal
    // and a frozen view update for every single section.
    FRebuilding = true;
    const QList<TDBGridColumn> &columns = FProxy->Columns();
    for (int c = 0; c < columns.size(); ++c) {
        // Goes from left to right, so after step c the places 0 to c are final and a section still
        // to be moved lies further right.
        const int visual = header->visualIndex(c);
        if (visual != c)
            header->moveSection(visual, c);
        header->resizeSection(c, columns[c].Width);
        // A column that names no right is allowed, and so are all of them while no checker is set.
        // A refused column is hidden here, but its own Visible setting stays as it was.
        const bool allowed = columns[c].Right.isEmpty() || !FRightChecker || FRightChecker(columns[c].Right);
        header->setSectionHidden(c, !(columns[c].Visible && allowed));
    }
    FRebuilding = false;
    UpdateFrozenView();
    bool sums = false;
    for (const TDBGridColumn &c : columns)
        sums = sums || c.FooterSum;
    // The footer needs both: at least one column with a sum and the switch set by
    // SetFooterVisible.
    FFooter->setVisible(sums && FFooterVisible);
    FFooter->update();
    UpdateOverlay();
}

void TDBGrid::ColumnResized(int logical, int, int newSize)
{
    // Hiding a section reports a new size of 0; skipping it keeps the width the column had, so it
    // returns at that width when shown again.
    if (logical >= 0 && logical < FProxy->Columns().size() && newSize > 0) {
        TDBGridColumn def = FProxy->Columns()[logical];
        def.Width = newSize;
        FProxy->UpdateColumn(logical, def);
    }
    if (FRebuilding)
        return;
    UpdateFrozenView();
    FFooter->update();
    emit LayoutChanged();
}

void TDBGrid::SetFrozenCols(int count)
{
    // A negative count is taken as 0, which freezes nothing.
    FFrozenCols = std::max(0, count);
    UpdateFrozenView();
    FFooter->update();
    emit LayoutChanged();
}

void TDBGrid::UpdateFrozenView()
{
    if (!FFrozen)
        return;
    const QHeaderView *main = FView->horizontalHeader();
    QHeaderView *frozen = FFrozen->horizontalHeader();
    int shown = 0;
    int width = 0;
    // Both headers show the same model, so their logical numbers agree. Order, visibility and
    // width are copied one section at a time from left to right.
    for (int v = 0; v < main->count(); ++v) {
        const int logical = main->logicalIndex(v);
        const int at = frozen->visualIndex(logical);
        if (at != v)
            frozen->moveSection(at, v);
        const bool hidden = main->isSectionHidden(logical);
        // Visible columns are counted, not places: with FFrozenCols at 2 and the first column
        // hidden, the second and third are frozen.
        const bool inFrozen = !hidden && shown < FFrozenCols;
        frozen->setSectionHidden(logical, !inFrozen);
        if (inFrozen) {
            frozen->resizeSection(logical, main->sectionSize(logical));
            width += main->sectionSize(logical);
            ++shown;
        }
    }
    if (shown == 0) {
        FFrozen->hide();
        return;
    }
    FFrozen->verticalHeader()->setDefaultSectionSize(FView->verticalHeader()->defaultSectionSize());
    const int left = FView->frameWidth() + (FView->verticalHeader()->isVisible() ? FView->verticalHeader()->width() : 0);
    // Starts after the row numbers and covers header and rows, but not the horizontal scroll bar
    // below them, so the rows of both views line up.
    FFrozen->setGeometry(left, FView->frameWidth(), width,
                         FView->viewport()->height() + FView->horizontalHeader()->height());
    // Brings the frozen rows to the main view's position before they are shown, as the ranges may
    // have differed while it was hidden.
    FFrozen->verticalScrollBar()->setValue(FView->verticalScrollBar()->value());
    FFrozen->show();
    FFrozen->raise();
}

TDBGridFonts TDBGrid::Fonts() const
{
    TDBGridFonts fonts;
    fonts.Content = FView->font();
    fonts.Title = FView->horizontalHeader()->font();
    fonts.Footer = FFooter->font();
    return fonts;
}

void TDBGrid::SetFonts(const TDBGridFonts &fonts)
{
    FView->setFont(fonts.Content);
    FFrozen->setFont(fonts.Content);
    FView->verticalHeader()->setFont(fonts.Content);
    FView->horizontalHeader()->setFont(fonts.Title);
    FFrozen->horizontalHeader()->setFont(fonts.Title);
    FFooter->setFont(fonts.Footer);
    // A font 16 high gives rows of 22. Both views must get the same height, or the frozen rows
    // would drift away from the others.
    const int rowHeight = QFontMetrics(fonts.Content).height() + 6;
    FView->verticalHeader()->setDefaultSectionSize(rowHeight);
    FView->verticalHeader()->setMinimumSectionSize(std::min(rowHeight, 10));
    FFrozen->verticalHeader()->setDefaultSectionSize(rowHeight);
    FFooter->setFixedHeight(QFontMetrics(fonts.Footer).height() + 8);
    FView->horizontalHeader()->updateGeometry();
    FFrozen->horizontalHeader()->updateGeometry();
    FView->doItemsLayout();
    // Header height, row height and the width of the row numbers follow the fonts, so the frozen
    // view is placed anew at the end.
    UpdateFrozenView();
    FFooter->update();
}

void TDBGrid::ChangeFontSizes(int delta)
{
    const auto change = [delta](QFont font) {
        qreal size = font.pointSizeF();
        // A font sized in pixels has no point size, so the size it really resolves to is the
        // starting point.
        if (size <= 0)
            size = QFontInfo(font).pointSizeF();
        // Never below 6 points: 6.5 with a delta of -1 gives 6, not 5.5.
        font.setPointSizeF(std::max<qreal>(6.0, size + delta));
        return font;
    };
    TDBGridFonts fonts = Fonts();
    fonts.Content = change(fonts.Content);
    fonts.Footer = change(fonts.Footer);
    fonts.Title = change(fonts.Title);
    SetFonts(fonts);
    emit LayoutChanged();
}

QList<TDBGridSortMark> TDBGrid::SortMarks() const
{
    return FProxy->SortMarks();
}

void TDBGrid::SetSortMarks(const QList<TDBGridSortMark> &marks)
{
    // Equal marks end here without a signal, so a listener that sets the same marks again starts
    // no loop.
    if (marks == FProxy->SortMarks())
        return;
    FProxy->SetSortMarks(marks);
    FView->horizontalHeader()->viewport()->update();
    FFrozen->horizontalHeader()->viewport()->update();
    emit SortMarksChanged();
}

void TDBGrid::ToggleSortMark(int column, bool add)
{
    if (column < 0 || column >= FProxy->Columns().size())
        return;
    const QString field = FProxy->Columns()[column].Field;
    // Without a field there is nothing to sort by, and tags come from a provider, not from a
    // field's value.
    if (field.isEmpty() || FProxy->Columns()[column].Kind == TDBGridColumnKind::Tags)
        return;
    QList<TDBGridSortMark> marks = FProxy->SortMarks();
    const auto it = std::find_if(marks.begin(), marks.end(), [&](const TDBGridSortMark &m) {
        return m.Field.compare(field, Qt::CaseInsensitive) == 0;
    });
    // With add, a marked column flips in place and keeps its number, and a new one joins at the
    // end, ascending.
    if (add) {
        if (it != marks.end())
            it->Descending = !it->Descending;
        else
            marks.append({field, false});
    } else if (it != marks.end() && marks.size() == 1) {
        // Without add, a click on the sole marked column flips it, and any other click leaves that
        // column alone, ascending. From marks on A and B, a click on A gives A ascending, and a
        // second click gives A descending.
        it->Descending = !it->Descending;
    } else {
        marks = {{field, false}};
    }
    SetSortMarks(marks);
}

void TDBGrid::SetRightChecker(std::function<bool(const QString &)> checker)
{
    FRightChecker = std::move(checker);
    Rebuild();
}

void TDBGrid::SetCellRule(TDBGridCellRule rule)
{
    // The rule is asked during painting, so repainting both views is enough; no rows are read
    // again.
    FCellRule = std::move(rule);
    FView->viewport()->update();
    FFrozen->viewport()->update();
}

void TDBGrid::SetTagProvider(TDBGridTagProvider provider)
{
    FTagProvider = std::move(provider);
    // Old hits would answer with the previous provider's tags until the rows are painted again.
    FTagHits.clear();
    FView->viewport()->update();
}

void TDBGrid::SetPoster(TDBGridPoster poster)
{
    FProxy->SetPoster(std::move(poster));
}

void TDBGrid::SetReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    FProxy->SetReadOnly(readOnly);
    // The triggers stop the views from opening editors. Check boxes flip without an editor, so
    // CellClicked tests FReadOnly itself.
    const auto triggers = readOnly ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed;
    FView->setEditTriggers(triggers);
    FFrozen->setEditTriggers(triggers);
}

void TDBGrid::SetTickApi(TMyTableXuanZhongApi *api)
{
    FTickApi = api;
}

int TDBGrid::TickColumn() const
{
    const QList<TDBGridColumn> &columns = FProxy->Columns();
    for (int c = 0; c < columns.size(); ++c)
        if (TickColumnAt(c))
            return c;
    return -1;
}

bool TDBGrid::TickColumnAt(int column) const
{
    // Without an api no column counts as the tick column, and clicks and the space key then take
    // their ordinary way.
    if (!FTickApi || column < 0 || column >= FProxy->Columns().size())
        return false;
    const TDBGridColumn &def = FProxy->Columns()[column];
    return def.Kind == TDBGridColumnKind::CheckBox && def.Field.compare(QLatin1String("top_xuanzhong"), Qt::CaseInsensitive) == 0;
}

// Takes a shown row and returns the refusal text. An empty result means the tick went through or
// there was nothing to toggle.
QString TDBGrid::ToggleTick(int row)
{
    if (!FTickApi || !FModel)
        return QString();
    const int sourceRow = FProxy->SourceRow(row);
    if (sourceRow < 0)
        return QString();
    // The key is read before the toggle: the ticker may read the rows anew, and the row then holds another.
    const QVariant key = FModel->Value(sourceRow, FModel->KeyColumn());
    bool ticked = false;
    TGridTicker ticker(*FModel, *FTickApi);
    const QString text = ticker.Toggle(sourceRow, &ticked);
    if (!text.isEmpty()) {
        // Whoever listens to TickRefused shows the refusal itself; the message box is for grids
        // where nobody does.
        if (isSignalConnected(QMetaMethod::fromSignal(&TDBGrid::TickRefused)))
            emit TickRefused(text);
        else
            ShowMessageDialog(this, QStringLiteral("提示"), text, QString());
        return text;
    }
    // The row is found again by its key: the ticker may have read the rows anew.
    const int now = FModel->RowOfKey(key);
    // If the key is no longer among the rows, the row number from before the toggle is reported
    // instead.
    emit TickChanged(now < 0 ? sourceRow : now, ticked);
    return QString();
}

void TDBGrid::CellClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Tested before the read-only check below, so rows can be ticked in a grid that allows no
    // edits.
    if (TickColumnAt(index.column())) {
        ToggleTick(index.row());
        return;
    }
    const TDBGridColumn &def = FProxy->Columns()[index.column()];
    // A check box of a column the window lets the user edit flips on a click.
    if (def.Kind == TDBGridColumnKind::CheckBox && !FReadOnly && !def.ReadOnly) {
        const bool checked = FProxy->CellChecked(index.row(), index.column());
        // The order of the conditions matters: a column without a source column is not written,
        // and the error is read only after setData has failed.
        if (FProxy->SourceColumn(index.column()) >= 0 && !FProxy->setData(index, checked ? 0 : 1) &&
            !FProxy->LastPostError().isEmpty())
            emit PostRefused(FProxy->LastPostError());
    }
}

void TDBGrid::SetLayoutSaver(std::function<void(TDBGrid &)> saver)
{
    FLayoutSaver = std::move(saver);
}

void TDBGrid::SaveLayout()
{
    if (FLayoutSaver)
        FLayoutSaver(*this);
}

int TDBGrid::RowCount() const
{
    return FProxy->rowCount();
}

int TDBGrid::SourceRow(int row) const
{
    return FProxy->SourceRow(row);
}

int TDBGrid::ShownRow(int sourceRow) const
{
    return FProxy->ShownRow(sourceRow);
}

QVariant TDBGrid::PlainValue(int row, int column) const
{
    return FProxy->RawValue(row, column);
}

QString TDBGrid::DisplayText(int row, int column, bool plain) const
{
    return FProxy->CellText(row, column, plain);
}

QList<QList<QVariant>> TDBGrid::PlainRows(const QList<int> &columns) const
{
    // An empty list stands for the visible columns in display order; columns named by the caller
    // are taken as given, hidden or not. Rows not yet fetched into the proxy are not part of the
    // result.
    QList<int> wanted = columns;
    if (wanted.isEmpty()) {
        const QHeaderView *header = FView->horizontalHeader();
        for (int v = 0; v < header->count(); ++v)
            if (!header->isSectionHidden(header->logicalIndex(v)))
                wanted << header->logicalIndex(v);
    }
    QList<QList<QVariant>> rows;
    rows.reserve(RowCount());
    for (int r = 0; r < RowCount(); ++r) {
        QList<QVariant> values;
        values.reserve(wanted.size());
        for (int c : wanted)
            values << FProxy->RawValue(r, c);
        rows << values;
    }
    return rows;
}

void TDBGrid::SetRowSelect(bool rows)
{
    const auto behaviour = rows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems;
    FView->setSelectionBehavior(behaviour);
    FFrozen->setSelectionBehavior(behaviour);
}

// Names the selection by the widest form that fits, tested in this order: all rows, whole rows,
// whole columns, then a rectangle of cells. Rows are shown rows in ascending order, and columns
// follow the display.
TDBGridSelection TDBGrid::Selection() const
{
    TDBGridSelection selection;
    const QItemSelectionModel *model = FView->selectionModel();
    const int rows = RowCount();
    if (rows == 0)
        return selection;
    const QHeaderView *header = FView->horizontalHeader();
    const auto byDisplayOrder = [header](QList<int> &columns) {
        std::sort(columns.begin(), columns.end(), [header](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    };
    const QModelIndexList selectedRows = model->selectedRows();
    // The flag matters when single cells can be selected: a full selection would otherwise be
    // found as a set of whole columns.
    if (FAllSelected || (FView->selectionBehavior() == QAbstractItemView::SelectRows && selectedRows.size() == rows)) {
        selection.Kind = TDBGridSelectionKind::All;
        for (int r = 0; r < rows; ++r)
            selection.Rows << r;
        return selection;
    }
    if (FView->selectionBehavior() == QAbstractItemView::SelectRows) {
        if (selectedRows.isEmpty())
            return selection;
        selection.Kind = TDBGridSelectionKind::Rows;
        for (const QModelIndex &i : selectedRows)
            selection.Rows << i.row();
        // The selection model returns rows in the order they were selected, not by position.
        std::sort(selection.Rows.begin(), selection.Rows.end());
        return selection;
    }
    const QModelIndexList selectedColumns = model->selectedColumns();
    if (!selectedColumns.isEmpty()) {
        selection.Kind = TDBGridSelectionKind::Columns;
        for (const QModelIndex &i : selectedColumns)
            selection.Columns << i.column();
        byDisplayOrder(selection.Columns);
        for (int r = 0; r < rows; ++r)
            selection.Rows << r;
        return selection;
    }
    const QModelIndexList cells = model->selectedIndexes();
    if (cells.isEmpty())
        return selection;
    int top = rows;
    int bottom = -1;
    QList<int> columns;
    // Loose cells become the area around them: cells at row 2, column 1 and row 5, column 3 give
    // rows 2 to 5 with columns 1 and 3. Rows in between are filled in, columns without a selected
    // cell are not.
    for (const QModelIndex &i : cells) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        if (!columns.contains(i.column()))
            columns << i.column();
    }
    selection.Kind = TDBGridSelectionKind::Rectangle;
    for (int r = top; r <= bottom; ++r)
        selection.Rows << r;
    byDisplayOrder(columns);
    selection.Columns = columns;
    return selection;
}

void TDBGrid::SelectAllRows()
{
    FView->selectAll();
    // Must follow selectAll, whose selectionChanged signal clears the flag.
    FAllSelected = true;
}

void TDBGrid::ClearSelection()
{
    FView->clearSelection();
    FAllSelected = false;
}

void TDBGrid::SetKeywords(const QStringList &keywords)
{
    FKeywords = keywords;
    FProxy->SetKeywords(keywords);
}

// Searches from the row after or before the current one, so repeated calls go from hit to hit. It
// does not wrap round at the end, and a failed search leaves the current cell where it was.
bool TDBGrid::FindNext(const TDBGridFindOptions &options)
{
    if (options.Text.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = options.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto matches = [&](int row) {
        const QHeaderView *header = FView->horizontalHeader();
        for (int v = 0; v < header->count(); ++v) {
            const int c = header->logicalIndex(v);
            // A column asked for is searched even if hidden; without one, the visible columns are.
            if (options.Column >= 0 ? c != options.Column : header->isSectionHidden(c))
                continue;
            const QString text = FProxy->CellText(row, c);
            const bool hit = options.Match == TDBGridFindOptions::Whole       ? text.compare(options.Text, cs) == 0
                             : options.Match == TDBGridFindOptions::FromStart ? text.startsWith(options.Text, cs)
                                                                             : text.contains(options.Text, cs);
            if (hit)
                return true;
        }
        return false;
    };
    const int current = FView->currentIndex().isValid() ? FView->currentIndex().row() : -1;
    // From row 4 the search starts at 5 going down or 3 going up. Without a current cell it starts
    // at the first or the last row.
    int row = options.Down ? current + 1 : (current < 0 ? RowCount() : current) - 1;
    while (row >= 0) {
        if (row >= RowCount()) {
            // Rows not read yet are searched too.
            if (!options.Down || !FProxy->canFetchMore(QModelIndex()))
                break;
            FProxy->fetchMore(QModelIndex());
            // The fetch brought no row, so going on would loop without end.
            if (row >= RowCount())
                break;
        }
        if (matches(row)) {
            // Without a column of its own the search keeps the current one, and the first if there
            // is no current cell.
            const QModelIndex index = FProxy->index(row, std::max(0, options.Column >= 0 ? options.Column : FView->currentIndex().column()));
            FView->setCurrentIndex(index);
            FView->scrollTo(index);
            return true;
        }
        row += options.Down ? 1 : -1;
    }
    return false;
}

void TDBGrid::ShowFindDialog()
{
    // The grid keeps no pointer to the dialog; it is looked up among the child objects, so an
    // existing one is shown again with its state.
    auto *dialog = findChild<TGridFindDialog *>();
    if (!dialog)
        dialog = new TGridFindDialog(*this);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TDBGrid::SetFooterVisible(bool visible)
{
    FFooterVisible = visible;
    // Rebuild decides on the footer, because the switch alone does not show it without a summed
    // column.
    Rebuild();
}

QString TDBGrid::FooterText(int column) const
{
    return FProxy->FooterText(column);
}

void TDBGrid::SetLoading(bool loading, const QString &text)
{
    FLoading = loading;
    FLoadingText = text;
    QPalette palette = FView->palette();
    // The rows' background turns to the button colour while loading. Both views are set, or the
    // frozen columns would stand out.
    palette.setColor(QPalette::Base, loading ? QApplication::palette().color(QPalette::Button)
                                             : QApplication::palette().color(QPalette::Base));
    FView->setPalette(palette);
    FFrozen->setPalette(palette);
    // While loading, the overlay itself is the target of mouse events over the cells; otherwise
    // they go through it to the rows.
    FOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, !loading);
    UpdateOverlay();
}

void TDBGrid::SetEmptyText(const QString &text)
{
    FEmptyText = text;
    UpdateOverlay();
}

void TDBGrid::UpdateOverlay()
{
    if (!FOverlay)
        return;
    FOverlay->setGeometry(FView->viewport()->rect());
    // Loading goes before emptiness. The text for no rows needs an active model, so a grid whose
    // data has not been opened stays blank.
    if (FLoading)
        FOverlay->SetText(FLoadingText);
    else if (RowCount() == 0 && FModel && FModel->Active())
        FOverlay->SetText(FEmptyText);
    else
        FOverlay->SetText(QString());
    FOverlay->raise();
}

void TDBGrid::WordWrapOff()
{
    for (int c = 0; c < FProxy->Columns().size(); ++c) {
        // Changed through a copy and UpdateColumn, since the proxy owns the list. Each column has
        // to be changed because the delegate goes by the column's setting, not the view's.
        TDBGridColumn def = FProxy->Columns()[c];
        if (def.WordWrap) {
            def.WordWrap = false;
            FProxy->UpdateColumn(c, def);
        }
    }
    FView->setWordWrap(false);
    FView->viewport()->update();
}

void TDBGrid::PostEditor()
{
    // The editor may be open in either view, and each has its own delegate. One that has closed in
    // the meantime reads as null.
    for (TDBGridDelegate *delegate : {FDelegate, FFrozenDelegate}) {
        QWidget *editor = delegate->Editor();
        if (!editor)
            continue;
        // Commit goes before close: the view answers it by calling setModelData while the editor
        // still holds the text.
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDBGrid::StoreTagHits(int sourceRow, const QList<QPair<QRect, TDBGridTag>> &hits)
{
    FTagHits.insert(sourceRow, hits);
}

// Gives the source row of the tag at this place, or -1; the tag is written only on a hit. The
// position is turned into one inside the cell, because that is how the hits were stored.
int TDBGrid::TagAt(const QPoint &viewportPos, TDBGridTag *tag) const
{
    const QModelIndex index = FView->indexAt(viewportPos);
    if (!index.isValid() || FProxy->Columns()[index.column()].Kind != TDBGridColumnKind::Tags)
        return -1;
    const int sourceRow = FProxy->SourceRow(index.row());
    const QPoint inCell = viewportPos - FView->visualRect(index).topLeft();
    for (const auto &[rect, t] : FTagHits.value(sourceRow)) {
        if (rect.contains(inCell)) {
            if (tag)
                *tag = t;
            return sourceRow;
        }
    }
    return -1;
}

QList<QRect> TDBGrid::TagRects(int sourceRow) const
{
    QList<QRect> rects;
    const int shown = FProxy->ShownRow(sourceRow);
    int column = -1;
    // With several tag columns the last one counts, as the loop does not stop at the first.
    for (int c = 0; c < FProxy->Columns().size(); ++c)
        if (FProxy->Columns()[c].Kind == TDBGridColumnKind::Tags)
            column = c;
    if (shown < 0 || column < 0)
        return rects;
    // The reverse of the step in PaintTags: adding the cell's corner gives rectangles in the
    // viewport as it is scrolled now.
    const QPoint origin = FView->visualRect(FProxy->index(shown, column)).topLeft();
    for (const auto &hit : FTagHits.value(sourceRow))
        rects << hit.first.translated(origin);
    return rects;
}

void TDBGrid::HoverAt(const QPoint &viewportPos)
{
    TDBGridTag tag;
    const int row = TagAt(viewportPos, &tag);
    if (row < 0) {
        // Off the tags the target is forgotten, so coming back to the same tag starts the wait
        // again.
        FLastHoverRow = -1;
        FLastHoverTag = -1;
        FHintTimer->stop();
        return;
    }
    // Measured from the place where the wait last started, not from the previous event, so slow
    // drifting adds up. A shift of 3 and 3 restarts the timer, 2 and 3 does not.
    const bool moved = (viewportPos - FLastHoverPos).manhattanLength() > 5;
    if (row != FLastHoverRow || tag.Id != FLastHoverTag || moved) {
        // A new target, or the mouse moved on: the hint waits for the pause again.
        FLastHoverRow = row;
        FLastHoverTag = tag.Id;
        FLastHoverPos = viewportPos;
        FLastHoverTick = QDateTime::currentMSecsSinceEpoch();
        FHintTimer->start(std::max(1, style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay)));
    }
}

void TDBGrid::HintTimeout()
{
    TDBGridTag tag;
    const int row = TagAt(FLastHoverPos, &tag);
    // Rows may have scrolled or been rebuilt during the wait, so the tag is looked up again and
    // must still be the same one.
    if (row < 0 || row != FLastHoverRow || tag.Id != FLastHoverTag)
        return;
    const QString text = tag.HintTitle.isEmpty() ? tag.HintText
                         : tag.HintText.isEmpty() ? tag.HintTitle
                                                  : tag.HintTitle + u'\n' + tag.HintText;
    if (!text.isEmpty())
        QToolTip::showText(FView->viewport()->mapToGlobal(FLastHoverPos), text, FView->viewport());
    // Emitted even when both texts are empty and no tooltip came up, so a listener can show a hint
    // of its own.
    emit TagHintShown(row, tag);
}

// Returns true when the key is used up. Font size and search work at any time; the keys below the
// editing test are ordinary characters that an open editor needs.
bool TDBGrid::HandleKey(QKeyEvent *event)
{
    // Some platforms set the keypad flag on arrow keys, and the exact comparisons below would then
    // fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == (Qt::ControlModifier | Qt::AltModifier) && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        ChangeFontSizes(event->key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_F) {
        ShowFindDialog();
        return true;
    }
    if (FView->Editing())
        return false;
    if (mods == Qt::NoModifier && event->key() == Qt::Key_G) {
        SaveLayout();
        return true;
    }
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Space && TickColumn() >= 0 && RowCount() > 0) {
        const QModelIndex current = FView->currentIndex();
        const int row = current.isValid() ? current.row() : 0;
        // Read before the toggle, since afterwards this row number may belong to another record.
        const QVariant key = FModel->Value(FProxy->SourceRow(row), FModel->KeyColumn());
        ToggleTick(row);
        // On to the next row (of the same key, should the tick have read the rows again).
        const int now = FProxy->ShownRow(FModel->RowOfKey(key));
        const int at = now < 0 ? row : now;
        // Moves on even after a refused tick. On the last of 50 rows, 49 + 1 is not below 50, so
        // more rows are fetched, and the current cell goes to row 50 if one arrived.
        if (at + 1 < RowCount() || FProxy->canFetchMore(QModelIndex())) {
            if (at + 1 >= RowCount())
                FProxy->fetchMore(QModelIndex());
            if (at + 1 < RowCount())
                FView->setCurrentIndex(FProxy->index(at + 1, current.isValid() ? current.column() : 0));
        }
        return true;
    }
    return false;
}

QTableView *TDBGrid::View() const
{
    return FView;
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The overlay and the frozen view are in no layout, so they are fitted by hand here. The event
    // itself is passed on untouched.
    if ((watched == FView || watched == FView->viewport()) && event->type() == QEvent::Resize) {
        UpdateOverlay();
        UpdateFrozenView();
    }
    if (watched == FView && event->type() == QEvent::FocusOut)
        FFooter->update();
    return QWidget::eventFilter(watched, event);
}
