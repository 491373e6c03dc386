/*
 * Suggests rows for what is typed in a line edit. The popup's event filter passes key presses and
 * releases to the controller, which keeps the row count, cursor and visibility and calls Search or
 * Take; Sync then copies that state to the grid. Presses move the cursor, while searching and
 * taking wait for the release.
 */
#include "ui/suggestion_popup.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

void TSuggestionController::KeyDown(int key)
{
    // With no rows the cursor is -1 and the limit FRows - 1 is also -1, so neither key moves it.
    if (key == Qt::Key_Up && FCursor > 0)
        --FCursor;
    else if (key == Qt::Key_Down && FCursor < FRows - 1)
        ++FCursor;
}

void TSuggestionController::KeyUp(int key, const QString &text)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (FVisible && FCursor >= 0 && FCursor < FRows && Take)
            Take(FCursor);
        return;
    }
    // Searching here would put the cursor back to 0 and undo the move KeyDown just made.
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        return;
    const QString keyword = text.trimmed();
    if (keyword.isEmpty() || !Search) {
        // FRows and FCursor keep their old values, which is why Enter checks FVisible before
        // taking a row.
        FVisible = false;
        return;
    }
    FRows = Search(keyword);
    FCursor = FRows > 0 ? 0 : -1;
    FVisible = FRows > 0;
}

void TSuggestionController::DoubleClicked(int row)
{
    if (row >= 0 && row < FRows && Take) {
        FCursor = row;
        Take(row);
    }
}

QRect TSuggestionController::Placement(const QRect &inputGeometry)
{
    // An input at top 20 with height 30 puts the panel at y = 51.
    return QRect(0, inputGeometry.top() + inputGeometry.height() + 1, PanelWidth, PanelHeight);
}

TSuggestionPopup::TSuggestionPopup(QLineEdit *input, QAbstractItemModel *model)
    : QObject(input), FInput(input), FGrid(new QTableView(input->window()))
{
    FGrid->setModel(model);
    FGrid->setWordWrap(false);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->verticalHeader()->hide();
    FGrid->hide();
    input->installEventFilter(this);
    connect(FGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        FController.DoubleClicked(index.row());
        Sync();
    });
}

void TSuggestionPopup::Sync()
{
    if (!FController.Visible()) {
        FGrid->hide();
        return;
    }
    QWidget *window = FInput->window();
    // The grid is a child of the window, so the input's position must be in window coordinates.
    const QRect input(FInput->mapTo(window, QPoint(0, 0)), FInput->size());
    FGrid->setGeometry(TSuggestionController::Placement(input));
    if (FController.Cursor() >= 0)
        FGrid->selectRow(FController.Cursor());
    FGrid->show();
    FGrid->raise();
}

bool TSuggestionPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FInput) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                FController.KeyDown(key);
                Sync();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            auto *keyEvent = static_cast<QKeyEvent *>(event);
            // A held key searches once, at its real release, though repeated presses still move
            // the cursor.
            if (!keyEvent->isAutoRepeat()) {
                FController.KeyUp(keyEvent->key(), FInput->text());
                Sync();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
