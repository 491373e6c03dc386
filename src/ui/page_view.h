// page_view.h — the generic paged grid window of the marketplace tools (page grid view): a filter bar, the
// rows of one page in a grid, the page buttons with the page label, and the row actions, all defined at
// run time by a page adapter. TPageViewController holds the definitions, the filter values' conversion,
// the paging and the texts; TfrmPageView binds widgets to it and loads every page on a worker (a page may
// be a gateway call that waits for its retries), showing the grid again when the page has come. Pages
// are counted from 1, as the adapters count them.
#pragma once

#include "platform/session/page_view_adapter.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

class TPageViewController {
public:
    // A column or filter data type by its name (lower case; any other name is long text).
    enum class TDataType { Bool, String, Float, Money, Int, BigInt, Date, Time, DateTime, Memo };
    using TChoices = std::vector<std::pair<QString, QString>>;  // key → caption, in order

    struct TColumn {
        QString Name;
        QString Title;  // the name when the definition has none
        TDataType Type = TDataType::String;
        int Size = 0;
        int Width = 0;  // the definition's, else the type's default
        Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
        QString Format;
        TChoices Values;
    };
    struct TFilter {
        QString Name;
        QString DisplayName;
        TDataType Type = TDataType::String;
        QString Hint;
        TJson Default;
        int Width = 0;  // 0: the editor's default
        TChoices Values;
        bool HasValues() const { return !Values.empty(); }
        // The caption a drop-down starts with, the text an edit starts with.
        QString DefaultText() const;
        // A date or time filter's first value: "default", else now.
        QDateTime DefaultDateTime() const;
    };
    // What a filter's editor holds: the check box's state, the picker's value or the text.
    struct TFilterInput {
        bool Checked = false;
        QDateTime DateTime;
        QString Text;
    };
    enum class TMove { First, Back10, Prior, Next, Forward10, Last };

    explicit TPageViewController(IPageViewAdapterPtr adapter);

    const IPageViewAdapterPtr &Adapter() const { return FAdapter; }
    const std::vector<TColumn> &Columns() const { return FColumns; }
    const std::vector<TFilter> &Filters() const { return FFilters; }

    static TDataType TypeOf(const QString &name);
    static int DefaultWidth(TDataType type);
    static bool IsDateType(TDataType type) { return type == TDataType::Date || type == TDataType::Time || type == TDataType::DateTime; }

    // The value the adapter gets for a filter; raises ENoticeOnlyError ("… 不是一个有效值。") for a number
    // filter whose text is no number.
    static QString FilterValue(const TFilter &filter, const TFilterInput &input);
    // Converts every input (in filter order) and, only when all convert, hands them to the adapter.
    void ApplyFilters(const std::vector<TFilterInput> &inputs);

    // The page a move goes to from the current page, or none when the button is off.
    std::optional<int> Target(TMove move) const;
    bool CanMove(TMove move) const { return Target(move).has_value(); }
    int PageNo() const { return FAdapter->GetPageNo(); }
    bool PageCountKnown() const { return FAdapter->GetPageCount() != TBasePageAdapter::UnknownPageCount; }

    int RowCount() const;
    // The row's value of the column, as its field holds it: text, a number, a date-time or a Boolean
    // (0, false or empty when the row has no such member).
    QVariant Value(int row, const TColumn &column) const;
    // What the cell shows: a key's caption, a number in the column's format, a date-time as
    // "yyyy-MM-dd HH:mm:ss" (a date or a time alone for those types).
    QString Cell(int row, const TColumn &column) const;
    // "没有找到记录", "第 %d 页 %d 条记录" (page count not known) or "第 %d 页 共 %d 页 %d 条记录".
    QString PageText() const;

    std::vector<IPageViewRowActionPtr> Actions() const;

private:
    IPageViewAdapterPtr FAdapter;
    std::vector<TColumn> FColumns;
    std::vector<TFilter> FFilters;
};

class TfrmPageView : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPageView(QWidget *parent = nullptr);
    ~TfrmPageView() override;

    // Builds the columns, the filters and the row actions of the adapter and loads its first page (only
    // when the adapter changes).
    void SetPageAdapter(IPageViewAdapterPtr adapter);
    TPageViewController *Controller() const { return FController.get(); }

    QTableWidget *Grid() const { return dgData; }
    QWidget *FilterEditor(const QString &name) const;
    QWidget *FilterBar() const { return pnlFilters; }
    QPushButton *ActionButton(const QString &name) const;
    QPushButton *FindButton() const { return sbDoFilter; }
    QPushButton *MoveButton(TPageViewController::TMove move) const;
    QLabel *PageLabel() const { return lblHint; }

    // What the filter editors hold now, in filter order.
    std::vector<TPageViewController::TFilterInput> FilterInputs() const;
    // Loads a page on a worker (the filters applied first when asked); a request made while one loads
    // follows it. The first row comes current, or row keepRow when it still exists.
    void Load(int pageNo, bool applyFilters = false, int keepRow = -1);
    // A page is being loaded on a worker; the buttons wait for it.
    bool Loading() const { return FLoading; }

private:
    void BuildFilters();
    void BuildActions();
    void Loaded(const std::exception_ptr &error, int keepRow);
    void ShowPage(int keepRow);
    void UpdateButtons();
    void UpdateActions();

    std::unique_ptr<TPageViewController> FController;
    struct TFilterEditor {
        QString Name;
        QWidget *Editor = nullptr;
    };
    std::vector<TFilterEditor> FFilters;
    std::vector<std::pair<IPageViewRowActionPtr, QPushButton *>> FRowActions;
    bool FLoading = false;
    struct TQueued {
        int PageNo;
        bool ApplyFilters;
        int KeepRow;
    };
    std::optional<TQueued> FQueued;

    QTableWidget *dgData = nullptr;
    QWidget *pnlFilters = nullptr;
    QWidget *fpFilters = nullptr;
    QPushButton *sbDoFilter = nullptr;
    QWidget *pnlActions = nullptr;
    QPushButton *sbFirst = nullptr;
    QPushButton *sbBackward = nullptr;
    QPushButton *sbPrior = nullptr;
    QPushButton *sbNext = nullptr;
    QPushButton *sbForward = nullptr;
    QPushButton *sbLast = nullptr;
    QLabel *lblHint = nullptr;
};

// Creates the window titled caption over the adapter, sizes it when width and height are above 0, shows
// it modally and frees it.
void ShowPageView(const QString &caption, const IPageViewAdapterPtr &adapter, int width = 0, int height = 0,
                  QWidget *parent = nullptr);
