/*
 * Holds what a paged grid shows and what narrows it: column and filter definitions as JSON, the
 * current page's rows, the filter values and the row actions. A page change clears the rows and
 * passes the number to the derived class's LoadPage, which can use BuildFilterParams for its
 * request. Filter values live in a list apart from their definitions, and the two meet by name
 * when the parameters are built. Row actions call back into the adapter through a plain pointer,
 * so they may run only while it exists.
 */
#include "platform/session/page_view_adapter.h"

namespace {

QString AlignmentText(TPageColumnAlignment alignment)
{
    switch (alignment) {
    case TPageColumnAlignment::Right: return QStringLiteral("right");
    case TPageColumnAlignment::Center: return QStringLiteral("center");
    // Left shares the final return with a value outside the enumeration, so the text is never
    // empty.
    case TPageColumnAlignment::Left: break;
    }
    return QStringLiteral("left");
}

} // namespace

bool TBasePageViewRowAction::IsEnabled(QObject *sender, int rowIndex)
{
    // Only a starting answer, which the handler may overturn either way: row -1 begins as false,
    // yet a handler can still accept it.
    bool accept = rowIndex >= 0;
    if (FOnTestEnabled && FOwner)
        FOnTestEnabled(*FOwner, sender, rowIndex, accept);
    return accept;
}

void TBasePageViewRowAction::Execute(QObject *sender, int rowIndex)
{
    // IsEnabled is not consulted here, so the caller has to ask first; row -1 reaches the handler
    // unchanged.
    if (FOnExecute && FOwner)
        FOnExecute(*FOwner, sender, rowIndex);
}

TBasePageAdapter::TBasePageAdapter() : FData(TJson::Array()), FColumns(TJson::Object()), FFilters(TJson::Object()) {}

TBasePageAdapter::~TBasePageAdapter() = default;

void TBasePageAdapter::SetPageNo(int pageNo)
{
    FData = TJson::Array();
    // The page number and totals are left to LoadPage, so if it throws before setting them,
    // GetPageNo still gives the previous page.
    LoadPage(pageNo);
}

QString TBasePageAdapter::GetFilterValue(const QString &name) const
{
    for (const auto &[key, value] : FFilterValues)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    // Reads the same as a cleared filter, since SetFilterValue stores no empty value.
    return QString();
}

void TBasePageAdapter::SetFilterValue(const QString &name, const QString &value)
{
    // As in a list of name=value lines: an empty value takes the filter out.
    for (auto it = FFilterValues.begin(); it != FFilterValues.end(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Erasing invalidates the iterator, so the return below must follow before the loop
        // advances it. An update keeps the first spelling of the name: setting "Status" and then
        // "status" leaves one entry called "Status".
        if (value.isEmpty())
            FFilterValues.erase(it);
        else
            it->second = value;
        return;
    }
    if (!value.isEmpty())
        FFilterValues.emplace_back(name, value);
}

TJson &TBasePageAdapter::AddColumn(const QString &name, const QString &title, const QString &type, int size, int width,
                                   TPageColumnAlignment alignment)
{
    TJson column = TJson::Object();
    if (!title.isEmpty())
        column.Add(QStringLiteral("title"), title);
    column.Add(QStringLiteral("type"), type);
    // A width or size of zero or less leaves its key out, as does an empty title.
    if (width > 0)
        column.Add(QStringLiteral("width"), width);
    if (size > 0)
        column.Add(QStringLiteral("size"), size);
    column.Add(QStringLiteral("align"), AlignmentText(alignment));
    return FColumns.Add(name, std::move(column));
}

TJson &TBasePageAdapter::AddFilter(const QString &name, const QString &displayName, const QString &dataType,
                                   const QString &hint, const QString &defaultValue)
{
    TJson filter = TJson::Object();
    filter.Add(QStringLiteral("displayName"), displayName);
    filter.Add(QStringLiteral("dataType"), dataType);
    filter.Add(QStringLiteral("hint"), hint);
    // The default is recorded in the definition only; it yields no parameter until SetFilterValue
    // stores it as a value.
    filter.Add(QStringLiteral("default"), defaultValue);
    return FFilters.Add(name, std::move(filter));
}

IPageViewRowActionPtr TBasePageAdapter::CreateRowAction(const QString &name, TPageViewActionExecuteEvent onExecute,
                                                        TPageViewActionEnabledEvent onTestEnabled)
{
    auto action = std::make_shared<TBasePageViewRowAction>(this);
    action->SetName(name);
    action->SetOnExecute(std::move(onExecute));
    action->SetOnTestEnabled(std::move(onTestEnabled));
    return action;
}

IPageViewRowActionPtr TBasePageAdapter::AddRowAction(const QString &name, TPageViewActionExecuteEvent onExecute,
                                                     TPageViewActionEnabledEvent onTestEnabled)
{
    // Goes through the virtual CreateRowAction, so a derived adapter can supply its own action
    // class and still have it listed.
    IPageViewRowActionPtr action = CreateRowAction(name, std::move(onExecute), std::move(onTestEnabled));
    FActions.push_back(action);
    return action;
}

QString TBasePageAdapter::GetFilterNames(int index) const
{
    // Comparing as int rejects -1 before the cast to size_t could make it huge. Removing a value
    // moves the later ones down by one, so an index holds only until the next removal.
    return index >= 0 && index < int(FFilterValues.size()) ? FFilterValues[size_t(index)].first : QString();
}

QString TBasePageAdapter::GetFilterValueByIndex(int index) const
{
    return index >= 0 && index < int(FFilterValues.size()) ? FFilterValues[size_t(index)].second : QString();
}

void TBasePageAdapter::DataChanged()
{
    if (FOnDataChanged)
        FOnDataChanged(*this);
}

void TBasePageAdapter::BuildFilterParams(int leadingFree, THttpPairs &pairs)
{
    const int first = std::max(leadingFree, 0);
    // Discards whatever pairs held, so the caller fills its leading entries after this call. With
    // leadingFree 2 and three filter values there are five entries, the filters at 2 to 4.
    pairs.assign(size_t(first) + FFilterValues.size(), THttpPair());
    for (size_t i = 0; i < FFilterValues.size(); ++i) {
        const auto &[name, value] = FFilterValues[i];
        const TJson *definition = FFilters.Find(name);
        const QString dataType = definition ? definition->ValueByName(QStringLiteral("dataType"), QStringLiteral("string"))
                                            : QStringLiteral("string");
        // The match is case-sensitive: "Int" counts as a string, as does a filter without a
        // definition or dataType.
        const bool typed = dataType == u"int" || dataType == u"bool" || dataType == u"float";
        pairs[size_t(first) + i].SetPair(name, value, true, false, !typed);
    }
}
