#include "ui/page_view.h"

#include "platform/model/shop_exception.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// ---- the controller

TPageViewController::TPageViewController(IPageViewAdapterPtr adapter) : FAdapter(std::move(adapter)) {}

std::vector<TPageViewController::TColumn> TPageViewController::Columns() const
{
    std::vector<TColumn> columns;
    const TJson &config = FAdapter->GetColumnsConfig();
    for (int i = 0; i < config.Count(); ++i) {
        const TJson &definition = config[i];
        TColumn column;
        column.Name = config.NameAt(i);
        column.Title = definition.ValueByName(QStringLiteral("title"), column.Name);
        column.Type = definition.ValueByName(QStringLiteral("type"));
        column.Width = int(definition.IntByName(QStringLiteral("width")));
        const QString align = definition.ValueByName(QStringLiteral("align"));
        if (align == u"right")
            column.Align = Qt::AlignRight | Qt::AlignVCenter;
        else if (align == u"center")
            column.Align = Qt::AlignCenter;
        columns.push_back(column);
    }
    return columns;
}

std::vector<TPageViewController::TFilter> TPageViewController::Filters() const
{
    std::vector<TFilter> filters;
    const TJson &config = FAdapter->GetFiltersConfig();
    for (int i = 0; i < config.Count(); ++i) {
        const TJson &definition = config[i];
        TFilter filter;
        filter.Name = config.NameAt(i);
        filter.DisplayName = definition.ValueByName(QStringLiteral("displayName"), filter.Name);
        filter.DataType = definition.ValueByName(QStringLiteral("dataType"), QStringLiteral("string"));
        filter.Hint = definition.ValueByName(QStringLiteral("hint"));
        filter.Default = definition.ValueByName(QStringLiteral("default"));
        if (const TJson *values = definition.Find(QStringLiteral("values")); values && values->IsArray())
            for (int v = 0; v < values->Count(); ++v)
                filter.Values << (*values)[v].AsString();
        filters.push_back(filter);
    }
    return filters;
}

bool TPageViewController::Query(const std::vector<std::pair<QString, QString>> &values)
{
    for (const auto &[name, value] : values)
        FAdapter->SetFilterValue(name, value.trimmed());
    return LoadPage(1);
}

bool TPageViewController::LoadPage(int pageNo)
{
    FError.clear();
    try {
        FAdapter->SetPageNo(pageNo);
        return true;
    } catch (const EShopException &e) {
        FError = e.Message();
    } catch (const std::exception &e) {
        FError = QString::fromUtf8(e.what());
    }
    return false;
}

bool TPageViewController::CanNext() const
{
    const int page = FAdapter->GetPageNo();
    return page >= 1 && page < FAdapter->GetPageCount();
}

int TPageViewController::RowCount() const
{
    const TJson &data = FAdapter->GetPageData();
    return data.IsArray() ? data.Count() : 0;
}

QString TPageViewController::Cell(int row, const QString &column) const
{
    const TJson &data = FAdapter->GetPageData();
    if (!data.IsArray() || row < 0 || row >= data.Count())
        return QString();
    const TJson *value = data[row].Find(column);
    if (!value || value->IsNull())
        return QString();
    return value->IsObject() || value->IsArray() ? value->ToString() : value->AsString();
}

QString TPageViewController::PageText() const
{
    const int page = std::max(FAdapter->GetPageNo(), 0);
    const QString pages = LastKnown() ? QString::number(FAdapter->GetPageCount()) : QStringLiteral("?");
    return QStringLiteral("第 %1/%2 页，共 %3 条").arg(page).arg(pages).arg(FAdapter->GetTotalRows());
}

std::vector<IPageViewRowActionPtr> TPageViewController::Actions() const
{
    const TPageViewRowActions &actions = FAdapter->GetActions();
    return std::vector<IPageViewRowActionPtr>(actions.begin(), actions.end());
}

// ---- the window

