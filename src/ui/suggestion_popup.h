// suggestion_popup.h — the keyword suggestions under an input box: each key released runs the window's
// search with the trimmed text and shows the rows in a grid at the window's left edge just below the box
// (1000 × 400), hidden when there is none; Up and Down move the cursor, Enter or a double click takes the
// current row.
#pragma once

#include <QObject>
#include <QRect>

#include <functional>

class QAbstractItemModel;
class QLineEdit;
class QTableView;

class TSuggestionController {
public:
    static constexpr int PanelWidth = 1000;
    static constexpr int PanelHeight = 400;

    // Fills the suggestion rows for keyword; their count.
    std::function<int(const QString &keyword)> Search;
    // The user took row.
    std::function<void(int row)> Take;

    // Key down: Up and Down move the cursor within the rows.
    void KeyDown(int key);
    // Key up: Enter takes the current row; Up and Down do nothing; any other key searches with text.
    void KeyUp(int key, const QString &text);
    void DoubleClicked(int row);

    int Cursor() const { return FCursor; }
    void SetCursor(int row) { FCursor = row; }
    int RowCount() const { return FRows; }
    bool Visible() const { return FVisible; }
    void Hide() { FVisible = false; }

    // Where the panel goes for an input box at inputGeometry (window coordinates).
    static QRect Placement(const QRect &inputGeometry);

private:
    int FRows = 0;
    int FCursor = -1;
    bool FVisible = false;
};

// The panel over a model the window fills in its search, bound to one input box.
class TSuggestionPopup : public QObject {
    Q_OBJECT
public:
    TSuggestionPopup(QLineEdit *input, QAbstractItemModel *model);

    TSuggestionController &Controller() { return FController; }
    QTableView *Grid() const { return FGrid; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Sync();

    QLineEdit *FInput;
    QTableView *FGrid;
    TSuggestionController FController;
};
