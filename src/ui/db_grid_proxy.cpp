/*
 * Keeps a list from shown row to source row over a grid model, filtered by keywords and ordered by
 * sort marks, and answers a view's questions through it. A column definition is tied to a source
 * column by field name, so a cell is looked up by both mappings and then turned into text. Texts
 * go through the display model, while editing, sorting and footer sums use the raw data. Signals
 * of the display model drive the updates: a reset maps columns before rebuilding rows, and a plain
 * append extends the list. Column mapping must precede row building, because the filter and the
 * sort depend on it.
 */
#include "ui/db_grid_proxy.h"

#include "data/grids/grid_model.h"
#include "data/connection/sql_dialect.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

// Cuts at the last bar, so a title of several bands keeps its innermost part: "A|B|C" gives "C"
// here and "A|B" from BandTitle. A title without a bar is returned whole.
QString TDBGridColumn::LeafTitle() const
{
    const qsizetype bar = Title.lastIndexOf(u'|');
    return bar < 0 ? Title : Title.mid(bar + 1);
}

QString TDBGridColumn::BandTitle() const
{
    const qsizetype bar = Title.lastIndexOf(u'|');
    return bar < 0 ? QString() : Title.left(bar);
}

TDBGridProxy::TDBGridProxy(QObject *parent) : QAbstractTableModel(parent) {}

// Swaps both models inside one reset. The old connections go first, otherwise a model no longer
// shown would still rebuild the rows. A null display makes the grid model its own display, and the
// text methods then read the data directly.
void TDBGridProxy::SetSource(TGridModel *model, QAbstractItemModel *display)
{
    beginResetModel();
    if (FDisplay)
        disconnect(FDisplay, nullptr, this, nullptr);
    if (FModel)
        disconnect(FModel, nullptr, this, nullptr);
    FModel = model;
    FDisplay = display ? display : static_cast<QAbstractItemModel *>(model);
    // A window may drop its models before its grid: the grid then shows nothing rather than freed rows.
    const auto gone = [this] {
        beginResetModel();
        FModel = nullptr;
        FDisplay = nullptr;
        FRows.clear();
        // One entry per column is kept at -1, so lookups by column still find a valid "no source"
        // entry after the models are gone.
        FSourceColumns.assign(FColumns.size(), -1);
        FFieldIndex.clear();
        endResetModel();
    };
    if (FModel)
        connect(FModel, &QObject::destroyed, this, gone);
    if (FDisplay && FDisplay != static_cast<QAbstractItemModel *>(FModel))
        connect(FDisplay, &QObject::destroyed, this, gone);
    if (FDisplay) {
        // The display model is the last of the chain: when it signals, every model below is up to date.
        connect(FDisplay, &QAbstractItemModel::modelAboutToBeReset, this, &TDBGridProxy::SourceAboutToReset);
        connect(FDisplay, &QAbstractItemModel::modelReset, this, &TDBGridProxy::SourceReset);
        connect(FDisplay, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { SourceRowsAboutToInsert(first, last); });
        connect(FDisplay, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { SourceRowsInserted(first, last); });
        connect(FDisplay, &QAbstractItemModel::dataChanged, this, &TDBGridProxy::SourceDataChanged);
        // A layout change may move rows without saying where, so the whole row list is built
        // again.
        connect(FDisplay, &QAbstractItemModel::layoutChanged, this, [this] { ResetAll(); });
    }
    MapColumns();
    RebuildRows();
    endResetModel();
}

void TDBGridProxy::SetColumns(const QList<TDBGridColumn> &columns)
{
    // The rows are rebuilt along with the columns, since the keyword filter searches the texts of
    // exactly these columns.
    beginResetModel();
    FColumns = columns;
    MapColumns();
    RebuildRows();
    endResetModel();
}

