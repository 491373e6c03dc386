/*
 * Carries grid layouts between live grids and two kinds of storage: JSON records in the local
 * settings and older ini sections held in memory. The store talks to grids only through
 * IGridLayoutTarget, and TTableViewLayout translates those calls to a QTableView and its header.
 * Saving takes a snapshot of the grid into a record; restoring replays it between
 * BeginColumnUpdate and EndColumnUpdate, with sort marks last. A focus watcher starts the
 * automatic restore, and a mark on the grid object keeps it from running twice on the same grid.
 */
#include "ui/grid_layout.h"

#include "data/grids/grid_model.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "runtime/app_paths.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

const QString GridLayoutLogTag = QStringLiteral("表格布局");
// A dynamic property on the grid's own object: the mark disappears with the grid, so a window that
// is created again gets its layout restored again.
const char *const RestoredMark = "gridLayoutRestored";
const char *const AliasProperty = "gridLayoutAlias";

TGridLayoutStore *GCurrent = nullptr;

// Removes every leading capital T, not just one: "TfrmMain" gives "frmMain", "TTest" gives "est".
// The result is part of the stored key, so another rule here would leave saved layouts unfound.
QString WithoutLeadingT(const QString &name)
{
    int start = 0;
    while (start < name.size() && name[start] == u'T')
        ++start;
    return name.mid(start);
}

// The result points into columns and is valid only while that list lives unchanged.
const IGridLayoutTarget::TColumn *FindById(const QList<IGridLayoutTarget::TColumn> &columns, int id)
{
    for (const auto &column : columns)
        if (column.Id == id)
            return &column;
    return nullptr;
}

const IGridLayoutTarget::TColumn *FindByField(const QList<IGridLayoutTarget::TColumn> &columns, const QString &field)
{
    for (const auto &column : columns)
        if (column.Field.compare(field, Qt::CaseInsensitive) == 0)
            return &column;
    return nullptr;
}

} // namespace

// --- TGridLayoutStore ---------------------------------------------------------------------------------

TGridLayoutStore::TGridLayoutStore(TLocalSettings &settings) : FSettings(settings)
{
    ShowMessage = [](const QString &text) {
        if (CanShowDialogs())
            ShowMessageDialog(nullptr, QStringLiteral("提示"), QString(), text);
        else
            TLog::Info(GridLayoutLogTag, text);
    };
}

TGridLayoutStore::~TGridLayoutStore()
{
    // The watcher's lambda holds this store but its context object is qApp, so the connection
    // would outlive the store and call into freed memory.
    QObject::disconnect(FWatch);
    if (GCurrent == this)
        GCurrent = nullptr;
}

// Replaces both objects, so pointers taken earlier from MainIniLayouts or OtherIniLayouts become
// invalid. The settings store is not touched here.
void TGridLayoutStore::LoadLegacyLayouts(const QString &mainFile, const QString &otherFile)
{
    FMainIni = std::make_unique<TLegacyGridLayouts>(mainFile);
    FOtherIni = std::make_unique<TLegacyGridLayouts>(otherFile);
}

TGridLayoutStore *TGridLayoutStore::Current() { return GCurrent; }
void TGridLayoutStore::SetCurrent(TGridLayoutStore *store) { GCurrent = store; }

void TGridLayoutStore::RegisterGridAlias(const IGridLayoutTarget &grid, const QString &alias)
{
    // Kept on the grid itself, so the alias goes with it.
    grid.GridObject()->setProperty(AliasProperty, alias);
}

QString TGridLayoutStore::LayoutKey(const IGridLayoutTarget &grid) const
{
    const QString alias = grid.GridObject()->property(AliasProperty).toString();
    return QStringLiteral("gridLayout.") + WithoutLeadingT(grid.FormClassName()) + u'.' +
           (alias.isEmpty() ? grid.GridName() : alias);
}

bool TGridLayoutStore::LayoutRestored(const IGridLayoutTarget &grid)
{
    return grid.GridObject()->property(RestoredMark).toBool();
}

