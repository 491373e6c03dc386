// page_view.h — the generic paged grid window of the marketplace tools: filters above, the rows of one
// page in a grid, page buttons and the row actions below. TPageViewController holds the paging, the
// filter entries and the texts the window shows, over an IPageViewAdapter; TfrmPageView only binds
// widgets to it, and loads every page on a worker (a page may be a gateway call that waits for its
// retries), showing the grid again when the page has come.
#pragma once

#include "platform/session/page_view_adapter.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QHBoxLayout;

class TPageViewController {
public:
    struct TColumn {
        QString Name;
        QString Title;  // the name when the definition has none
        QString Type;
        int Width = 0;
        Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    };
    struct TFilter {
        QString Name;
        QString DisplayName;
        QString DataType;
        QString Hint;
        QString Default;
        // The choices of the filter as (value sent, text shown): a "values" array names both alike, an
        // object maps each value to its text ({"0": "未取消"}).
        std::vector<std::pair<QString, QString>> Choices;
        // The value of the choice the default names (by value or by text); the default itself otherwise.
        QString DefaultValue() const;
    };

    explicit TPageViewController(IPageViewAdapterPtr adapter);

    const IPageViewAdapterPtr &Adapter() const { return FAdapter; }
    std::vector<TColumn> Columns() const;
    std::vector<TFilter> Filters() const;

    // Sets the filter values the user entered (empty ones are left out) and loads the first page.
    bool Query(const std::vector<std::pair<QString, QString>> &values);
    // Loads a page; false with ErrorText set when the adapter failed (the grid is then empty).
    bool LoadPage(int pageNo);
    // The same for a caller that runs the adapter's load elsewhere: the load's error text, empty when it
    // succeeded, becomes ErrorText.
    static QString LoadError(IPageViewAdapter &adapter, int pageNo);
    void SetErrorText(const QString &text) { FError = text; }
    bool First() { return LoadPage(1); }
    bool Previous() { return CanPrevious() && LoadPage(FAdapter->GetPageNo() - 1); }
    bool Next() { return CanNext() && LoadPage(FAdapter->GetPageNo() + 1); }
    bool Last() { return LastKnown() && LoadPage(FAdapter->GetPageCount()); }
    bool CanPrevious() const { return FAdapter->GetPageNo() > 1; }
    bool CanNext() const;
    bool LastKnown() const { return FAdapter->GetPageCount() != TBasePageAdapter::UnknownPageCount; }

    int RowCount() const;
    // The row's value of the column as text; money and floats keep what the adapter sent, a column with
    // value names shows the name of the value.
    QString Cell(int row, const QString &column) const;
    // "第 1/3 页，共 45 条" (the page count stays open while it is not known).
    QString PageText() const;
    const QString &ErrorText() const { return FError; }

    std::vector<IPageViewRowActionPtr> Actions() const;

private:
    IPageViewAdapterPtr FAdapter;
    QString FError;
};

class TfrmPageView : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPageView(IPageViewAdapterPtr adapter, QWidget *parent = nullptr);
    ~TfrmPageView() override;

    TPageViewController &Controller() { return FController; }
    QTableWidget *Grid() const { return FGrid; }
    QWidget *FilterEditor(const QString &name) const;
    QPushButton *ActionButton(const QString &name) const;
    QPushButton *QueryButton() const { return FQuery; }
    QPushButton *NextButton() const { return FNext; }
    QLabel *PageLabel() const { return FPageLabel; }

    // The filter values as the editors hold them (for a filter with choices, the value of the choice).
    std::vector<std::pair<QString, QString>> FilterValues() const;
    void Refresh();
    // A page is being loaded on a worker; the buttons wait for it.
    bool Loading() const { return FLoading; }

private:
    void UpdateActions();
    // Loads the page on a worker (after the filters, when given) and shows it when it has come; a request
    // made while one runs follows it.
    void Load(int pageNo, std::optional<std::vector<std::pair<QString, QString>>> filters = std::nullopt);
    void Loaded(const QString &error);

    bool FLoading = false;
    std::optional<std::pair<int, std::optional<std::vector<std::pair<QString, QString>>>>> FQueued;

    TPageViewController FController;
    std::vector<std::pair<QString, QWidget *>> FFilterEditors;
    std::vector<std::pair<IPageViewRowActionPtr, QPushButton *>> FActionButtons;
    QTableWidget *FGrid = nullptr;
    QPushButton *FQuery = nullptr;
    QPushButton *FFirst = nullptr;
    QPushButton *FPrevious = nullptr;
    QPushButton *FNext = nullptr;
    QPushButton *FLast = nullptr;
    QLabel *FPageLabel = nullptr;
    QLabel *FError = nullptr;
};