void TDBGridProxy::MapColumns()
{
    // Without an active model every column stays at -1, which readers take as an empty cell and
    // CanEdit as not editable.
    FFieldIndex.clear();
    FSourceColumns.assign(FColumns.size(), -1);
    if (!FModel || !FModel->Active())
        return;
    const QStringList &names = FModel->Query().Data().FieldNames();
    // Walking backwards lets the first of several equal names win, because a later insert
    // overwrites. With the fields "ID", "Name", "id", the key "id" is first set to 2 and finally
    // to 0.
    for (int i = names.size() - 1; i >= 0; --i) {
        FFieldIndex.insert(names[i], i);
        FFieldIndex.insert(names[i].toLower(), i);
    }
    for (int c = 0; c < FColumns.size(); ++c)
        FSourceColumns[c] = FColumns[c].Field.isEmpty() ? -1 : FFieldIndex.value(FColumns[c].Field.toLower(), -1);
}

int TDBGridProxy::SourceColumnOf(const QString &field) const
{
    // Rule hooks ask by name for every painted cell: the name as written is found without lower-casing.
    const auto it = FFieldIndex.constFind(field);
    return it != FFieldIndex.constEnd() ? *it : FFieldIndex.value(field.toLower(), -1);
}

// Bounds are checked against the data itself, so -1 from either mapping, or a row past the records
// read, gives an invalid value instead of an access out of range.
QVariant TDBGridProxy::SourceValue(int sourceRow, int sourceColumn) const
{
    if (!FModel || sourceColumn < 0 || sourceRow < 0)
        return QVariant();
    const TDataSet &data = FModel->Query().Data();
    if (sourceRow >= data.RecordCount() || sourceColumn >= data.FieldCount())
        return QVariant();
    return data.Value(sourceRow, sourceColumn);
}

// The inverse of SourceRow, -1 for a row the filter hides. Without sort and filter both numbers
// are equal; otherwise this is a linear search, which costs time when called for many rows.
int TDBGridProxy::ShownRow(int sourceRow) const
{
    if (sourceRow < 0)
        return -1;
    if (Identity())
        return sourceRow < int(FRows.size()) ? sourceRow : -1;
    const auto it = std::find(FRows.begin(), FRows.end(), sourceRow);
    return it == FRows.end() ? -1 : int(it - FRows.begin());
}

QVariant TDBGridProxy::RawValue(int row, int column) const
{
    return SourceValue(SourceRow(row), SourceColumn(column));
}

// Tag and check box columns have no text here. The display model is asked with the grid model's
// own row and column numbers, so it must keep rows and columns one to one with the source; a proxy
// that sorts or filters there would show the wrong cells.
QString TDBGridProxy::CellText(int row, int column, bool plain) const
{
    if (column < 0 || column >= FColumns.size())
        return QString();
    const TDBGridColumn &def = FColumns[column];
    if (def.Kind == TDBGridColumnKind::Tags || def.Kind == TDBGridColumnKind::CheckBox)
        return QString();
    const int sourceRow = SourceRow(row);
    const int sourceColumn = SourceColumn(column);
    if (sourceRow < 0 || sourceColumn < 0)
        return QString();
    QVariant value;
    if (plain || !FDisplay || FDisplay == static_cast<QAbstractItemModel *>(FModel))
        value = SourceValue(sourceRow, sourceColumn);
    else
        value = FDisplay->data(FDisplay->index(sourceRow, sourceColumn), Qt::DisplayRole);
    return FormatValue(def, value);
}

bool TDBGridProxy::CellChecked(int row, int column) const
{
    return AsBoolean(RawValue(row, column));
}

// Texts are tested here because QVariant's own conversion would take "f" for true. Case and
// surrounding blanks do not matter, so " F " is false; a text outside the listed ones counts as
// true, and null is false.
bool TDBGridProxy::AsBoolean(const QVariant &value)
{
    if (value.isNull())
        return false;
    if (value.metaType().id() == QMetaType::QString) {
        const QString s = value.toString().trimmed().toLower();
        return !(s.isEmpty() || s == u"0" || s == u"false" || s == u"f");
    }
    return value.toBool();
}

