/*
 * Shows an adapter's paged data in a dialog with filters, a grid, paging buttons and row actions.
 * SetPageAdapter wraps the adapter in a TPageViewController, which turns its JSON definitions into
 * columns and filters, and the window builds widgets from those. Load applies the filters if
 * asked, sets the page number on a worker and comes back through Loaded to ShowPage, which fills
 * the grid from the controller's texts. FLoading keeps loads from overlapping: it disables the
 * buttons and sends a further request to FQueued. The rows stay in the adapter, and the controller
 * reads them there on each call.
 */
#include "ui/page_view.h"

#include "platform/model/shop_exception.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "ui/application_errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Passed to TApplicationErrors::Handle along with the errors this window catches.
const QString PageViewTag = QStringLiteral("TfrmPageView");

// Turns a "values" definition into ordered key and caption pairs. A null pointer or a value that
// is neither object nor array gives an empty list, which the rest of the code takes as "no
// choices": HasValues is then false and cells show their own text.
TPageViewController::TChoices ChoicesOf(const TJson *values)
{
    TPageViewController::TChoices choices;
    if (!values)
        return choices;
    if (values->IsObject()) {
        for (int i = 0; i < values->Count(); ++i)
            choices.emplace_back(values->NameAt(i), (*values)[i].AsString());
    } else if (values->IsArray()) {
        // A list of captions, or of one-member objects key → caption.
        for (int i = 0; i < values->Count(); ++i) {
            const TJson &item = (*values)[i];
            // Only the first member of an object item counts. An item {"1": "Open"} gives key "1"
            // with caption "Open", while a plain item "Open" serves as both key and caption.
            if (item.IsObject() && item.Count() > 0)
                choices.emplace_back(item.NameAt(0), item[0].AsString());
            else
                choices.emplace_back(item.AsString(), item.AsString());
        }
    }
    return choices;
}

// The reverse of CaptionOfKey, used when a drop-down's text goes back to the adapter. When two
// keys share a caption the first one wins, and a text that matches no caption is returned as it
// stands.
QString KeyOfCaption(const TPageViewController::TChoices &choices, const QString &text)
{
    for (const auto &[key, caption] : choices)
        if (caption == text)
            return key;
    return text;
}

// An unknown key comes back unchanged, so a cell whose value is missing from the choices still
// shows its raw value instead of going blank.
QString CaptionOfKey(const TPageViewController::TChoices &choices, const QString &key)
{
    for (const auto &[value, caption] : choices)
        if (value == key)
            return caption;
    return key;
}

// Tries the fixed patterns in turn, then ISO. Each pattern must match the whole text, so a value
// with minutes but no seconds fails the first and is taken by the second. The result is invalid
// when nothing matches, and callers have to allow for that.
QDateTime ParseDateTime(const QString &text)
{
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "HH:mm:ss"}) {
        const QDateTime value = QDateTime::fromString(text, QString::fromLatin1(format));
        if (value.isValid())
            return value;
    }
    if (const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss")); time.isValid())
        return QDateTime(QDate(1899, 12, 30), time);
    return QDateTime::fromString(text, Qt::ISODate);
}

