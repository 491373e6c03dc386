/*
 * Hands out parcel numbers from a reserve while it lasts, and from the sequence source after that.
 */
#include "data/trades/group_numbers.h"

TGroupNumbers::TGroupNumbers(TDbConnection &connection)
    : FSource(connection, QString::fromLatin1(SequenceName), QStringLiteral("top_trade"), QStringLiteral("top_xuhao"))
{
}

qint64 TGroupNumbers::NewGroupNo()
{
    if (!FReserved.empty()) {
        const qint64 value = FReserved.back();
        FReserved.pop_back();
        return value;
    }
    return FSource.Next();
}

void TGroupNumbers::Reserve(int count)
{
    if (count <= int(FReserved.size()))
        return;
    const std::vector<qint64> drawn = FSource.Take(count - int(FReserved.size()));
    // Numbers leave from the back, so new ones go reversed to the front: 5,4 held and 6,7 drawn
    // become 7,6,5,4.
    FReserved.insert(FReserved.begin(), drawn.rbegin(), drawn.rend());
}

void TGroupNumbers::EndReserve()
{
    FReserved.clear();
}

void TGroupNumbers::Prepare()
{
    FSource.Prepare();
}