// The checks run before the mark is set: a grid whose rows are closed, or that has no record yet,
// stays unmarked and is tried again at the next activation. With force the mark is ignored, but
// open rows and a record are still required.
bool TGridLayoutStore::RestoreGridLayout(IGridLayoutTarget &grid, bool force)
{
    if (!grid.DataSetOpen())
        return false;
    const QString key = LayoutKey(grid);
    const TJson record = FSettings.ItemByPath(key);
    if (!record.IsObject())
        return false;
    if (LayoutRestored(grid) && !force)
        return false;
    grid.GridObject()->setProperty(RestoredMark, true);

    // From here on each way out has to pass EndColumnUpdate exactly once; the branch with sort
    // marks does so itself and returns.
    grid.BeginColumnUpdate();
    grid.SetFrozenCols(int(record.IntByName(QStringLiteral("frozenCols"), 0)));
    if (const TJson *fonts = record.Find(QStringLiteral("fonts")); fonts && fonts->IsObject()) {
        IGridLayoutTarget::TFontSizes sizes = grid.FontSizes();
        // A size absent from the record keeps the grid's present one.
        sizes.Content = int(fonts->IntByPath(QStringLiteral("content.size"), sizes.Content));
        sizes.Footer = int(fonts->IntByPath(QStringLiteral("footer.size"), sizes.Footer));
        sizes.Title = int(fonts->IntByPath(QStringLiteral("title.size"), sizes.Title));
        grid.SetFontSizes(sizes);
    }
    // A snapshot taken before any move. Its ids and fields identify the columns, while its Index
    // and Width serve as defaults for values the record lacks.
    const QList<IGridLayoutTarget::TColumn> columns = grid.Columns();
    if (const TJson *stored = record.Find(QStringLiteral("columns")); stored && stored->IsArray()) {
        if (stored->Count() == columns.size()) {
            // Positions are applied in ascending order, so each move lands where the record says.
            QList<const TJson *> entries;
            for (int i = 0; i < stored->Count(); ++i)
                entries << &stored->At(i);
            // With A, B, C on screen and a record of C=0, A=1, B=2, moving C to 0 gives C, A, B,
            // and the other two are already in place. Applied in another order, a later move could
            // shift a column that was already placed. Equal positions keep their stored order.
            std::stable_sort(entries.begin(), entries.end(), [](const TJson *a, const TJson *b) {
                return a->IntByName(QStringLiteral("index"), 0) < b->IntByName(QStringLiteral("index"), 0);
            });
            for (const TJson *entry : entries) {
                const QString field = entry->ValueByName(QStringLiteral("field"));
                // An entry without an id looks up -1 and is then matched by its field, ignoring
                // case.
                const IGridLayoutTarget::TColumn *column = FindById(columns, int(entry->IntByName(QStringLiteral("id"), -1)));
                if (!column)
                    column = FindByField(columns, field);
                // An id that now belongs to another field (the grid changed) is left alone.
                if (!column || column->Field.compare(field, Qt::CaseInsensitive) != 0)
                    continue;
                grid.ApplyColumn(column->Id, int(entry->IntByName(QStringLiteral("index"), column->Index)),
                                 int(entry->IntByName(QStringLiteral("width"), column->Width)),
                                 entry->BoolByName(QStringLiteral("visible"), true));
            }
        } else {
            TLog::Info(GridLayoutLogTag, QStringLiteral("%1 的列数已变化（保存 %2，现有 %3），保留设计的列")
                                   .arg(key).arg(stored->Count()).arg(columns.size()));
        }
    }
    if (const TJson *sortBy = record.Find(QStringLiteral("sortBy")); sortBy && sortBy->IsArray()) {
        QList<IGridLayoutTarget::TSortMark> marks;
        for (int i = 0; i < sortBy->Count(); ++i) {
            const int id = int(sortBy->At(i).IntByName(QStringLiteral("id"), -1));
            // A mark for a column the grid no longer has is dropped; the remaining marks keep
            // their order, which is their sort priority.
            if (FindById(columns, id))
                marks.append({id, sortBy->At(i).BoolByName(QStringLiteral("desc"), false)});
        }
        grid.EndColumnUpdate();
        // After the columns, which a grid may rebuild on ending the update.
        if (!marks.isEmpty())
            grid.ApplySortMarks(marks);
        return true;
    }
    grid.EndColumnUpdate();
    return true;
}

