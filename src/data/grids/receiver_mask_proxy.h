// receiver_mask_proxy.h — sits between a grid model and its view: receiver and buyer columns are shown
// masked by the row's marketplace, while edits and exports read the values underneath unmasked.
#pragma once

#include <QHash>
#include <QIdentityProxyModel>
#include <QString>

class TReceiverMaskProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit TReceiverMaskProxy(QObject *parent = nullptr);

    // Only the display text is masked; the edit role and every other role give the source's value.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The masked text of one receiver column for a row of shop kind kind; buyerNick is the column
    // "top_buyer_nick", for which the Kuaishou rule shows the masked receiver name (recvName).
    static QString MaskedText(const QString &column, const QString &kind, const QString &text,
                              const QString &recvName = QString());
    // Keeps k1 leading and k2 trailing characters, the rest as "*".
    static QString Keep(const QString &text, int k1, int k2);

    void setSourceModel(QAbstractItemModel *source) override;

private:
    void IndexColumns() const;

    mutable bool FColumnsValid = false;
    mutable QHash<int, QString> FMasked;  // source column → its lower-case name
    mutable int FKindColumn = -1;
    mutable int FNameColumn = -1;
};
