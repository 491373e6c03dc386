/*
 * Applies the user's ticks to the order table through TTradeApi and then rereads the grid model,
 * which shows the result. ToggleRow leaves its row to TGridTicker, TickRows and SelectDown pass
 * the keys of chosen rows, and the methods for whole lists pass the shown statement with its
 * parameters. SetModel must come first, since without an active model these methods do nothing.
 * ReleaseAll is the exception and needs no model.
 */
#include "orders/workspace/tabs/order_selection.h"

#include "data/grids/grid_model.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "orders/workspace/main/main_prompts.h"
#include "ui/grid_ticker.h"

namespace {

const QString OrderSelectionTitle = QStringLiteral("提示");

} // namespace

const QStringList &TOrderSelection::ShopKindCaptions()
{
    static const QStringList captions{QStringLiteral("淘宝"), QStringLiteral("阿里巴巴"), QStringLiteral("一号店"),
                                      QStringLiteral("京东"), QStringLiteral("拼多多")};
    return captions;
}

// The position is the menu tag and must match ShopKindCaptions: tag 4 is "拼多多" there and "Pdd"
// here.
const QStringList &TOrderSelection::ShopKindCodes()
{
    static const QStringList codes{QStringLiteral("Top"), QStringLiteral("Aop"), QStringLiteral("Yop"),
                                   QStringLiteral("Jop"), QStringLiteral("Pdd")};
    return codes;
}

TOrderSelection::TOrderSelection(TTradeApi &api, IMainPrompts &prompts) : FApi(api), FPrompts(prompts) {}

// Falls back to the default statement while the query has none of its own. FModel is used
// unchecked, so callers test it first.
QString TOrderSelection::ShownSql() const
{
    TGridQuery &query = FModel->Query();
    return query.Sql().isEmpty() ? query.DefaultSql() : query.Sql();
}

// True means that the user has already been told, so the caller just returns.
bool TOrderSelection::Refused()
{
    if (!TradeViews::IsCappedList(ShownSql(), FModel->Query().Data().RecordCount()))
        return false;
    FPrompts.Inform(OrderSelectionTitle, TradeViews::CappedListMessage(FApi.GetTidCountTotal()));
    return true;
}

// With always false the signal is raised only for the to-print grid.
void TOrderSelection::Changed(bool always)
{
    if ((always || FPrintGrid) && Raise)
        Raise(ChangedSignal);
}

bool TOrderSelection::ToggleRow(int row)
{
    if (!FModel || !FModel->Active() || FModel->rowCount() == 0)
        return false;
    TGridTicker ticker(*FModel, FApi);
    bool ticked = false;
    const QString message = ticker.Toggle(row, &ticked);
    if (!message.isEmpty()) {
        FPrompts.Inform(OrderSelectionTitle, message);
        return false;
    }
    Changed(false);
    return true;
}

bool TOrderSelection::SpaceKey()
{
    if (!FModel || !FModel->Active() || FModel->columnCount() == 0 || FModel->rowCount() == 0)
        return false;
    // Without a current row the first one is taken. Its key is read before the toggle, because row
    // numbers may not hold afterwards.
    const int row = qMax(0, FModel->CurrentRow());
    const QVariant key = FModel->Value(row, FModel->KeyColumn());
    const bool changed = ToggleRow(row);
    // The toggle may have read the rows again: the next row is the one after the same key.
    int at = FModel->RowOfKey(key);
    if (at < 0)
        at = row;
    // rowCount covers only the rows fetched so far. With 50 fetched and the cursor on row 49, the
    // cursor would stick there unless more are fetched first.
    if (at + 1 >= FModel->rowCount() && FModel->canFetchMore(QModelIndex()))
        FModel->fetchMore(QModelIndex());
    FModel->SetCurrentRow(at + 1 < FModel->rowCount() ? at + 1 : at);
    return changed;
}

