// grid_columns.h — a grid's columns as exports, prints and copies see them: the visible columns of a
// view in screen order, each with its title, the model column it shows and its width on screen.
#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;
class QTableView;

struct TGridOutputColumn {
    QString Title;
    int Column = -1;  // column of the model the view shows
    int Width = 0;    // pixels on screen; 0 when not known
};
using TGridOutputColumns = QList<TGridOutputColumn>;

// The visible columns of view in the order the user sees them (moved sections followed, hidden ones left
// out); titles from the model's horizontal header.
TGridOutputColumns VisibleColumns(const QTableView &view);
// Every column of model in model order (grids without a view, tests).
TGridOutputColumns ModelColumns(const QAbstractItemModel &model);
