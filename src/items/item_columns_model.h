// item_columns_model.h — some columns of a grid model under their captions, in the window's order, for the
// plain lists of the item and stock windows (the keyword suggestions): a field the statement lacks shows
// empty; the rows are the model's own.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QString>

class TGridModel;

class TItemColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // columns: (field, caption) in display order.
    TItemColumnsModel(TGridModel &source, QList<QPair<QString, QString>> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The suggestion columns of the stock windows and the bundle list.
    static QList<QPair<QString, QString>> SuggestionColumns();

private:
    TGridModel &FSource;
    QList<QPair<QString, QString>> FColumns;
};