int TOrderSelection::TickRows(bool tick, const QList<int> &rows)
{
    if (!FModel || !FModel->Active())
        return 0;
    // Row numbers outside the model are dropped, and keys are gathered before Reload can move the
    // rows.
    QList<qint64> keys;
    for (int row : rows) {
        if (row >= 0 && row < FModel->rowCount())
            keys << FModel->Value(row, FModel->KeyColumn()).toLongLong();
    }
    // Each DisableControls needs its EnableControls, so the failure path below restores them
    // before passing the exception on.
    FModel->DisableControls();
    int changed = 0;
    try {
        // One statement for all of them: the holder test in its condition skips the rows another user
        // holds, as the lock test of each row would.
        changed = FApi.MyXuanZhongByIds(tick, keys);
        FModel->Reload();
    } catch (...) {
        FModel->EnableControls();
        throw;
    }
    FModel->EnableControls();
    Changed(false);
    return changed;
}

bool TOrderSelection::SelectAll()
{
    if (!FModel || !FModel->Active())
        return false;
    if (Refused())
        return false;
    FApi.MyXuanZhongShow(true, ShownSql(), FModel->Query().Params());
    FModel->Reload();
    Changed(true);
    return true;
}

void TOrderSelection::SelectNone()
{
    if (!FModel || !FModel->Active())
        return;
    // A capped list is not refused here, unlike in SelectAll.
    FApi.MyXuanZhongShow(false, ShownSql(), FModel->Query().Params());
    FModel->Reload();
    Changed(true);
}

bool TOrderSelection::SelectByShopKind(int tag)
{
    // The tag is checked before it is used as an index into the codes.
    if (!FModel || !FModel->Active() || tag < 0 || tag >= ShopKindCodes().size())
        return false;
    if (Refused())
        return false;
    FApi.LockTradesByShopKind(ShopKindCodes().at(tag), ShownSql(), FModel->Query().Params());
    FModel->Reload();
    return true;
}

bool TOrderSelection::SelectDown()
{
    if (!FModel || !FModel->Active())
        return false;
    QString text;
    if (!AskText || !AskText(DownTitle, DownPrompt, text))
        return false;
    bool ok = false;
    const int count = text.trimmed().toInt(&ok);
    if (!ok) {
        FPrompts.Inform(OrderSelectionTitle, QStringLiteral("'%1' 不是有效的整数").arg(text));
        return false;
    }
    FModel->DisableControls();
    try {
        int row = qMax(0, FModel->CurrentRow());
        QList<qint64> keys;
        // A count of 3 from row 10 takes rows 10, 11 and 12. Both breaks come before the
        // increment, so row stays on the last row taken, which becomes the current one after the
        // reload.
        for (int i = 0; i < count && row < FModel->rowCount(); ++i) {
            keys << FModel->Value(row, FModel->KeyColumn()).toLongLong();
            if (i + 1 == count)
                break;
            // Fetches further rows when the loaded ones run out, so the count can reach beyond
            // what the grid has shown so far.
            if (row + 1 >= FModel->rowCount() && FModel->canFetchMore(QModelIndex()))
                FModel->fetchMore(QModelIndex());
            if (row + 1 >= FModel->rowCount())
                break;
            ++row;
        }
        const QVariant last = FModel->rowCount() > 0 ? FModel->Value(row, FModel->KeyColumn()) : QVariant();
        FApi.MyXuanZhongByIds(true, keys);
        FModel->Reload();
        // The last row is found again by its key; if the reload no longer lists it, the cursor is
        // not set here.
        const int at = FModel->RowOfKey(last);
        if (at >= 0)
            FModel->SetCurrentRow(at);
    } catch (...) {
        FModel->EnableControls();
        throw;
    }
    Changed(true);
    FModel->EnableControls();
    FPrompts.Inform(OrderSelectionTitle, DownDone);
    return true;
}

// Neither rereads the model nor raises the signal; both are left to the caller.
int TOrderSelection::ReleaseAll()
{
    return FApi.MyUnXuanZhongAll();
}