// "0.00" → two decimals, "0.#" → at most one, "#,##0.00" → two (the separators are not shown).
QString FormatNumber(double value, const QString &format)
{
    const qsizetype point = format.indexOf(u'.');
    // Without a format the value gets up to 15 significant digits, few enough to hide binary
    // rounding: 0.1 + 0.2 shows as 0.3 and not as a long tail of digits.
    if (format.isEmpty())
        return QString::number(value, 'g', 15);
    // A format without a point means a whole number. llround takes halves away from zero, so 2.5
    // gives "3" and -2.5 gives "-3".
    if (point < 0)
        return QString::number(std::llround(value));
    // Only the part behind the point is counted, which keeps the # signs of a thousands pattern
    // from adding optional decimals.
    const QString decimals = format.mid(point + 1);
    const int fixed = int(decimals.count(u'0'));
    const int optional = int(decimals.count(u'#'));
    QString text = QString::number(value, 'f', fixed + optional);
    // The number is first written with all decimals, then at most as many trailing zeros go as
    // there are optional places. With "0.0#", 2 becomes "2.00" and then "2.0"; the fixed zero
    // stays because the loop runs once.
    for (int i = 0; i < optional && text.endsWith(u'0'); ++i)
        text.chop(1);
    // When every decimal was optional and zero, the bare point is left over: "0.##" turns 2 into
    // "2.00", then "2.", then "2".
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

// ---- the controller

QString TPageViewController::TFilter::DefaultText() const
{
    const QString text = Default.IsNull() ? QString() : Default.AsString();
    // With choices the default is a key in the definition but a caption in the drop-down, which
    // BuildFilters searches by text. It has to be translated here or the default would not be
    // found.
    return HasValues() ? CaptionOfKey(Values, text) : text;
}

QDateTime TPageViewController::TFilter::DefaultDateTime() const
{
    const QDateTime value = Default.IsNull() ? QDateTime() : ParseDateTime(Default.AsString());
    // Covers both a missing default and one that ParseDateTime cannot read, so the picker is given
    // a valid value to start from.
    return value.isValid() ? value : QDateTime::currentDateTime();
}

// Matches without regard to case, so "DateTime" and "datetime" are the same type. A definition
// with no type at all does not end up as Memo: the constructor passes "string" for it.
TPageViewController::TDataType TPageViewController::TypeOf(const QString &name)
{
    static const std::pair<const char *, TDataType> types[] = {
        {"bool", TDataType::Bool},   {"string", TDataType::String}, {"float", TDataType::Float},
        {"money", TDataType::Money}, {"int", TDataType::Int},       {"bigint", TDataType::BigInt},
        {"date", TDataType::Date},   {"time", TDataType::Time},     {"datetime", TDataType::DateTime},
    };
    const QString lower = name.toLower();
    for (const auto &[text, type] : types)
        if (lower == QLatin1String(text))
            return type;
    return TDataType::Memo;
}

// Widths in pixels, used for a column whose definition gives none and also for a plain text filter
// editor without a width of its own.
int TPageViewController::DefaultWidth(TDataType type)
{
    switch (type) {
    case TDataType::Bool: return 50;
    case TDataType::String: return 150;
    case TDataType::Float:
    case TDataType::Money:
    case TDataType::Int: return 85;
    case TDataType::BigInt:
    case TDataType::Date:
    case TDataType::Time: return 150;
    case TDataType::DateTime:
    case TDataType::Memo: break;
    }
    return 200;
}

// Reads both definitions once; later changes to the adapter's configuration are not picked up by
// this controller. The adapter must not be null. It has already been moved into FAdapter when the
// body runs, so the body must use the member and not the parameter.
TPageViewController::TPageViewController(IPageViewAdapterPtr adapter) : FAdapter(std::move(adapter))
{
    // Columns are the members of one JSON object: the member name is the field name looked up in
    // each row, and the member order is the column order in the grid.
    const TJson &columns = FAdapter->GetColumnsConfig();
    for (int i = 0; i < columns.Count(); ++i) {
        const TJson &definition = columns[i];
        TColumn column;
        column.Name = columns.NameAt(i);
        column.Title = definition.ValueByName(QStringLiteral("title"), column.Name);
        column.Type = TypeOf(definition.ValueByName(QStringLiteral("type"), QStringLiteral("string")));
        column.Size = int(definition.IntByName(QStringLiteral("size")));
        column.Width = int(definition.IntByName(QStringLiteral("width")));
        // Zero stands for a missing width here, and a negative width is treated the same way.
        if (column.Width <= 0)
            column.Width = DefaultWidth(column.Type);
        const QString align = definition.ValueByName(QStringLiteral("align"));
        if (align == u"right")
            column.Align = Qt::AlignRight | Qt::AlignVCenter;
        else if (align == u"center")
            column.Align = Qt::AlignCenter;
        column.Format = definition.ValueByName(QStringLiteral("format"));
        column.Values = ChoicesOf(definition.Find(QStringLiteral("values")));
        FColumns.push_back(std::move(column));
    }
    // Filter order matters beyond the display: ApplyFilters pairs editors with filters by index
    // alone.
    const TJson &filters = FAdapter->GetFiltersConfig();
    for (int i = 0; i < filters.Count(); ++i) {
        const TJson &definition = filters[i];
        TFilter filter;
        filter.Name = filters.NameAt(i);
        filter.DisplayName = definition.ValueByName(QStringLiteral("displayName"), filter.Name);
        filter.Type = TypeOf(definition.ValueByName(QStringLiteral("dataType"), QStringLiteral("string")));
        filter.Hint = definition.ValueByName(QStringLiteral("hint"));
        if (const TJson *value = definition.Find(QStringLiteral("default")))
            filter.Default = *value;
        filter.Width = int(definition.IntByName(QStringLiteral("width")));
        filter.Values = ChoicesOf(definition.Find(QStringLiteral("values")));
        FFilters.push_back(std::move(filter));
    }
}

// Picks the field of the input that belongs to the filter's type and returns it as text. The date
// patterns are among those ParseDateTime reads, so a value written here can be parsed again.
QString TPageViewController::FilterValue(const TFilter &filter, const TFilterInput &input)
{
    switch (filter.Type) {
    case TDataType::Bool: return input.Checked ? QStringLiteral("True") : QStringLiteral("False");
    case TDataType::Date: return input.DateTime.toString(QStringLiteral("yyyy-MM-dd"));
    case TDataType::Time: return input.DateTime.toString(QStringLiteral("HH:mm:ss"));
    case TDataType::DateTime: return input.DateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: break;
    }
    // The caption becomes its key before the number check, so a numeric filter with choices is
    // checked on the key and not on the words the user sees.
    QString value = filter.HasValues() ? KeyOfCaption(filter.Values, input.Text) : input.Text;
    if (filter.Type == TDataType::Int || filter.Type == TDataType::Float || filter.Type == TDataType::BigInt) {
        value = value.trimmed();
        bool ok = value.isEmpty();  // an empty number filter is left out
        // The conversions serve only to set ok; the trimmed text itself is what goes on. " 42 " is
        // sent as "42", "4x" is refused, and 3000000000 is refused for Int because it exceeds 32
        // bits but accepted for BigInt.
        if (!ok) {
            if (filter.Type == TDataType::Int)
                value.toInt(&ok);
            else if (filter.Type == TDataType::BigInt)
                value.toLongLong(&ok);
            else
                value.toDouble(&ok);
        }
        if (!ok)
            throw ENoticeOnlyError(value + QStringLiteral(" 不是一个有效值。"));
    }
    return value;
}

void TPageViewController::ApplyFilters(const std::vector<TFilterInput> &inputs)
{
    // FilterValue may throw in the first loop, before the adapter has been touched, which is why
    // the values are collected first. The bound on both sizes guards against lists of different
    // length; filters beyond the shorter one keep their value in the adapter.
    std::vector<QString> values;
    for (size_t i = 0; i < FFilters.size() && i < inputs.size(); ++i)
        values.push_back(FilterValue(FFilters[i], inputs[i]));
    for (size_t i = 0; i < values.size(); ++i)
        FAdapter->SetFilterValue(FFilters[i].Name, values[i]);
}

// Decides both where a button leads and, through CanMove, whether it is enabled, so the two cannot
// disagree. A page number below 1 means nothing is loaded and turns every move off. For forward
// moves to stay on with an unknown count, UnknownPageCount has to be greater than the page number.
std::optional<int> TPageViewController::Target(TMove move) const
{
    const int page = std::max(FAdapter->GetPageNo(), 1);
    const int count = FAdapter->GetPageCount();
    const bool loaded = FAdapter->GetPageNo() >= 1;
    const bool back = loaded && page > 1;
    const bool on = loaded && page < count;  // also while the count is not known
    switch (move) {
    case TMove::First: return back ? std::optional<int>(1) : std::nullopt;
    case TMove::Prior: return back ? std::optional<int>(page - 1) : std::nullopt;
    // Stops at the first page: from page 11 or lower it goes to 1, from page 12 to 2.
    case TMove::Back10: return back ? std::optional<int>(page <= 11 ? 1 : page - 10) : std::nullopt;
    case TMove::Next: return on ? std::optional<int>(page + 1) : std::nullopt;
    case TMove::Forward10:
        if (!on)
            return std::nullopt;
        // With an unknown count there is no last page to stop at, so the step is taken in full and
        // may ask for a page past the end.
        if (!PageCountKnown())
            return page + 10;
        // Stops at the last page: page 3 of 40 goes to 13, page 5 of 12 goes to 12.
        return page + 10 < count ? page + 10 : count;
    case TMove::Last:
        // The last page of a count that is not known cannot be reached in one step.
        return on && PageCountKnown() ? std::optional<int>(count) : std::nullopt;
    }
    return std::nullopt;
}

// Page data that is not an array counts as no rows, so callers can loop without checking its type.
int TPageViewController::RowCount() const
{
    const TJson &data = FAdapter->GetPageData();
    return data.IsArray() ? data.Count() : 0;
}

// A row outside the page, a missing member and a JSON null are all treated as absent. Numbers and
// dates are parsed from the value's text, so a number sent as a JSON string works like a real one.
QVariant TPageViewController::Value(int row, const TColumn &column) const
{
    const TJson &data = FAdapter->GetPageData();
    const TJson *value = data.IsArray() && row >= 0 && row < data.Count() ? data[row].Find(column.Name) : nullptr;
    const bool absent = !value || value->IsNull();
    // A nested object or array is kept as its JSON text, so a text column can show it.
    const QString text = absent ? QString() : (value->IsObject() || value->IsArray() ? value->ToString() : value->AsString());
    switch (column.Type) {
    case TDataType::Bool:
        if (absent)
            return false;
        if (value->IsBool())
            return value->BoolValue();
        // Adapters may deliver a Boolean as a number or a string: 1, "1", "true" and "TRUE" count
        // as true, any other text as false.
        return text == u"1" || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    case TDataType::Float:
    case TDataType::Money:
    case TDataType::Int:
    case TDataType::BigInt:
        if (absent)
            return 0;
        if (column.Type == TDataType::Int || column.Type == TDataType::BigInt)
            return text.toLongLong();
        return text.toDouble();
    case TDataType::Date:
    case TDataType::Time:
    case TDataType::DateTime:
        // An absent date gives an empty QVariant. Cell turns that into an invalid date-time, whose
        // text is empty, so the cell stays blank.
        return absent ? QVariant() : QVariant(ParseDateTime(text));
    case TDataType::String:
    case TDataType::Memo: break;
    }
    return text;
}

QString TPageViewController::Cell(int row, const TColumn &column) const
{
    const QVariant value = Value(row, column);
    QString text;
    switch (column.Type) {
    case TDataType::Bool: text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
    case TDataType::Float:
    case TDataType::Money: text = FormatNumber(value.toDouble(), column.Format); break;
    case TDataType::Int:
    case TDataType::BigInt: text = QString::number(value.toLongLong()); break;
    case TDataType::Date: text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd")); break;
    case TDataType::Time: text = value.toDateTime().toString(QStringLiteral("HH:mm:ss")); break;
    case TDataType::DateTime: text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); break;
    case TDataType::String:
    case TDataType::Memo: text = value.toString(); break;
    }
    // The lookup runs on the finished text, so the keys must be written as the cell would show
    // them: "True" or "False" for a Boolean, and "1.00" rather than "1" for a number with format
    // "0.00".
    return column.Values.empty() ? text : CaptionOfKey(column.Values, text);
}