// A digit placeholder decides for a number format, even when letters that look like a date part
// stand beside it. A single letter is not enough: "yy" or "dd" is needed, not "y" or "d".
bool TDBGridProxy::IsDateFormat(const QString &format)
{
    if (format.isEmpty() || format.contains(u'0') || format.contains(u'#'))
        return false;
    const QString f = format.toLower();
    return f.contains(QLatin1String("yy")) || f.contains(QLatin1String("dd")) || f.contains(QLatin1String("hh")) ||
           f.contains(QLatin1String("nn")) || f.contains(QLatin1String("ss")) || f.contains(QLatin1String("mm"));
}

// Works on runs of the same letter, ignoring case. "yyyy-mm-dd hh:nn" becomes "yyyy-MM-dd HH:mm":
// the first "mm" follows a year and is the month, and "nn" is always minutes. In "hh:mm" the hour
// sets afterHour, the colon leaves it set, and "mm" stays minutes until a year or day run clears
// it.
QString TDBGridProxy::QtDateFormat(const QString &format)
{
    QString out;
    const QString f = format;
    bool afterHour = false;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        qsizetype n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c)
            ++n;
        switch (c.unicode()) {
        case u'y': out += QString(n, u'y'); afterHour = false; break;
        case u'd': out += QString(n, u'd'); afterHour = false; break;
        case u'h': out += QString(n, u'H'); afterHour = true; break;
        case u'n': out += QString(n, u'm'); break;
        case u's': out += QString(n, u's'); break;
        case u'z': out += QString(n, u'z'); break;
        case u'm': out += afterHour ? QString(n, u'm') : QString(n, u'M'); break;
        default:
            // Literal characters (separators) stay; letters Qt would read are quoted.
            if (f[i].isLetter())
                out += u'\'' + f.mid(i, n) + u'\'';
            else
                out += f.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

// Takes the pattern apart and puts the number together as text. For 1234.5 and "¥#,##0.00" the
// prefix is "¥", the two zeros after the point fix two decimals, "1234.50" is grouped to
// "1,234.50", and the result is "¥1,234.50". The first of the characters 0 # , . ends the prefix,
// so a prefix cannot contain them.
QString TDBGridProxy::FormatNumber(double value, const QString &format)
{
    // The pattern: literal prefix, digits of [0#,.], literal suffix.
    qsizetype start = 0;
    while (start < format.size() && !QStringView(u"0#,.").contains(format[start]))
        ++start;
    qsizetype end = start;
    while (end < format.size() && QStringView(u"0#,.").contains(format[end]))
        ++end;
    const QString prefix = format.left(start);
    const QString suffix = format.mid(end);
    const QString digits = format.mid(start, end - start);
    const qsizetype dot = digits.indexOf(u'.');
    const QString intPart = dot < 0 ? digits : digits.left(dot);
    const QString fracPart = dot < 0 ? QString() : digits.mid(dot + 1);
    const int maxDecimals = int(fracPart.count(u'0') + fracPart.count(u'#'));
    const int minDecimals = int(fracPart.count(u'0'));
    const bool grouping = intPart.contains(u',');
    // At least one whole digit is shown, even for a pattern such as "#.##"; "000" pads 7 to "007".
    const int minInt = std::max<int>(1, int(intPart.count(u'0')));

    // The sign is left off until the end, because it goes before the prefix and must not be
    // counted as a digit when padding and grouping.
    QString text = QString::number(std::abs(value), 'f', maxDecimals);
    // Decimals given as # are optional, so zeros are cut back to the required count. With "0.##",
    // "1.50" becomes "1.5", and "2.00" becomes "2." and then loses its point.
    if (maxDecimals > minDecimals) {
        qsizetype keep = text.size();
        const qsizetype point = text.indexOf(u'.');
        while (keep > point + 1 + minDecimals && text[keep - 1] == u'0')
            --keep;
        text.truncate(keep);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    qsizetype point = text.indexOf(u'.');
    QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point);
    while (whole.size() < minInt)
        whole.prepend(u'0');
    // Commas go in from the right, so earlier insertions do not shift the positions still to come:
    // "1234567" becomes "1234,567" and then "1,234,567".
    if (grouping)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, u',');
    const QString shown = whole + fraction;
    // The sign depends on the rounded digits: -0.001 under "0.00" shows "0.00", not "-0.00".
    const bool negative = value < 0 && std::any_of(shown.begin(), shown.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return (negative ? QStringLiteral("-") : QString()) + prefix + whole + fraction + suffix;
}

QString TDBGridProxy::FormatValue(const TDBGridColumn &column, const QVariant &value)
{
    // The key list comes before the null test, so an item with an empty key can give a text to
    // null values. The first matching item wins, and an unlisted key is shown as it is. Display
    // formats are not applied to such columns.
    if (!column.KeyList.isEmpty()) {
        const QString key = value.toString();
        for (const TDBGridKeyItem &item : column.KeyList)
            if (item.Key == key)
                return item.Text;
        return key;
    }
    if (value.isNull())
        return QString();
    const int type = value.metaType().id();
    const bool dateValue = type == QMetaType::QDateTime || type == QMetaType::QDate;
    // A date format also applies to values that are not of a date type, such as dates held as
    // text. A value that gives no set date, or one before the limit in a column that blanks old
    // dates, shows as empty.
    if (dateValue || IsDateFormat(column.Format)) {
        const TDateTime t = TSqlDialect::DateTimeFromDb(value);
        if (!t.IsSet() || (column.BlankOldDates && t.Value() < OldDateLimit))
            return QString();
        return t.ToQDateTime().toString(column.Format.isEmpty() ? QString::fromLatin1(DateTimeTextFormat)
                                                                  : QtDateFormat(column.Format));
    }
    // Numeric text is formatted like a number; a value that does not convert falls through and is
    // shown as plain text.
    if (!column.Format.isEmpty()) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            return FormatNumber(number, column.Format);
    }
    // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 shows as 0.3.
    if (type == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

void TDBGridProxy::SetSortMarks(const QList<TDBGridSortMark> &marks)
{
    if (marks == FSortMarks)
        return;
    ResetAll();
    FSortMarks = marks;
    ResetAll();
}

// Empty keywords are dropped because every text contains the empty string, so one of them would
// let through each row with a mapped column. If nothing remains, the filter is off.
void TDBGridProxy::SetKeywords(const QStringList &keywords)
{
    QStringList cleaned;
    for (const QString &k : keywords)
        if (!k.isEmpty())
            cleaned << k;
    if (cleaned == FKeywords)
        return;
    FKeywords = cleaned;
    ResetAll();
}

// The two signals enclose the reset, so a listener can note the old rows, such as a current source
// row, while they are still readable and find them again afterwards.
void TDBGridProxy::ResetAll()
{
    emit RowsAboutToRebuild();
    beginResetModel();
    RebuildRows();
    endResetModel();
    emit RowsRebuilt();
}

// One keyword found in one column is enough, and case matters. The search runs on formatted
// display texts, so a masked value is matched by what the display model gives, not by its raw
// content.
bool TDBGridProxy::RowPasses(int sourceRow) const
{
    for (int c = 0; c < FColumns.size(); ++c) {
        const int sourceColumn = FSourceColumns[c];
        if (sourceColumn < 0)
            continue;
        QVariant value = !FDisplay || FDisplay == static_cast<QAbstractItemModel *>(FModel)
                             ? SourceValue(sourceRow, sourceColumn)
                             : FDisplay->data(FDisplay->index(sourceRow, sourceColumn), Qt::DisplayRole);
        const QString text = FormatValue(FColumns[c], value);
        for (const QString &keyword : FKeywords)
            if (text.contains(keyword, Qt::CaseSensitive))
                return true;
    }
    return false;
}

namespace {

// Values of one sort column compared as the data holds them: numbers as numbers (also numeric texts),
// dates as dates, texts as texts; an empty value first.
int CompareValues(const QVariant &a, const QVariant &b)
{
    const bool an = a.isNull() || (a.metaType().id() == QMetaType::QString && a.toString().isEmpty());
    const bool bn = b.isNull() || (b.metaType().id() == QMetaType::QString && b.toString().isEmpty());
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return a.toDateTime() < b.toDateTime() ? -1 : (b.toDateTime() < a.toDateTime() ? 1 : 0);
    bool oka = false;
    bool okb = false;
    const double da = a.toDouble(&oka);
    const double db = b.toDouble(&okb);
    if (oka && okb)
        return da < db ? -1 : (db < da ? 1 : 0);
    return a.toString().compare(b.toString());
}

} // namespace

// Starts from the source order and keeps the rows that pass. Callers enclose it in a model reset,
// because the row list is replaced without any signal of its own.
void TDBGridProxy::RebuildRows()
{
    FSumsValid = false;
    FRows.clear();
    if (!FModel || !FModel->Active())
        return;
    const int count = FModel->rowCount();
    FRows.reserve(count);
    for (int r = 0; r < count; ++r)
        if (FKeywords.isEmpty() || RowPasses(r))
            FRows.push_back(r);
    if (FSortMarks.isEmpty())
        return;
    // Fields are looked up once, not in every comparison. Marks whose field the data lacks are
    // skipped, and the rest keep their order, the first mark weighing most.
    std::vector<std::pair<int, bool>> keys;
    for (const TDBGridSortMark &mark : FSortMarks) {
        const int c = SourceColumnOf(mark.Field);
        if (c >= 0)
            keys.emplace_back(c, mark.Descending);
    }
    if (keys.empty())
        return;
    const TDataSet &data = FModel->Query().Data();
    // Rows equal in all marks keep their source order, so a rebuild over the same data gives the
    // same sequence. The comparison reads raw values, not the shown texts.
    std::stable_sort(FRows.begin(), FRows.end(), [&](int x, int y) {
        for (const auto &[column, descending] : keys) {
            const int order = CompareValues(data.Value(x, column), data.Value(y, column));
            if (order != 0)
                return descending ? order > 0 : order < 0;
        }
        return false;
    });
}

// Opens the reset that SourceReset closes; the source must send both signals in pairs.
void TDBGridProxy::SourceAboutToReset()
{
    emit RowsAboutToRebuild();
    beginResetModel();
}

void TDBGridProxy::SourceReset()
{
    // A reload may bring other fields or another field order, so the columns are mapped again
    // before the rows are filtered and sorted.
    MapColumns();
    RebuildRows();
    endResetModel();
    emit RowsRebuilt();
}

// The decision is stored for SourceRowsInserted, since begin and end of an insertion must match.
// With 100 rows shown, an insertion at 100 is an append and leaves the view's existing rows alone;
// sorted, filtered or inserted elsewhere, it ends in a full rebuild.
void TDBGridProxy::SourceRowsAboutToInsert(int first, int last)
{
    // Without sort and filter the shown rows are the model's: new rows are appended as they are read.
    FInsertingIdentity = Identity() && first == int(FRows.size());
    if (FInsertingIdentity)
        beginInsertRows(QModelIndex(), first, last);
}

void TDBGridProxy::SourceRowsInserted(int first, int last)
{
    if (FInsertingIdentity) {
        for (int r = first; r <= last; ++r)
            FRows.push_back(r);
        FSumsValid = false;
        FInsertingIdentity = false;
        endInsertRows();
        return;
    }
    ResetAll();
}

// Neighbouring source rows may lie far apart once sorted, so each shown row is announced
// separately and over all its columns. Hidden rows are skipped, but the sums are still marked
// stale. Row positions stay as they are until the next rebuild.
void TDBGridProxy::SourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    FSumsValid = false;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const int shown = ShownRow(r);
        if (shown >= 0)
            emit dataChanged(index(shown, 0), index(shown, columnCount() - 1));
    }
}