// Replaces the whole record under the grid's key. The restored mark is not set here, so a grid
// saved before any restore can still get this record applied at the next activation.
void TGridLayoutStore::SaveGridLayout(const IGridLayoutTarget &grid)
{
    TJson record = TJson::Object();
    record.Add(QStringLiteral("frozenCols"), TJson(grid.FrozenCols()));
    const IGridLayoutTarget::TFontSizes sizes = grid.FontSizes();
    auto size = [](int points) {
        TJson font = TJson::Object();
        font.Add(QStringLiteral("size"), TJson(points));
        return font;
    };
    TJson fonts = TJson::Object();
    fonts.Add(QStringLiteral("content"), size(sizes.Content));
    fonts.Add(QStringLiteral("footer"), size(sizes.Footer));
    fonts.Add(QStringLiteral("title"), size(sizes.Title));
    record.Add(QStringLiteral("fonts"), fonts);
    // Grids without sort marking write no "sortBy" at all. A marking grid with nothing sorted
    // writes an empty array, and restoring that leaves the grid's current sorting as it is.
    if (grid.HasSortMarking()) {
        TJson sortBy = TJson::Array();
        for (const auto &mark : grid.SortMarks()) {
            TJson item = TJson::Object();
            item.Add(QStringLiteral("id"), TJson(mark.Id));
            item.Add(QStringLiteral("desc"), TJson(mark.Desc));
            sortBy.Add(item);
        }
        record.Add(QStringLiteral("sortBy"), sortBy);
    }
    QList<IGridLayoutTarget::TColumn> columns = grid.Columns();
    // The list is written in screen order; the ids still tell which design column each entry
    // belongs to.
    std::stable_sort(columns.begin(), columns.end(), [](const auto &a, const auto &b) { return a.Index < b.Index; });
    TJson list = TJson::Array();
    for (const auto &column : columns) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("id"), TJson(column.Id));
        item.Add(QStringLiteral("field"), TJson(column.Field));
        item.Add(QStringLiteral("index"), TJson(column.Index));
        item.Add(QStringLiteral("width"), TJson(column.Width));
        item.Add(QStringLiteral("visible"), TJson(column.Visible));
        list.Add(item);
    }
    record.Add(QStringLiteral("columns"), list);
    FSettings.SetByPath(LayoutKey(grid), record);
    FSettings.SaveLocalSettings();
    if (ShowMessage)
        ShowMessage(SavedText);
}

// Only the stored record goes. The grid on screen keeps its columns and its restored mark, and
// settings are saved only when something was removed.
void TGridLayoutStore::ClearGridLayout(const IGridLayoutTarget &grid)
{
    if (FSettings.RemoveByPath(LayoutKey(grid)))
        FSettings.SaveLocalSettings();
}

int TGridLayoutStore::RestoreGridsOf(QWidget *root)
{
    if (!root)
        return 0;
    int restored = 0;
    // The search is recursive but leaves out root itself. Targets are recognised by dynamic_cast
    // because IGridLayoutTarget is not a QObject; an object that implements it without being a
    // QObject in this tree is not found.
    const QList<QObject *> objects = root->findChildren<QObject *>();
    for (QObject *object : objects)
        if (auto *grid = dynamic_cast<IGridLayoutTarget *>(object))
            restored += RestoreGridLayout(*grid, false) ? 1 : 0;
    return restored;
}

void TGridLayoutStore::WatchActiveWindows()
{
    // Needs an existing application object and connects only once, so repeated calls are harmless.
    if (FWatch || !qApp)
        return;
    FWatch = QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget *, QWidget *now) {
        // The new focus widget is null when focus leaves without a successor, so the active window
        // is asked instead. Focus moving inside one window ends at the next check. Going from
        // window A to B and back to A scans A again: grids already marked are skipped, while those
        // whose rows were opened meanwhile get their layout.
        QWidget *window = now ? now->window() : QApplication::activeWindow();
        if (!window || window == FLastActive)
            return;
        FLastActive = window;
        RestoreGridsOf(window);
    });
}

// --- TTableViewLayout ---------------------------------------------------------------------------------