// The count is tested before PageCountKnown, so an empty result has its own text. With an unknown
// count the number of records is that of this page alone, since the total goes with a known count.
QString TPageViewController::PageText() const
{
    const int count = FAdapter->GetPageCount();
    const int page = std::max(FAdapter->GetPageNo(), 1);
    if (count < 1)
        return QStringLiteral("没有找到记录");
    if (!PageCountKnown())
        return QStringLiteral("第 %1 页 %2 条记录").arg(page).arg(RowCount());
    return QStringLiteral("第 %1 页 共 %2 页 %3 条记录").arg(page).arg(count).arg(FAdapter->GetTotalRows());
}

// Returns a copy that shares ownership of the actions, so a caller can keep them independently of
// the adapter's list.
std::vector<IPageViewRowActionPtr> TPageViewController::Actions() const
{
    const TPageViewRowActions &actions = FAdapter->GetActions();
    return std::vector<IPageViewRowActionPtr>(actions.begin(), actions.end());
}

// ---- the window

TfrmPageView::TfrmPageView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPageView"));
    setWindowTitle(QStringLiteral("page grid  view"));
    auto *layout = new QVBoxLayout(this);

    pnlFilters = new QWidget(this);
    pnlFilters->setObjectName(QStringLiteral("pnlFilters"));
    auto *filterBar = new QHBoxLayout(pnlFilters);
    filterBar->setContentsMargins(0, 0, 0, 0);
    fpFilters = new QWidget(pnlFilters);
    fpFilters->setObjectName(QStringLiteral("fpFilters"));
    auto *flow = new QHBoxLayout(fpFilters);
    flow->setContentsMargins(0, 0, 0, 0);
    filterBar->addWidget(fpFilters, 1);
    sbDoFilter = new QPushButton(QStringLiteral("查找"), pnlFilters);
    sbDoFilter->setObjectName(QStringLiteral("sbDoFilter"));
    filterBar->addWidget(sbDoFilter);
    // Stays hidden until BuildFilters finds at least one filter, so a view without filters shows
    // no lone find button.
    pnlFilters->hide();
    layout->addWidget(pnlFilters);

    dgData = new QTableWidget(0, 0, this);
    dgData->setObjectName(QStringLiteral("dgData"));
    dgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgData->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgData->setSelectionMode(QAbstractItemView::SingleSelection);
    dgData->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(dgData, 1);

    pnlActions = new QWidget(this);
    pnlActions->setObjectName(QStringLiteral("pnlActions"));
    auto *bottom = new QHBoxLayout(pnlActions);
    bottom->setContentsMargins(0, 0, 0, 0);
    // Each call adds the button at the end of the bar, so the order of the calls below is the
    // order on screen. The buttons start disabled because no page is loaded yet.
    const auto pageButton = [this, bottom](const char *name, const QString &glyph, const QString &hint) {
        auto *button = new QPushButton(glyph, pnlActions);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(hint);
        button->setFixedWidth(36);
        button->setEnabled(false);
        bottom->addWidget(button);
        return button;
    };
    sbFirst = pageButton("sbFirst", QStringLiteral("|◀"), QStringLiteral("首页"));
    sbBackward = pageButton("sbBackward", QStringLiteral("◀◀"), QStringLiteral("后退10页"));
    sbPrior = pageButton("sbPrior", QStringLiteral("◀"), QStringLiteral("上一页"));
    sbNext = pageButton("sbNext", QStringLiteral("▶"), QStringLiteral("下一页"));
    sbForward = pageButton("sbForward", QStringLiteral("▶▶"), QStringLiteral("前进10页"));
    sbLast = pageButton("sbLast", QStringLiteral("▶|"), QStringLiteral("尾页"));
    lblHint = new QLabel(pnlActions);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    bottom->addWidget(lblHint);
    // The stretch keeps the page buttons and label on the left; BuildActions inserts its buttons
    // behind it, at the right edge.
    bottom->addStretch(1);
    layout->addWidget(pnlActions);

    using TMove = TPageViewController::TMove;
    for (const auto &[button, move] : {std::pair{sbFirst, TMove::First}, std::pair{sbBackward, TMove::Back10},
                                       std::pair{sbPrior, TMove::Prior}, std::pair{sbNext, TMove::Next},
                                       std::pair{sbForward, TMove::Forward10}, std::pair{sbLast, TMove::Last}}) {
        // A plain copy is needed because a lambda cannot capture a structured binding before
        // C++20.
        const TMove to = move;
        connect(button, &QPushButton::clicked, this, [this, to] {
            if (FController)
                if (const std::optional<int> page = FController->Target(to))
                    Load(*page);
        });
    }
    connect(sbDoFilter, &QPushButton::clicked, this, [this] { Load(1, true); });
    // Whether an action is enabled can depend on the row, so it is asked again each time the
    // current cell moves.
    connect(dgData, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
    resize(900, 560);
}