// All summed columns are computed together on the first request and kept until the rows or values
// change. The sums cover the shown rows, so they follow the filter and grow as pages are read. A
// column without a source sums to zero.
Currency TDBGridProxy::FooterSum(int column) const
{
    if (!FSumsValid) {
        FSums.clear();
        for (int c = 0; c < FColumns.size(); ++c) {
            if (!FColumns[c].FooterSum)
                continue;
            Currency sum;
            const int sourceColumn = FSourceColumns[c];
            if (sourceColumn >= 0)
                for (int sourceRow : FRows)
                    sum += TSqlDialect::CurrencyFromDb(SourceValue(sourceRow, sourceColumn));
            FSums.insert(c, sum);
        }
        FSumsValid = true;
    }
    return FSums.value(column);
}

QString TDBGridProxy::FooterText(int column) const
{
    if (column < 0 || column >= FColumns.size() || !FColumns[column].FooterSum)
        return QString();
    const Currency sum = FooterSum(column);
    const QString &format = FColumns[column].Format;
    if (!format.isEmpty() && !IsDateFormat(format))
        return FormatNumber(sum.ToDouble(), format);
    return sum.ToString();
}

int TDBGridProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TDBGridProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

// The edit role gives the raw value while the display role gives the text, so an editor starts
// from the stored data rather than from a formatted or masked text.
QVariant TDBGridProxy::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const TDBGridColumn &def = FColumns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::EditRole:
        return RawValue(index.row(), index.column());
    case Qt::CheckStateRole:
        if (def.Kind == TDBGridColumnKind::CheckBox)
            return CellChecked(index.row(), index.column()) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::ToolTipRole:
        if (def.ToolTips)
            return CellText(index.row(), index.column());
        return QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(def.Alignment);
    default:
        return QVariant();
    }
}

