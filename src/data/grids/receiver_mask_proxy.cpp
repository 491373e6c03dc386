/*
 * Replaces the display text of receiver columns with a masked form at the moment a view asks for
 * it, leaving the source model untouched. data() finds out whether the cell's column is one to
 * mask, reads the row's shop kind from the source and hands both to MaskedText, which picks the
 * rule. The column positions are cached by header name; source signals only mark the cache stale,
 * and the next display read rebuilds it through IndexColumns.
 */
#include "data/grids/receiver_mask_proxy.h"

#include "platform/shops/shop_platform_services.h"

TReceiverMaskProxy::TReceiverMaskProxy(QObject *parent) : QIdentityProxyModel(parent) {}

QString TReceiverMaskProxy::Keep(const QString &text, int k1, int k2)
{
    const int n = int(text.size());
    if (n == 0)
        return text;
    // The two kept ends would meet or overlap, so the tail is given up first. Keep("abc", 0, 4)
    // has 0 + 4 >= 3, so k2 becomes 0 and the result is "***"; Keep("abcdefgh", 0, 4) skips this
    // branch and gives "****efgh".
    if (k1 + k2 >= n) {
        k2 = 0;
        if (n < k1)
            k1 = n - 1;
    }
    return text.left(k1) + QString(n - k1 - k2, u'*') + text.right(k2);
}

// The comparisons are exact, so column must come in lower case, as IndexColumns stores it. A
// column without a rule returns its text unchanged.
QString TReceiverMaskProxy::MaskedText(const QString &column, const QString &kind, const QString &text,
                                       const QString &recvName)
{
    const bool pddOrKs = kind == QLatin1String("Pdd") || kind == QLatin1String("Ks");
    const bool top = kind == QLatin1String("Top");
    // For "Top" a name ends in two stars whatever its length, so the length does not show: "Abcde"
    // becomes "A**".
    if (column == QLatin1String("top_plain_recv_name"))
        return top ? (text.isEmpty() ? text : text.left(1) + QStringLiteral("**"))
                   : TShopPlatformServices::PrivacyMaskName(text);
    if (column == QLatin1String("top_plain_recv_mobile"))
        return top ? Keep(text, 0, 4) : TShopPlatformServices::PrivacyMaskMobile(text);
    if (column == QLatin1String("top_plain_recv_phone")) {
        if (pddOrKs)
            return Keep(text, 2, 2);
        return top ? Keep(text, 0, 4) : TShopPlatformServices::PrivacyMaskPhone(text);
    }
    if (column == QLatin1String("top_plain_recv_addr"))
        return TShopPlatformServices::PrivacyMaskAddr(text);
    if (column == QLatin1String("top_buyer_email"))
        return TShopPlatformServices::PrivacyMaskMail(text);
    // For "Ks" the cell's own text is dropped and the masked receiver name takes its place; other
    // kinds show the nick as it is.
    if (column == QLatin1String("top_buyer_nick"))
        return kind == QLatin1String("Ks") ? TShopPlatformServices::PrivacyMaskName(recvName) : text;
    return text;
}

void TReceiverMaskProxy::setSourceModel(QAbstractItemModel *source)
{
    // Drops the links from the previous source, including the lambdas below, which have this
    // object as their context; otherwise the old model would go on clearing the cache.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QIdentityProxyModel::setSourceModel(source);
    FColumnsValid = false;
    if (!source)
        return;
    // The columns follow the statement, which changes only with a reset.
    connect(source, &QAbstractItemModel::modelReset, this, [this] { FColumnsValid = false; });
    connect(source, &QAbstractItemModel::headerDataChanged, this, [this] { FColumnsValid = false; });
    connect(source, &QAbstractItemModel::columnsInserted, this, [this] { FColumnsValid = false; });
    connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { FColumnsValid = false; });
}

void TReceiverMaskProxy::IndexColumns() const
{
    // Set even when no column matches, so a grid without such columns is not scanned again for
    // every cell. The caller has checked that a source model exists.
    FColumnsValid = true;
    FMasked.clear();
    FKindColumn = FNameColumn = -1;
    static const QStringList masked{QStringLiteral("top_buyer_nick"),        QStringLiteral("top_plain_recv_name"),
                                    QStringLiteral("top_plain_recv_mobile"), QStringLiteral("top_plain_recv_phone"),
                                    QStringLiteral("top_plain_recv_addr"),   QStringLiteral("top_buyer_email")};
    const QAbstractItemModel *source = sourceModel();
    for (int c = 0; c < source->columnCount(); ++c) {
        const QString name = source->headerData(c, Qt::Horizontal).toString().toLower();
        if (masked.contains(name))
            FMasked.insert(c, name);
        if (name == QLatin1String("top_shop_kind"))
            FKindColumn = c;
        if (name == QLatin1String("top_plain_recv_name"))
            FNameColumn = c;
    }
}

QVariant TReceiverMaskProxy::data(const QModelIndex &index, int role) const
{
    const QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole || !sourceModel() || !index.isValid())
        return value;
    if (!FColumnsValid)
        IndexColumns();
    const auto it = FMasked.constFind(index.column());
    // A row without a shop kind shows its text as it is.
    if (it == FMasked.cend() || FKindColumn < 0)
        return value;
    const QString &column = it.value();
    // Row and column numbers are the same in proxy and source, so they address the source
    // directly; the edit role gives the stored kind rather than its display form.
    const QString kind = sourceModel()->index(index.row(), FKindColumn).data(Qt::EditRole).toString();
    QString recvName;
    if (column == QLatin1String("top_buyer_nick") && kind == QLatin1String("Ks") && FNameColumn >= 0)
        recvName = sourceModel()->index(index.row(), FNameColumn).data(Qt::EditRole).toString();
    return MaskedText(column, kind, value.toString(), recvName);
}
