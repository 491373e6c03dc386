// item_display_proxy.h — sits between a grid model and its view where a column shows its value in another
// form (an item's shops as their nicks only, a buyer's name masked): only the display text changes; edits,
// exports and the model underneath keep the stored value.
#pragma once

#include <QHash>
#include <QIdentityProxyModel>
#include <QString>

#include <functional>

class TItemDisplayProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using TTransform = std::function<QString(const QString &value)>;
    explicit TItemDisplayProxy(QObject *parent = nullptr);

    // The column (by its field name) shown through transform; an empty transform shows it as stored.
    void SetTransform(const QString &field, TTransform transform);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QHash<QString, TTransform> FTransforms;  // by lower-case field name
};