TTableViewLayout::TTableViewLayout(QTableView *view, const QString &formClassName)
    : QObject(view), FView(view), FFormClassName(formClassName)
{
    Q_ASSERT(view);
}

QObject *TTableViewLayout::GridObject() const { return FView; }

QString TTableViewLayout::FormClassName() const
{
    if (!FFormClassName.isEmpty() || !FView)
        return FFormClassName;
    // Looked up at each call, not in the constructor, since the view may be placed into its window
    // only later. The layout key changes with the result.
    return QString::fromLatin1(FView->window()->metaObject()->className());
}

bool TTableViewLayout::DataSetOpen() const
{
    if (!FView || !FView->model())
        return false;
    const QAbstractItemModel *model = FView->model();
    // Sorting and filtering proxies are peeled off until the real model is reached. A proxy
    // without a source yields null, which ends the loop and makes the result false.
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    // A TGridModel can tell whether it is active; for other models, having at least one column
    // counts as open.
    if (const auto *grid = qobject_cast<const TGridModel *>(model))
        return grid->Active();
    return model && model->columnCount() > 0;
}

QList<IGridLayoutTarget::TColumn> TTableViewLayout::Columns() const
{
    QList<TColumn> columns;
    if (!FView || !FView->model())
        return columns;
    const QAbstractItemModel *model = FView->model();
    const QHeaderView *header = FView->horizontalHeader();
    // Ids are logical sections, which stay the same when the user drags columns; only visualIndex
    // follows the screen order.
    for (int logical = 0; logical < model->columnCount(); ++logical) {
        QVariant field = model->headerData(logical, Qt::Horizontal, GridFieldRole);
        if (!field.isValid())
            field = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole);
        // A hidden column reports width 0, which a restore leaves alone.
        columns.append({logical, field.toString(), header->visualIndex(logical), FView->columnWidth(logical),
                        !header->isSectionHidden(logical)});
    }
    return columns;
}

void TTableViewLayout::ApplyColumn(int id, int index, int width, bool visible)
{
    if (!FView)
        return;
    QHeaderView *header = FView->horizontalHeader();
    if (id < 0 || id >= header->count())
        return;
    // A stored position beyond the end becomes the last one: 9 in a grid of 5 columns gives 4. The
    // id check above ensures at least one section, so the range is never empty.
    const int to = std::clamp(index, 0, header->count() - 1);
    if (header->visualIndex(id) != to)
        header->moveSection(header->visualIndex(id), to);
    if (width > 0)
        header->resizeSection(id, width);
    header->setSectionHidden(id, !visible);
}

IGridLayoutTarget::TFontSizes TTableViewLayout::FontSizes() const
{
    if (!FView)
        return {};
    // The view has no footer font of its own: the size is only remembered, so that saving returns
    // what a restore brought, and falls back to the cell font when unset. A font sized in pixels
    // reports -1, which SetFontSizes skips for cells and titles.
    return {FView->font().pointSize(), FFooterFontSize > 0 ? FFooterFontSize : FView->font().pointSize(),
            FView->horizontalHeader()->font().pointSize()};
}

void TTableViewLayout::SetFontSizes(const TFontSizes &sizes)
{
    if (!FView)
        return;
    if (sizes.Content > 0) {
        QFont font = FView->font();
        font.setPointSize(sizes.Content);
        FView->setFont(font);
    }
    if (sizes.Title > 0) {
        QFont font = FView->horizontalHeader()->font();
        font.setPointSize(sizes.Title);
        FView->horizontalHeader()->setFont(font);
    }
    FFooterFontSize = sizes.Footer;
}

bool TTableViewLayout::HasSortMarking() const { return FView && FView->isSortingEnabled(); }

QList<IGridLayoutTarget::TSortMark> TTableViewLayout::SortMarks() const
{
    if (!FView)
        return {};
    const QHeaderView *header = FView->horizontalHeader();
    // The header may name a section that is not shown as sorted or is out of range; then there is
    // no mark to store.
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() < 0 ||
        header->sortIndicatorSection() >= header->count())
        return {};
    return {{header->sortIndicatorSection(), header->sortIndicatorOrder() == Qt::DescendingOrder}};
}