TfrmPageView::~TfrmPageView()
{
    // Ownership of the adapter is shared, so it may outlive the window and must not keep a
    // callback made for it.
    if (FController)
        FController->Adapter()->SetOnDataChanged(nullptr);
    // A page still loading ends before the window goes; its answer then finds no window.
    Workers().Clear(this, true);
}

// The order matters: the old adapter is detached first, then the controller is replaced, because
// BuildFilters, BuildActions and Load all read FController. If a page of the old adapter is still
// loading, Load(1) is queued and runs once that load has answered.
void TfrmPageView::SetPageAdapter(IPageViewAdapterPtr adapter)
{
    if (!adapter || (FController && FController->Adapter() == adapter))
        return;
    if (FController)
        FController->Adapter()->SetOnDataChanged(nullptr);
    // This destroys the old controller and with it the columns and filters that references may
    // point to, so Columns() is fetched afterwards.
    FController = std::make_unique<TPageViewController>(adapter);
    // The adapter tells when its rows changed (after an action): the page is read again, on the same row.
    QPointer<TfrmPageView> self(this);
    // The weak pointer lets the callback find out that the window is gone. The page number is
    // raised to at least 1 because the adapter may report a change before it has loaded a page.
    adapter->SetOnDataChanged([self](IPageViewAdapter &changed) {
        if (self && self->FController)
            self->Load(std::max(changed.GetPageNo(), 1), false, self->dgData->currentRow());
    });

    const std::vector<TPageViewController::TColumn> &columns = FController->Columns();
    dgData->clear();
    dgData->setRowCount(0);
    dgData->setColumnCount(int(columns.size()));
    const QFontMetrics metrics(dgData->horizontalHeader()->font());
    for (int c = 0; c < int(columns.size()); ++c) {
        const TPageViewController::TColumn &column = columns[size_t(c)];
        // A band title "首重|价格" shows its parts on lines of their own.
        QString title = column.Title;
        title.replace(u'|', u'\n');
        auto *header = new QTableWidgetItem(title);
        header->setTextAlignment(Qt::AlignCenter);
        dgData->setHorizontalHeaderItem(c, header);
        int widest = 0;
        for (const QString &line : title.split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The header must fit even when the definition asks for less: with a width of 50 and a
        // longest title line of 60 pixels the column becomes 70 wide.
        dgData->setColumnWidth(c, std::max(column.Width, widest + 10));
    }
    BuildFilters();
    BuildActions();
    Load(1);
}

// Rebuilds the filter bar from the controller. FFilters is emptied first because deleting a panel
// also deletes the editor inside it, and the list holds plain pointers to those editors.
void TfrmPageView::BuildFilters()
{
    FFilters.clear();
    auto *flow = static_cast<QHBoxLayout *>(fpFilters->layout());
    // A layout item does not own its widget, so both are deleted. The stretch at the end has no
    // widget, and deleting the null pointer does nothing.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using TDataType = TPageViewController::TDataType;
    for (const TPageViewController::TFilter &filter : FController->Filters()) {
        auto *panel = new QWidget(fpFilters);
        panel->setObjectName(QStringLiteral("pnlFilter_") + filter.Name);
        panel->setFixedHeight(24);
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        QWidget *editor = nullptr;
        // The type Bool is tested before the choices, so such a filter is always a check box, with
        // its name as the box's own text instead of a label.
        if (filter.Type == TDataType::Bool) {
            auto *box = new QCheckBox(filter.DisplayName, panel);
            box->setChecked(!filter.Default.IsNull() && (filter.Default.IsBool() ? filter.Default.BoolValue()
                                                                                  : filter.Default.AsString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0));
            box->setFixedWidth(filter.Width > 0 ? filter.Width : box->fontMetrics().horizontalAdvance(filter.DisplayName) + 32);
            editor = box;
        } else {
            auto *label = new QLabel(filter.DisplayName, panel);
            label->setToolTip(filter.Hint);
            label->setAlignment(Qt::AlignCenter);
            label->setFixedWidth(label->fontMetrics().horizontalAdvance(filter.DisplayName) + 10);
            row->addWidget(label);
            if (filter.HasValues()) {
                auto *box = new QComboBox(panel);
                // The key is stored as item data, but FilterInputs reads the caption and
                // FilterValue looks the key up again.
                for (const auto &[key, caption] : filter.Values)
                    box->addItem(caption, key);
                // findText gives -1 for a default that is not among the captions; the first choice
                // is then selected instead of none.
                box->setCurrentIndex(std::max(0, box->findText(filter.DefaultText())));
                box->setFixedWidth(filter.Width > 0 ? filter.Width : 150);
                editor = box;
            } else if (TPageViewController::IsDateType(filter.Type)) {
                auto *picker = new QDateTimeEdit(filter.DefaultDateTime(), panel);
                picker->setCalendarPopup(filter.Type != TDataType::Time);
                const char *format = filter.Type == TDataType::Date   ? "yyyy-MM-dd"
                                     : filter.Type == TDataType::Time ? "HH:mm:ss"
                                                                      : "yyyy-MM-dd HH:mm:ss";
                picker->setDisplayFormat(QString::fromLatin1(format));
                const int width = filter.Type == TDataType::Date ? 100 : filter.Type == TDataType::Time ? 90 : 200;
                picker->setFixedWidth(filter.Width > 0 ? filter.Width : width);
                editor = picker;
            } else {
                auto *edit = new QLineEdit(filter.DefaultText(), panel);
                edit->setFixedWidth(filter.Width > 0 ? filter.Width : TPageViewController::DefaultWidth(filter.Type));
                connect(edit, &QLineEdit::returnPressed, this, [this] { Load(1, true); });
                editor = edit;
            }
        }
        editor->setObjectName(filter.Name);
        row->addWidget(editor);
        flow->addWidget(panel);
        // Added in the order of the controller's filters, which gives FilterInputs the order
        // ApplyFilters relies on.
        FFilters.push_back({filter.Name, editor});
    }
    flow->addStretch(1);
    pnlFilters->setVisible(!FFilters.empty());
}

void TfrmPageView::BuildActions()
{
    // The buttons are deleted before the list is cleared, since the list holds the pointers needed
    // to reach them.
    for (const auto &[action, button] : FRowActions)
        delete button;
    FRowActions.clear();
    auto *bottom = static_cast<QHBoxLayout *>(pnlActions->layout());
    // Laid out from the right in the order of the actions: the first action is the rightmost.
    for (const IPageViewRowActionPtr &action : FController->Actions()) {
        auto *button = new QPushButton(action->GetDisplayName(), pnlActions);
        button->setObjectName(action->GetName());
        button->setFixedWidth(75);
        button->setEnabled(false);
        // Each new button goes in front of the actions already placed. With 8 items in the bar the
        // first action lands at index 8; the second is inserted at 9 - 1 = 8 and pushes the first
        // one to the right. The count is only correct because FRowActions grows after the
        // insertion.
        bottom->insertWidget(bottom->count() - int(FRowActions.size()), button);
        FRowActions.emplace_back(action, button);
        // The lambda holds its own shared pointer to the action, which keeps the action alive as
        // long as the connection exists.
        connect(button, &QPushButton::clicked, this, [this, action, button] {
            // An exception must not leave a slot and travel through Qt's event loop, so whatever
            // the action throws ends in the error handler.
            try {
                action->Execute(button, dgData->currentRow());
            } catch (...) {
                TApplicationErrors::Handle(std::current_exception(), PageViewTag);
            }
        });
    }
}

QWidget *TfrmPageView::FilterEditor(const QString &name) const
{
    for (const TFilterEditor &filter : FFilters)
        if (filter.Name == name)
            return filter.Editor;
    return nullptr;
}

QPushButton *TfrmPageView::ActionButton(const QString &name) const
{
    for (const auto &[action, button] : FRowActions)
        if (action->GetName() == name)
            return button;
    return nullptr;
}

QPushButton *TfrmPageView::MoveButton(TPageViewController::TMove move) const
{
    using TMove = TPageViewController::TMove;
    switch (move) {
    case TMove::First: return sbFirst;
    case TMove::Back10: return sbBackward;
    case TMove::Prior: return sbPrior;
    case TMove::Next: return sbNext;
    case TMove::Forward10: return sbForward;
    case TMove::Last: return sbLast;
    }
    return nullptr;
}

// Each editor fills only the field that suits its widget class; the others keep their defaults.
// The result has one entry per filter, since a skipped one would shift all later values onto the
// wrong filters.
std::vector<TPageViewController::TFilterInput> TfrmPageView::FilterInputs() const
{
    std::vector<TPageViewController::TFilterInput> inputs;
    for (const TFilterEditor &filter : FFilters) {
        TPageViewController::TFilterInput input;
        if (const auto *box = qobject_cast<const QCheckBox *>(filter.Editor))
            input.Checked = box->isChecked();
        else if (const auto *picker = qobject_cast<const QDateTimeEdit *>(filter.Editor))
            input.DateTime = picker->dateTime();
        else if (const auto *combo = qobject_cast<const QComboBox *>(filter.Editor))
            input.Text = combo->currentText();
        else if (const auto *edit = qobject_cast<const QLineEdit *>(filter.Editor))
            input.Text = edit->text();
        inputs.push_back(input);
    }
    return inputs;
}

// Starts a load and returns at once; the result arrives later in Loaded. Without a controller the
// call does nothing.
void TfrmPageView::Load(int pageNo, bool applyFilters, int keepRow)
{
    if (!FController)
        return;
    if (FLoading) {
        // There is one place in the queue, so the latest request replaces an earlier one: when 3,
        // 4 and 5 are asked for while page 2 loads, only 5 follows.
        FQueued = TQueued{pageNo, applyFilters, keepRow};
        return;
    }
    // Comes after the loading check, so filter values are not changed while a worker is using the
    // adapter. A queued request therefore reads the editors when it starts, not when it was made.
    if (applyFilters) {
        try {
            FController->ApplyFilters(FilterInputs());
        } catch (...) {
            // A value that does not convert: nothing is loaded, the grid keeps its page.
            TApplicationErrors::Handle(std::current_exception(), PageViewTag);
            return;
        }
    }
    // Must be set before the two updates, which read it to switch the buttons off.
    FLoading = true;
    UpdateButtons();
    UpdateActions();
    // The job gets its own shared pointer, so the adapter survives on the worker even if the
    // window changes to another one.
    const IPageViewAdapterPtr adapter = FController->Adapter();
    QPointer<TfrmPageView> self(this);
    Workers().Post(
        [self, adapter, pageNo, keepRow](TJob &) {
            // The exception is carried to the main thread as a pointer, because it has to be
            // reported there and not on the worker.
            std::exception_ptr error;
            try {
                adapter->SetPageNo(pageNo);
            } catch (...) {
                error = std::current_exception();
            }
            // Widgets may only be touched in the main thread, so the answer is handed over. self
            // is tested there and not on the worker, since the window could go between the test
            // and its use.
            RunInMainThread([self, error, keepRow] {
                if (self)
                    self->Loaded(error, keepRow);
            });
        },
        this);
}

void TfrmPageView::Loaded(const std::exception_ptr &error, int keepRow)
{
    // Has to be reset before anything else here: Load would queue the request again, and ShowPage
    // would leave the buttons disabled.
    FLoading = false;
    if (FQueued) {
        // Copied and cleared before the call, because Load may fill the queue anew. The page that
        // has just come is not drawn, as the next one replaces it.
        const TQueued next = *FQueued;
        FQueued.reset();
        Load(next.PageNo, next.ApplyFilters, next.KeepRow);
        return;
    }
    // Runs after a failure too, so the grid and the label show what the adapter holds now and the
    // buttons come back. The error is reported after that.
    ShowPage(keepRow);
    if (error)
        TApplicationErrors::Handle(error, PageViewTag);
}

void TfrmPageView::ShowPage(int keepRow)
{
    const std::vector<TPageViewController::TColumn> &columns = FController->Columns();
    const int rows = FController->RowCount();
    // Repainting is held back while the cells are filled, so the grid is not drawn again for each
    // new item. It must be switched on again below or the grid would stay frozen.
    dgData->setUpdatesEnabled(false);
    dgData->clearContents();
    dgData->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < int(columns.size()); ++c) {
            const TPageViewController::TColumn &column = columns[size_t(c)];
            auto *item = new QTableWidgetItem;
            // A Boolean without captions is drawn as a check box; with captions it goes through
            // Cell and shows the caption text.
            if (column.Type == TPageViewController::TDataType::Bool && column.Values.empty())
                item->setCheckState(FController->Value(r, column).toBool() ? Qt::Checked : Qt::Unchecked);
            else
                item->setText(FController->Cell(r, column));
            item->setTextAlignment(column.Align);
            // The table takes ownership of the item and deletes it with the next clearContents.
            dgData->setItem(r, c, item);
        }
    }
    dgData->setUpdatesEnabled(true);
    // A row to keep that no longer exists falls back to the first: row 7 of a page that now has 5
    // rows gives row 0. An empty page gets no current cell.
    if (rows > 0)
        dgData->setCurrentCell(keepRow >= 0 && keepRow < rows ? keepRow : 0, 0);
    lblHint->setText(FController->PageText());
    UpdateButtons();
    // Called explicitly because the grid sends no signal when the current cell stays the same,
    // although the data in that row may have changed.
    UpdateActions();
}

