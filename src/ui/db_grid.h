// db_grid.h — the data grid every window shows its rows in: a view over a grid model of the data module
// (it never runs a statement itself) with the window's column list, display formats, check boxes that
// tick rows through the table's shared selection, a rule hook for colours and fonts read at paint time,
// tags with hit rectangles, footer sums, sort marks over the loaded rows, a keyword filter, the find
// dialog, in-place editing and the loading and empty overlays. Layout stores and exporters read and set
// the columns, frozen count, fonts and sort marks, and read the shown rows' plain (unmasked) values.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QKeyEvent;
class QModelIndex;
class QTableView;
class QTimer;
class TGridModel;
class TMyTableXuanZhongApi;
class TDBGridProxy;
class TDBGridTableView;
class TDBGridFooter;
class TDBGridOverlay;
class TDBGridDelegate;
class TDBGridHeader;

// One code of a code column and the text shown for it ("WAIT_SELLER_SEND_GOODS" → "买家已付款").
struct TDBGridKeyItem {
    QString Key;
    QString Text;
};

enum class TDBGridColumnKind {
    Text,      // the value, through the key list and the display format
    CheckBox,  // a 0/1 value drawn as a check box; the column "top_xuanzhong" ticks through the table API
    Bar,       // a percentage 0..100 drawn as a bar filled to it, with the formatted text over it
    Tags,      // drawn by the tag provider; the column's own value is not shown
};

// One column of a grid as the window lists it and a layout stores it.
struct TDBGridColumn {
    QString Id;     // stable name for layouts; the field when empty
    QString Field;  // the dataset's column; a field the dataset lacks shows empty
    // The title; "买家|姓名" puts the band "买家" above "姓名", shared with the neighbours of the same band.
    QString Title;
    int Width = 80;
    bool Visible = true;
    // Position among the columns (0-based) as the layout store reads it; SetColumns orders by it when any
    // column has one, else keeps the list order.
    int Order = -1;
    // Display format: date-times "yyyy-mm-dd hh:mm:ss" (also "yyyy-mm-dd", "hh:nn:ss"), numbers "0.00",
    // "#,##0.00", "##%" (the % is a literal: the value is already a percentage).
    QString Format;
    // A date-time before 1927-05-18 (the placeholder dates such as 1900-01-01) is shown empty.
    bool BlankOldDates = true;
    TDBGridColumnKind Kind = TDBGridColumnKind::Text;
    QList<TDBGridKeyItem> KeyList;
    // The right (by name) the user needs to see the column; hidden without it whatever a layout says.
    QString Right;
    bool FooterSum = false;
    // Edits need a grid that is not read-only and a column that is not either.
    bool ReadOnly = false;
    bool WordWrap = false;
    QString Hint;           // tool tip of the title
    bool ToolTips = false;  // a cell's whole text as its tool tip
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor BarColor = QColor(0x7E, 0xFB, 0x90);

    QString EffectiveId() const { return Id.isEmpty() ? Field : Id; }
    // The column's own title (the part after the last "|") and its band (before it; empty without one).
    QString LeafTitle() const;
    QString BandTitle() const;
};

struct TDBGridFonts {
    QFont Content;
    QFont Footer;
    QFont Title;
};

struct TDBGridSortMark {
    QString Field;
    bool Descending = false;
    bool operator==(const TDBGridSortMark &other) const = default;
};

// Colours and font of one painted cell, as the rule hook leaves them.
struct TDBGridCellStyle {
    QColor Background;  // invalid: the grid's own
    QColor Font;        // invalid: the grid's own
    bool Bold = false;
    bool StrikeOut = false;
    int SizeDelta = 0;  // points added to the content font
};

class TDBGrid;

// The cell the rule hook is asked about: its row of the grid model, its column and any value of the row.
struct TDBGridCell {
    const TDBGrid *Grid = nullptr;
    int Row = -1;     // row of the grid model (the source row)
    int Column = -1;  // index into Columns()
    const TDBGridColumn *Def = nullptr;
    QVariant Value;  // the column's raw value
    // Another column of the same row, by field name, from memory.
    QVariant Field(const QString &field) const;
};

using TDBGridCellRule = std::function<void(const TDBGridCell &cell, TDBGridCellStyle &style)>;

