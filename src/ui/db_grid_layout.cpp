#include "ui/db_grid_layout.h"

#include "data/grids/grid_model.h"
#include "ui/db_grid.h"
#include "ui/grid_clipboard.h"
#include "ui/grid_export.h"
#include "ui/grid_print.h"
#include "ui/message_dialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <set>

namespace {

// The grid's rows as a model for the writers: the edit role gives what an export writes (the plain value;
// for a column with a code list or a date format the text it stands for, unmasked), the display role what
// the screen shows.
class TDBGridOutputModel : public QAbstractTableModel {
public:
    explicit TDBGridOutputModel(TDBGrid &grid) : FGrid(grid) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : FGrid.RowCount(); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : FGrid.View()->model()->columnCount();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        if (role == Qt::DisplayRole)
            return FGrid.DisplayText(index.row(), index.column());
        if (role == Qt::TextAlignmentRole)
            return FGrid.View()->model()->index(index.row(), index.column()).data(role);
        if (role != Qt::EditRole)
            return QVariant();
        const QList<TDBGridColumn> &columns = Definitions();
        if (index.column() < columns.size()) {
            const TDBGridColumn &def = columns[index.column()];
            if (!def.KeyList.isEmpty() || def.Format.contains(QStringLiteral("yy")) || def.Format.contains(QStringLiteral("hh")))
                return FGrid.DisplayText(index.row(), index.column(), true);
        }
        return FGrid.PlainValue(index.row(), index.column());
    }
    bool canFetchMore(const QModelIndex &) const override
    {
        return FGrid.DataModel() && FGrid.DataModel()->canFetchMore(QModelIndex());
    }
    void fetchMore(const QModelIndex &) override
    {
        if (FGrid.DataModel())
            FGrid.DataModel()->FetchAll();
    }

private:
    // The definitions by logical column (the order of the grid's own column list).
    const QList<TDBGridColumn> &Definitions() const
    {
        if (FDefinitions.isEmpty()) {
            const QList<TDBGridColumn> shown = FGrid.Columns();
            const QHeaderView *header = FGrid.View()->horizontalHeader();
            FDefinitions.resize(shown.size());
            for (int visual = 0; visual < shown.size(); ++visual) {
                const int logical = header->logicalIndex(visual);
                if (logical >= 0 && logical < shown.size())
                    FDefinitions[logical] = shown[visual];
            }
        }
        return FDefinitions;
    }

    TDBGrid &FGrid;
    mutable QList<TDBGridColumn> FDefinitions;
};

void FetchAll(TDBGrid &grid)
{
    if (grid.DataModel())
        grid.DataModel()->FetchAll();
}

} // namespace

// --- TDBGridLayout ------------------------------------------------------------------------------------

TDBGridLayout::TDBGridLayout(TDBGrid *grid, const QString &formClassName)
    : QObject(grid), FGrid(grid), FFormClassName(formClassName)
{
    Q_ASSERT(grid);
    setObjectName(QStringLiteral("gridLayoutBinding"));
    for (const TDBGridColumn &column : grid->Columns())
        IdOf(column);
}

TDBGridLayout *TDBGridLayout::Of(const TDBGrid &grid)
{
    return grid.findChild<TDBGridLayout *>(QString(), Qt::FindDirectChildrenOnly);
}

TDBGridLayout *TDBGridLayout::Bind(TDBGrid &grid, TGridLayoutStore &store, const QString &formClassName)
{
    TDBGridLayout *binding = Of(grid);
    if (!binding)
        binding = new TDBGridLayout(&grid, formClassName);
    grid.SetLayoutSaver([&store, binding](TDBGrid &) { store.SaveGridLayout(*binding); });
    return binding;
}

int TDBGridLayout::IdOf(const TDBGridColumn &column) const
{
    const QString key = column.EffectiveId();
    const auto found = FIds.constFind(key);
    if (found != FIds.constEnd())
        return *found;
    const int id = int(FIds.size());
    FIds.insert(key, id);
    return id;
}

QObject *TDBGridLayout::GridObject() const { return FGrid.data(); }

QString TDBGridLayout::FormClassName() const
{
    if (!FFormClassName.isEmpty() || !FGrid)
        return FFormClassName;
    return QString::fromLatin1(FGrid->window()->metaObject()->className());
}

bool TDBGridLayout::DataSetOpen() const { return FGrid && FGrid->DataModel() && FGrid->DataModel()->Active(); }

QList<IGridLayoutTarget::TColumn> TDBGridLayout::Columns() const
{
    QList<TColumn> columns;
    if (!FGrid)
        return columns;
    const QList<TDBGridColumn> shown = FUpdates > 0 ? FPending : FGrid->Columns();
    for (int i = 0; i < shown.size(); ++i)
        columns.append({IdOf(shown[i]), shown[i].Field, i, shown[i].Width, shown[i].Visible});
    // Ids and counts refer to the design order.
    std::sort(columns.begin(), columns.end(), [](const TColumn &a, const TColumn &b) { return a.Id < b.Id; });
    return columns;
}

void TDBGridLayout::BeginColumnUpdate()
{
    if (FUpdates++ == 0 && FGrid)
        FPending = FGrid->Columns();
}

void TDBGridLayout::EndColumnUpdate()
{
    if (FUpdates == 0 || --FUpdates > 0 || !FGrid)
        return;
    for (int i = 0; i < FPending.size(); ++i)
        FPending[i].Order = i;
    FGrid->SetColumns(FPending);
    FPending.clear();
}

