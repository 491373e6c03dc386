/*
 * Rewrites display text column by column on its way to the view, finding each transform by the
 * source's lower-cased horizontal header text.
 */
#include "items/item_display_proxy.h"

TItemDisplayProxy::TItemDisplayProxy(QObject *parent) : QIdentityProxyModel(parent) {}

void TItemDisplayProxy::SetTransform(const QString &field, TTransform transform)
{
    // A transform affects a whole column, so the reset makes attached views read their cells
    // again.
    beginResetModel();
    if (transform)
        FTransforms.insert(field.toLower(), std::move(transform));
    else
        FTransforms.remove(field.toLower());
    endResetModel();
}

QVariant TItemDisplayProxy::data(const QModelIndex &index, int role) const
{
    const QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole || FTransforms.isEmpty() || !sourceModel())
        return value;
    const QString field = sourceModel()->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString().toLower();
    const auto found = FTransforms.constFind(field);
    return found == FTransforms.constEnd() ? value : QVariant((*found)(value.toString()));
}