// One tag of a tag column. Id tells tags of one row apart for hints (an attribute's type id).
struct TDBGridTag {
    int Id = 0;
    QString Text;
    QColor Background = QColor(0xFF, 0, 0);
    QColor Font = QColor(0xFF, 0xFF, 0xFF);
    QString HintTitle;
    QString HintText;
};
struct TDBGridTags {
    QList<TDBGridTag> Tags;
    QString Trailing;  // drawn after the tags (the time left to ship)
};
// Asked at paint time for the tags of a row of the grid model; must not run statements.
using TDBGridTagProvider = std::function<TDBGridTags(int row)>;

// Writes an edited value before the grid model takes it; returns an error text (empty when posted).
using TDBGridPoster = std::function<QString(int row, const QString &field, const QVariant &value)>;

enum class TDBGridSelectionKind { None, Rows, All, Rectangle, Columns };
// The view's own highlight selection (never the database ticks), in shown rows and column indexes.
struct TDBGridSelection {
    TDBGridSelectionKind Kind = TDBGridSelectionKind::None;
    QList<int> Rows;     // shown rows (0-based, in shown order)
    QList<int> Columns;  // indexes into Columns(), in display order
};

struct TDBGridFindOptions {
    QString Text;
    int Column = -1;  // index into Columns(); -1: every visible column
    enum TMatch { Partial, Whole, FromStart } Match = Partial;
    bool CaseSensitive = false;
    bool Down = true;
};

class TDBGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    // The grid model the view shows; display is what it paints (the receiver-masking proxy over the same
    // model), the grid model itself when null. Neither is owned.
    void SetDataModel(TGridModel *model, QAbstractItemModel *display = nullptr);
    TGridModel *DataModel() const { return FModel; }

    // Columns in display order, with their current widths and visibility.
    QList<TDBGridColumn> Columns() const;
    void SetColumns(const QList<TDBGridColumn> &columns);
    int ColumnIndex(const QString &idOrField) const;
    int FrozenCols() const { return FFrozenCols; }
    void SetFrozenCols(int count);
    TDBGridFonts Fonts() const;
    void SetFonts(const TDBGridFonts &fonts);
    // Ctrl+Alt+Up/Down: every font by one point, never below 6.
    void ChangeFontSizes(int delta);
    QList<TDBGridSortMark> SortMarks() const;
    void SetSortMarks(const QList<TDBGridSortMark> &marks);
    // A click on a title: sorts by that column alone (again: the other way); with add, adds it to the marks.
    void ToggleSortMark(int column, bool add);

    // Rights: a column with a right the checker denies stays hidden.
    void SetRightChecker(std::function<bool(const QString &right)> checker);
    void SetCellRule(TDBGridCellRule rule);
    void SetTagProvider(TDBGridTagProvider provider);
    void SetPoster(TDBGridPoster poster);
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return FReadOnly; }
    // Ticks of the "top_xuanzhong" column go through this table API (its lock test, then the update).
    void SetTickApi(TMyTableXuanZhongApi *api);
    // Toggles the tick of a shown row; empty when done, else the text shown to the user.
    QString ToggleTick(int row);
    // Called by G: the layout store saves this grid's layout.
    void SetLayoutSaver(std::function<void(TDBGrid &grid)> saver);
    void SaveLayout();

    // Shown rows (after the keyword filter), their rows in the grid model and back.
    int RowCount() const;
    int SourceRow(int row) const;
    int ShownRow(int sourceRow) const;
    // The unmasked value of a shown row and a column (index into Columns()), as the grid model holds it.
    QVariant PlainValue(int row, int column) const;
    // The text a cell shows (formats and key lists applied; masked as painted unless plain).
    QString DisplayText(int row, int column, bool plain = false) const;
    // Rows of plain values of every shown row for the given columns (every visible column when empty).
    QList<QList<QVariant>> PlainRows(const QList<int> &columns = {}) const;

    // Rows (the default) or cells are highlighted by clicks and drags.
    void SetRowSelect(bool rows);
    TDBGridSelection Selection() const;
    void SelectAllRows();
    void ClearSelection();

    // Client-side filter: a row is shown when any keyword is contained in any column's text (case-sensitive).
    void SetKeywords(const QStringList &keywords);
    QStringList Keywords() const { return FKeywords; }
    // The next shown row from the current one with a match; the row is made current. False when none.
    bool FindNext(const TDBGridFindOptions &options);
    void ShowFindDialog();

    // Footer sums over the shown rows (zero without rows); hidden while off (during a refresh).
    void SetFooterVisible(bool visible);
    bool FooterVisible() const { return FFooterVisible; }
    QString FooterText(int column) const;

    // Greys the grid and shows text over it while loading; the empty text shows over a grid without rows.
    void SetLoading(bool loading, const QString &text = QStringLiteral("数据查询加载中..."));
    bool Loading() const { return FLoading; }
    void SetEmptyText(const QString &text);
    // Word wrap off in every column (after each load).
    void WordWrapOff();

    // Commits an open editor into the grid model (leaving the column or the grid, opening a popup).
    void PostEditor();
    // The tag under a point of the view's viewport: the row of the grid model and the tag; -1 when none.
    int TagAt(const QPoint &viewportPos, TDBGridTag *tag = nullptr) const;
    QList<QRect> TagRects(int sourceRow) const;

    QTableView *View() const;
    TDBGridProxy *Proxy() const { return FProxy.get(); }

