/*
 * Lists a grid's columns with title, model column and width, either as the view shows them or
 * straight from the model.
 */
#include "ui/grid_columns.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

TGridOutputColumns VisibleColumns(const QTableView &view)
{
    TGridOutputColumns columns;
    const QAbstractItemModel *model = view.model();
    // A view without a model gives an empty list.
    if (!model)
        return columns;
    const QHeaderView *header = view.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Walking visual positions gives screen order; the logical index stored is what addresses
        // the model.
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        columns.append({model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString(), logical,
                        header->sectionSize(logical)});
    }
    return columns;
}

TGridOutputColumns ModelColumns(const QAbstractItemModel &model)
{
    TGridOutputColumns columns;
    for (int column = 0; column < model.columnCount(); ++column)
        columns.append({model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), column, 0});
    return columns;
}
