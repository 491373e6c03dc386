#include "ui/page_view.h"

#include "platform/model/shop_exception.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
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
        if (const TJson *values = definition.Find(QStringLiteral("values"))) {
            if (values->IsArray())
                for (int v = 0; v < values->Count(); ++v)
                    filter.Choices.emplace_back((*values)[v].AsString(), (*values)[v].AsString());
            else if (values->IsObject())
                for (int v = 0; v < values->Count(); ++v)
                    filter.Choices.emplace_back(values->NameAt(v), (*values)[v].AsString());
        }
        filters.push_back(filter);
    }
    return filters;
}

QString TPageViewController::TFilter::DefaultValue() const
{
    for (const auto &[value, text] : Choices)
        if (Default == value || Default == text)
            return value;
    return Default;
}

bool TPageViewController::Query(const std::vector<std::pair<QString, QString>> &values)
{
    for (const auto &[name, value] : values)
        FAdapter->SetFilterValue(name, value.trimmed());
    return LoadPage(1);
}

bool TPageViewController::LoadPage(int pageNo)
{
    FError = LoadError(*FAdapter, pageNo);
    return FError.isEmpty();
}

QString TPageViewController::LoadError(IPageViewAdapter &adapter, int pageNo)
{
    try {
        adapter.SetPageNo(pageNo);
        return QString();
    } catch (const EShopException &e) {
        return e.Message().isEmpty() ? QStringLiteral("加载失败") : e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("加载失败");
    }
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
    if (value->IsObject() || value->IsArray())
        return value->ToString();
    const QString text = value->AsString();
    if (const TJson *definition = FAdapter->GetColumnsConfig().Find(column))
        if (const TJson *names = definition->Find(QStringLiteral("values")); names && names->IsObject())
            if (const TJson *name = names->Find(text))
                return name->AsString();
    return text;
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
        if (filter.DataType == u"list" || !filter.Choices.empty()) {
            // The texts are shown, the values sent.
            auto *combo = new QComboBox(this);
            combo->addItem(QString(), QString());
            for (const auto &[value, text] : filter.Choices)
                combo->addItem(text, value);
            combo->setCurrentIndex(std::max(0, combo->findData(filter.DefaultValue())));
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

    connect(FQuery, &QPushButton::clicked, this, [this] { Load(1, FilterValues()); });
    connect(FFirst, &QPushButton::clicked, this, [this] { Load(1); });
    connect(FPrevious, &QPushButton::clicked, this, [this] {
        if (FController.CanPrevious())
            Load(FController.Adapter()->GetPageNo() - 1);
    });
    connect(FNext, &QPushButton::clicked, this, [this] {
        if (FController.CanNext())
            Load(FController.Adapter()->GetPageNo() + 1);
    });
    connect(FLast, &QPushButton::clicked, this, [this] {
        if (FController.LastKnown())
            Load(FController.Adapter()->GetPageCount());
    });
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
    // The adapter tells when its rows changed elsewhere (a pickup cancelled): the page is read again.
    FController.Adapter()->SetOnDataChanged([this](IPageViewAdapter &adapter) {
        if (adapter.GetPageNo() >= 1)
            Load(adapter.GetPageNo());
        else
            Refresh();
    });
    Refresh();
}

TfrmPageView::~TfrmPageView()
{
    FController.Adapter()->SetOnDataChanged(nullptr);
    // A page still loading ends before the window goes; its answer then finds no window.
    Workers().Clear(this);
}

void TfrmPageView::Load(int pageNo, std::optional<std::vector<std::pair<QString, QString>>> filters)
{
    if (FLoading) {
        FQueued = std::make_pair(pageNo, std::move(filters));
        return;
    }
    if (filters)
        for (const auto &[name, value] : *filters)
            FController.Adapter()->SetFilterValue(name, value.trimmed());
    FLoading = true;
    FError->setText(QStringLiteral("正在加载……"));
    for (QPushButton *button : {FQuery, FFirst, FPrevious, FNext, FLast})
        button->setEnabled(false);
    UpdateActions();
    const IPageViewAdapterPtr adapter = FController.Adapter();
    QPointer<TfrmPageView> self(this);
    Workers().Post(
        [self, adapter, pageNo](TJob &) {
            const QString error = TPageViewController::LoadError(*adapter, pageNo);
            RunInMainThread([self, error] {
                if (self)
                    self->Loaded(error);
            });
        },
        this);
}

void TfrmPageView::Loaded(const QString &error)
{
    FLoading = false;
    FController.SetErrorText(error);
    FQuery->setEnabled(true);
    if (FQueued) {
        auto [pageNo, filters] = std::move(*FQueued);
        FQueued.reset();
        Load(pageNo, std::move(filters));
        return;
    }
    Refresh();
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
            values.emplace_back(name, combo->currentData().toString());
        else if (const auto *edit = qobject_cast<const QLineEdit *>(editor))
            values.emplace_back(name, edit->text());
    }
    return values;
}

void TfrmPageView::Refresh()
{
    if (FLoading)
        return;  // the rows are the worker's until the page has come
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
    if (FLoading) {
        for (const auto &[action, button] : FActionButtons)
            button->setEnabled(false);
        return;
    }
    const int row = FGrid->currentRow();
    for (const auto &[action, button] : FActionButtons)
        button->setEnabled(action->IsEnabled(button, row));
}