void TTableViewLayout::ApplySortMarks(const QList<TSortMark> &marks)
{
    // A plain view sorts by one column: the first mark.
    if (!FView || marks.isEmpty())
        return;
    // SortMarks reports nothing while the indicator is hidden, so it is switched on along with the
    // sorting.
    FView->horizontalHeader()->setSortIndicatorShown(true);
    FView->sortByColumn(marks.front().Id, marks.front().Desc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// --- TLegacyGridLayouts -------------------------------------------------------------------------------

QString TLegacyGridLayouts::MainFileName() { return TAppPaths::IniDir() + QStringLiteral("/MainDbgridLayout.ini"); }
QString TLegacyGridLayouts::OtherFileName() { return TAppPaths::IniDir() + QStringLiteral("/OtherDbgridLayout.ini"); }

TLegacyGridLayouts::TLegacyGridLayouts(const QString &fileName) : FFileName(fileName)
{
    if (!QFile::exists(fileName))
        return;
    const TIniFile ini(fileName);
    for (const QString &section : ini.ReadSections()) {
        QList<TEntry> entries;
        for (const auto &[field, value] : ini.ReadSectionValues(section)) {
            const QStringList parts = value.split(u',');
            // "3,120,1" gives position 3, width 120, visible. "3,120" has too few parts and
            // "3,abc,1" has no number, so both are dropped. In the third part only "0" hides the
            // column; any other text shows it.
            bool ok = parts.size() == 3;
            TEntry entry;
            entry.Field = field.trimmed();
            if (ok)
                entry.Index = parts[0].trimmed().toInt(&ok);
            if (ok)
                entry.Width = parts[1].trimmed().toInt(&ok);
            if (ok)
                entry.Visible = parts[2].trimmed() != QStringLiteral("0");
            if (ok && !entry.Field.isEmpty())
                entries << entry;
        }
        // Stored even when no entry was usable, so HasSection and Apply still treat the section as
        // present.
        FSections.insert(section.toLower(), entries);
    }
}

// Unlike a settings record, a section needs no matching column count: fields unknown to the grid
// are skipped, and columns without an entry are only shifted by the moves of others. The restored
// mark is left alone, so a settings layout can still be applied afterwards.
bool TLegacyGridLayouts::Apply(const QString &section, IGridLayoutTarget &grid) const
{
    const auto found = FSections.constFind(section.toLower());
    if (found == FSections.constEnd())
        return false;
    QList<TEntry> entries = *found;
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) { return a.Index < b.Index; });
    const QList<IGridLayoutTarget::TColumn> columns = grid.Columns();
    grid.BeginColumnUpdate();
    for (const TEntry &entry : entries)
        if (const IGridLayoutTarget::TColumn *column = FindByField(columns, entry.Field))
            grid.ApplyColumn(column->Id, entry.Index, entry.Width, entry.Visible);
    grid.EndColumnUpdate();
    return true;
}

bool TLegacyGridLayouts::Save(const QString &section, const IGridLayoutTarget &grid)
{
    TIniFile ini(FFileName);
    // Erased first, so that keys of fields the grid no longer has do not remain in the file.
    ini.EraseSection(section);
    QList<TEntry> entries;
    bool ok = true;
    for (const auto &column : grid.Columns()) {
        entries << TEntry{column.Field, column.Index, column.Width, column.Visible};
        // WriteString stands before "&& ok", so the remaining columns are still written after one
        // has failed, while the failure is kept in the result.
        ok = ini.WriteString(section, column.Field,
                             QStringLiteral("%1,%2,%3").arg(column.Index).arg(column.Width).arg(column.Visible ? 1 : 0)) &&
             ok;
    }
    // The memory copy is updated even when writing failed, so Apply in this run sees the new
    // layout.
    FSections.insert(section.toLower(), entries);
    return ok;
}

// An absent section counts as success; the memory copy is dropped whatever happens to the file.
bool TLegacyGridLayouts::Erase(const QString &section)
{
    FSections.remove(section.toLower());
    TIniFile ini(FFileName);
    return !ini.SectionExists(section) || ini.EraseSection(section);
}