void TDBGridLayout::ApplyColumn(int id, int index, int width, bool visible)
{
    BeginColumnUpdate();
    const auto found = std::find_if(FPending.begin(), FPending.end(), [&](const TDBGridColumn &c) { return IdOf(c) == id; });
    if (found != FPending.end()) {
        TDBGridColumn column = *found;
        FPending.erase(found);
        if (width > 0)
            column.Width = width;
        column.Visible = visible;
        FPending.insert(std::clamp(index, 0, int(FPending.size())), column);
    }
    EndColumnUpdate();
}

int TDBGridLayout::FrozenCols() const { return FGrid ? FGrid->FrozenCols() : 0; }
void TDBGridLayout::SetFrozenCols(int count)
{
    if (FGrid)
        FGrid->SetFrozenCols(count);
}

IGridLayoutTarget::TFontSizes TDBGridLayout::FontSizes() const
{
    if (!FGrid)
        return {};
    const TDBGridFonts fonts = FGrid->Fonts();
    return {fonts.Content.pointSize(), fonts.Footer.pointSize(), fonts.Title.pointSize()};
}

void TDBGridLayout::SetFontSizes(const TFontSizes &sizes)
{
    if (!FGrid)
        return;
    TDBGridFonts fonts = FGrid->Fonts();
    if (sizes.Content > 0)
        fonts.Content.setPointSize(sizes.Content);
    if (sizes.Footer > 0)
        fonts.Footer.setPointSize(sizes.Footer);
    if (sizes.Title > 0)
        fonts.Title.setPointSize(sizes.Title);
    FGrid->SetFonts(fonts);
}

QList<IGridLayoutTarget::TSortMark> TDBGridLayout::SortMarks() const
{
    QList<TSortMark> marks;
    if (!FGrid)
        return marks;
    const QList<TDBGridColumn> columns = FGrid->Columns();
    for (const TDBGridSortMark &mark : FGrid->SortMarks()) {
        const auto column = std::find_if(columns.begin(), columns.end(),
                                         [&](const TDBGridColumn &c) { return c.Field.compare(mark.Field, Qt::CaseInsensitive) == 0; });
        if (column != columns.end())
            marks.append({IdOf(*column), mark.Descending});
    }
    return marks;
}

void TDBGridLayout::ApplySortMarks(const QList<TSortMark> &marks)
{
    if (!FGrid)
        return;
    const QList<TDBGridColumn> columns = FGrid->Columns();
    QList<TDBGridSortMark> fields;
    for (const TSortMark &mark : marks) {
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const TDBGridColumn &c) { return IdOf(c) == mark.Id; });
        if (column != columns.end())
            fields.append({column->Field, mark.Desc});
    }
    FGrid->SetSortMarks(fields);
}

// --- export, print, copy ------------------------------------------------------------------------------

TGridOutputColumns DBGridOutputColumns(const TDBGrid &grid)
{
    TGridOutputColumns output;
    const QHeaderView *header = grid.View()->horizontalHeader();
    const QList<TDBGridColumn> shown = grid.Columns();
    for (int visual = 0; visual < shown.size(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical) || shown[visual].Kind == TDBGridColumnKind::Tags)
            continue;
        output.append({shown[visual].Title, logical, header->sectionSize(logical)});
    }
    return output;
}

bool ExportDBGrid(TDBGrid &grid, const QString &fileName, QString *error)
{
    grid.PostEditor();
    FetchAll(grid);
    TDBGridOutputModel model(grid);
    return WriteGridXlsx(model, DBGridOutputColumns(grid), fileName, error);
}

bool ExportDBGridWithDialog(QWidget *parent, TDBGrid &grid)
{
    grid.PostEditor();
    FetchAll(grid);
    TDBGridOutputModel model(grid);
    TGridExportController controller;
    controller.UseDialogs(parent);
    return controller.Export(model, DBGridOutputColumns(grid));
}

int PrintDBGrid(TDBGrid &grid, QPrinter &printer, const QString &title)
{
    FetchAll(grid);
    TDBGridOutputModel model(grid);
    TGridPrintDocument document(model, DBGridOutputColumns(grid), title);
    document.SetFont(grid.Fonts().Content);
    return document.Print(printer);
}

void ShowDBGridPrintPreview(QWidget *parent, TDBGrid &grid, const QString &title)
{
    if (!CanShowDialogs())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&grid, &title](QPrinter *target) { PrintDBGrid(grid, *target, title); });
    dialog.exec();
}

QString DBGridSelectionText(const TDBGrid &grid)
{
    const TDBGridSelection selection = grid.Selection();
    if (selection.Kind == TDBGridSelectionKind::None)
        return QString();
    QList<int> columns = selection.Columns;
    if (selection.Kind == TDBGridSelectionKind::Rows || selection.Kind == TDBGridSelectionKind::All || columns.isEmpty())
        for (const TGridOutputColumn &column : DBGridOutputColumns(grid))
            columns << column.Column;
    QStringList lines;
    for (const int row : selection.Rows) {
        QStringList cells;
        for (const int column : columns) {
            QString text = grid.DisplayText(row, column);
            text.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
            cells << text;
        }
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool CopyDBGridSelection(TDBGrid &grid)
{
    if (grid.Selection().Kind == TDBGridSelectionKind::None)
        return false;
    QApplication::clipboard()->setText(DBGridSelectionText(grid));
    QToolTip::showText(grid.mapToGlobal(grid.rect().center()), CopiedText, &grid);
    return true;
}