void TfrmPageView::UpdateButtons()
{
    using TMove = TPageViewController::TMove;
    // FLoading is tested first, so the adapter is not asked for its page number while a worker is
    // changing it.
    for (TMove move : {TMove::First, TMove::Back10, TMove::Prior, TMove::Next, TMove::Forward10, TMove::Last})
        MoveButton(move)->setEnabled(!FLoading && FController && FController->CanMove(move));
    sbDoFilter->setEnabled(!FLoading);
}

void TfrmPageView::UpdateActions()
{
    // Row -1 stands for no row, either during a load or in an empty grid. The action is asked only
    // with a real row, so IsEnabled does not have to handle -1.
    const int row = FLoading ? -1 : dgData->currentRow();
    for (const auto &[action, button] : FRowActions)
        button->setEnabled(!FLoading && row >= 0 && action->IsEnabled(button, row));
}

// Blocks until the dialog is closed. The window lives on the stack, so its destructor detaches it
// from the adapter on return, and the caller can use the same adapter again.
void ShowPageView(const QString &caption, const IPageViewAdapterPtr &adapter, int width, int height, QWidget *parent)
{
    TfrmPageView window(parent);
    window.setWindowTitle(caption);
    window.SetPageAdapter(adapter);
    // Each side is judged on its own: width 1200 with height 0 gives 1200 by 560, the height
    // coming from the constructor.
    window.resize(width > 0 ? width : window.width(), height > 0 ? height : window.height());
    window.exec();
}