TfrmPageView::TfrmPageView(IPageViewAdapterPtr adapter, QWidget *parent)
    : QWidget(parent), FController(std::move(adapter))
{
    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    for (const TPageViewController::TFilter &filter : FController.Filters()) {
        filters->addWidget(new QLabel(filter.DisplayName, this));
        QWidget *editor = nullptr;
        if (filter.DataType == u"list") {
            auto *combo = new QComboBox(this);
            combo->addItem(QString());
            combo->addItems(filter.Values);
            combo->setCurrentText(filter.Default);
            editor = combo;
        } else {
            auto *edit = new QLineEdit(filter.Default, this);
            edit->setPlaceholderText(filter.Hint);
            editor = edit;
        }
        editor->setToolTip(filter.Hint);
        filters->addWidget(editor);
        FFilterEditors.emplace_back(filter.Name, editor);
    }
    FQuery = new QPushButton(QStringLiteral("查询"), this);
    filters->addWidget(FQuery);
    filters->addStretch(1);
    layout->addLayout(filters);

    const std::vector<TPageViewController::TColumn> columns = FController.Columns();
    FGrid = new QTableWidget(0, int(columns.size()), this);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < int(columns.size()); ++c) {
        FGrid->setHorizontalHeaderItem(c, new QTableWidgetItem(columns[size_t(c)].Title));
        if (columns[size_t(c)].Width > 0)
            FGrid->setColumnWidth(c, columns[size_t(c)].Width);
    }
    layout->addWidget(FGrid, 1);

    auto *bottom = new QHBoxLayout;
    for (const IPageViewRowActionPtr &action : FController.Actions()) {
        auto *button = new QPushButton(action->GetDisplayName(), this);
        bottom->addWidget(button);
        FActionButtons.emplace_back(action, button);
        connect(button, &QPushButton::clicked, this, [this, action, button] {
            action->Execute(button, FGrid->currentRow());
        });
    }
    bottom->addStretch(1);
    FError = new QLabel(this);
    FError->setStyleSheet(QStringLiteral("color: #c00000;"));
    bottom->addWidget(FError);
    FFirst = new QPushButton(QStringLiteral("首页"), this);
    FPrevious = new QPushButton(QStringLiteral("上一页"), this);
    FPageLabel = new QLabel(this);
    FNext = new QPushButton(QStringLiteral("下一页"), this);
    FLast = new QPushButton(QStringLiteral("末页"), this);
    for (QWidget *w : {static_cast<QWidget *>(FFirst), static_cast<QWidget *>(FPrevious),
                       static_cast<QWidget *>(FPageLabel), static_cast<QWidget *>(FNext), static_cast<QWidget *>(FLast)})
        bottom->addWidget(w);
    layout->addLayout(bottom);

    connect(FQuery, &QPushButton::clicked, this, [this] {
        FController.Query(FilterValues());
        Refresh();
    });
    connect(FFirst, &QPushButton::clicked, this, [this] { FController.First(); Refresh(); });
    connect(FPrevious, &QPushButton::clicked, this, [this] { FController.Previous(); Refresh(); });
    connect(FNext, &QPushButton::clicked, this, [this] { FController.Next(); Refresh(); });
    connect(FLast, &QPushButton::clicked, this, [this] { FController.Last(); Refresh(); });
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
    // The adapter may change its rows by itself (an action that reloads).
    FController.Adapter()->SetOnDataChanged([this](IPageViewAdapter &) { Refresh(); });
    Refresh();
}

TfrmPageView::~TfrmPageView()
{
    FController.Adapter()->SetOnDataChanged(nullptr);
}

QWidget *TfrmPageView::FilterEditor(const QString &name) const
{
    for (const auto &[filter, editor] : FFilterEditors)
        if (filter == name)
            return editor;
    return nullptr;
}

QPushButton *TfrmPageView::ActionButton(const QString &name) const
{
    for (const auto &[action, button] : FActionButtons)
        if (action->GetName() == name)
            return button;
    return nullptr;
}

std::vector<std::pair<QString, QString>> TfrmPageView::FilterValues() const
{
    std::vector<std::pair<QString, QString>> values;
    for (const auto &[name, editor] : FFilterEditors) {
        if (const auto *combo = qobject_cast<const QComboBox *>(editor))
            values.emplace_back(name, combo->currentText());
        else if (const auto *edit = qobject_cast<const QLineEdit *>(editor))
            values.emplace_back(name, edit->text());
    }
    return values;
}

void TfrmPageView::Refresh()
{
    const std::vector<TPageViewController::TColumn> columns = FController.Columns();
    const int rows = FController.RowCount();
    FGrid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < int(columns.size()); ++c) {
            auto *item = new QTableWidgetItem(FController.Cell(r, columns[size_t(c)].Name));
            item->setTextAlignment(columns[size_t(c)].Align);
            FGrid->setItem(r, c, item);
        }
    }
    FPageLabel->setText(FController.PageText());
    FError->setText(FController.ErrorText());
    FFirst->setEnabled(FController.CanPrevious());
    FPrevious->setEnabled(FController.CanPrevious());
    FNext->setEnabled(FController.CanNext());
    FLast->setEnabled(FController.CanNext() && FController.LastKnown());
    UpdateActions();
}

void TfrmPageView::UpdateActions()
{
    const int row = FGrid->currentRow();
    for (const auto &[action, button] : FActionButtons)
        button->setEnabled(action->IsEnabled(button, row));
}