QVariant TDBGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= FColumns.size())
        return QVariant();
    const TDBGridColumn &def = FColumns[section];
    if (role == Qt::DisplayRole)
        return def.LeafTitle();
    // The header cell shows just the leaf, so the tooltip falls back to the full title with its
    // bands.
    if (role == Qt::ToolTipRole)
        return def.Hint.isEmpty() ? def.Title : def.Hint;
    return QVariant();
}

Qt::ItemFlags TDBGridProxy::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Check boxes flip on a click, without an editor.
    if (CanEdit(index) && FColumns[index.column()].Kind == TDBGridColumnKind::Text)
        f |= Qt::ItemIsEditable;
    return f;
}

// The poster runs before the model is changed, so a refused value leaves the shown data as it was,
// with the reason in LastPostError. An unchanged value counts as success without posting. Without
// a poster the value goes straight into the model.
bool TDBGridProxy::setData(const QModelIndex &index, const QVariant &value, int role)
{
    FLastPostError.clear();
    if (!index.isValid() || role != Qt::EditRole || !CanEdit(index) || !FModel)
        return false;
    const int sourceRow = SourceRow(index.row());
    const int sourceColumn = SourceColumn(index.column());
    if (SourceValue(sourceRow, sourceColumn) == value)
        return true;
    if (FPoster) {
        FLastPostError = FPoster(sourceRow, FColumns[index.column()].Field, value);
        if (!FLastPostError.isEmpty())
            return false;
    }
    return FModel->setData(FModel->index(sourceRow, sourceColumn), value, Qt::EditRole);
}

// Key list columns are excluded because their cells show an item's text instead of the stored key.
// The index must be valid, as it is used on the column list unchecked; flags and setData test that
// first.
bool TDBGridProxy::CanEdit(const QModelIndex &index) const
{
    const TDBGridColumn &def = FColumns[index.column()];
    const bool kind = (def.Kind == TDBGridColumnKind::Text && def.KeyList.isEmpty()) || def.Kind == TDBGridColumnKind::CheckBox;
    return !FReadOnly && !def.ReadOnly && kind && SourceColumn(index.column()) >= 0;
}

bool TDBGridProxy::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && FModel && FModel->canFetchMore(QModelIndex());
}

// Only asks the grid model for more; the rows come into the list through the display model's
// insertion signals, which also place them when a sort or filter is set.
void TDBGridProxy::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && FModel)
        FModel->fetchMore(QModelIndex());
}