signals:
    void SortMarksChanged();
    // Columns moved, resized, shown or hidden by the user, the fonts or frozen count changed.
    void LayoutChanged();
    void TickChanged(int sourceRow, bool ticked);
    void TickRefused(const QString &text);
    // An edit the poster refused (the text it gave); the cell keeps its value.
    void PostRefused(const QString &text);
    // A tag's hint shown after the mouse rested on it for the hint pause.
    void TagHintShown(int sourceRow, const TDBGridTag &tag);
    void CellDoubleClicked(int sourceRow, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TDBGridTableView;
    friend class TDBGridFooter;
    friend class TDBGridDelegate;
    friend class TDBGridHeader;
    friend struct TDBGridCell;
    void Rebuild();
    void SyncCurrentFromModel();
    void ModelAboutToReset();
    void ModelReset();
    void UpdateFrozenView();
    void UpdateOverlay();
    void ApplyFonts();
    bool HandleKey(QKeyEvent *event);
    void CellClicked(const QModelIndex &index);
    void HoverAt(const QPoint &viewportPos);
    void HintTimeout();
    void ColumnResized(int logical, int oldSize, int newSize);
    bool TickColumnAt(int column) const;
    int TickColumn() const;
    void StoreTagHits(int sourceRow, const QList<QPair<QRect, TDBGridTag>> &hits);

    TGridModel *FModel = nullptr;
    QAbstractItemModel *FDisplay = nullptr;
    std::unique_ptr<TDBGridProxy> FProxy;
    TDBGridTableView *FView = nullptr;
    TDBGridTableView *FFrozen = nullptr;
    TDBGridFooter *FFooter = nullptr;
    TDBGridOverlay *FOverlay = nullptr;
    TMyTableXuanZhongApi *FTickApi = nullptr;
    std::function<bool(const QString &)> FRightChecker;
    std::function<void(TDBGrid &)> FLayoutSaver;
    TDBGridCellRule FCellRule;
    TDBGridTagProvider FTagProvider;
    QStringList FKeywords;
    QString FEmptyText;
    QString FLoadingText;
    int FFrozenCols = 0;
    bool FReadOnly = true;
    bool FFooterVisible = true;
    bool FLoading = false;
    int FScrollBeforeReset = 0;
    bool FRestorePending = false;
    bool FRebuilding = false;
    bool FSyncing = false;
    bool FAllSelected = false;
    TDBGridDelegate *FDelegate = nullptr;
    TDBGridDelegate *FFrozenDelegate = nullptr;
    QTimer *FHintTimer = nullptr;
    // Tags drawn per row of the grid model, with their rectangles relative to the cell's top left.
    QHash<int, QList<QPair<QRect, TDBGridTag>>> FTagHits;
    int FLastHoverTag = -1;
    int FLastHoverRow = -1;
    QPoint FLastHoverPos;
    qint64 FLastHoverTick = 0;
};
