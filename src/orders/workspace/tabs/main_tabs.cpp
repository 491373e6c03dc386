/*
 * Tracks the active page and holds what other parts register per page: show handlers, captions,
 * grids and order lists, all found by page index. A switch calls Changing, moves the index and
 * calls Changed; a show handler runs only through Show. Indexes out of range are ignored or give
 * an empty result.
 */
#include "orders/workspace/tabs/main_tabs.h"

// Rows are looked up by position, so each must stand at the place its Index names.
const QList<TMainTabPage> &TMainTabs::Pages()
{
    static const QList<TMainTabPage> pages{
        {PrintIndex, QStringLiteral("MainPrint_ts"), QStringLiteral("已付款未打印"), TMainTabEnum::PrintTab,
         QStringLiteral("PrintTip_lbl")},
        {FaHuoIndex, QStringLiteral("MainFahuo_ts"), QStringLiteral("已打印未发货"), TMainTabEnum::PiLiangFaHuoTab,
         QStringLiteral("FaHuoTip_lbl")},
        {ExceptionIndex, QStringLiteral("MainException_ts"), QStringLiteral("等待审核订单"), TMainTabEnum::ExceptionTab,
         QStringLiteral("ExceptionTip_lbl")},
        {AllIndex, QStringLiteral("MainAll_ts"), QStringLiteral("全部订单"), TMainTabEnum::AllTab, QStringLiteral("AllTip_lbl")},
        {JinXiaoCunIndex, QStringLiteral("MainJinXiaoCun_ts"), QStringLiteral("进销存相关"), TMainTabEnum::JinXiaoCunTab,
         QStringLiteral("JinXiaoCunTip_lbl")},
        {ToolCentreIndex, QStringLiteral("MainToolCenter_ts"), QStringLiteral("工具中心"), std::nullopt, QString()},
    };
    return pages;
}

int TMainTabs::IndexOf(TMainTabEnum tab)
{
    switch (tab) {
    case TMainTabEnum::PrintTab: return PrintIndex;
    case TMainTabEnum::PiLiangFaHuoTab:
    case TMainTabEnum::SaoMiaoFaHuoTab:
    case TMainTabEnum::JiaoYanFaHuoTab: return FaHuoIndex;
    case TMainTabEnum::ExceptionTab: return ExceptionIndex;
    case TMainTabEnum::AllTab: return AllIndex;
    case TMainTabEnum::JinXiaoCunTab: return JinXiaoCunIndex;
    }
    return PrintIndex;
}

// The shipping page's row holds just one mode, so the selected one comes from FShippingMode. The
// tool centre yields nullopt.
std::optional<TMainTabEnum> TMainTabs::ActiveTab() const
{
    if (FActive == FaHuoIndex)
        return FShippingMode;
    return Pages().value(FActive).Tab;
}

void TMainTabs::SetActiveIndex(int index)
{
    if (index < 0 || index >= Pages().size() || index == FActive)
        return;
    // Runs while FActive still names the page being left; Changed runs with the new one.
    if (Changing)
        Changing();
    FActive = index;
    if (Changed)
        Changed();
}

void TMainTabs::SetShippingMode(TMainTabEnum mode)
{
    // A mode that belongs to another page, such as PrintTab, is ignored.
    if (IndexOf(mode) == FaHuoIndex)
        FShippingMode = mode;
}

void TMainTabs::SetShowHandler(int index, TShowHandler handler)
{
    if (index >= 0 && index < FShow.size())
        FShow[index] = std::move(handler);
}

bool TMainTabs::HasShowHandler(int index) const
{
    return index >= 0 && index < FShow.size() && FShow[index];
}

bool TMainTabs::Show(TTradeRefreshActions actions) const
{
    if (!HasShowHandler(FActive))
        return false;
    // Copied so that the handler stays alive even if it registers a replacement for its own page
    // while running.
    const TShowHandler handler = FShow[FActive];
    handler(actions);
    return true;
}

QString TMainTabs::Caption(int index) const
{
    // An empty caption counts as not set and falls back to the page's own.
    if (index >= 0 && index < FCaptions.size() && !FCaptions[index].isEmpty())
        return FCaptions[index];
    return Pages().value(index).Caption;
}

void TMainTabs::SetCaption(int index, const QString &caption)
{
    if (index < 0 || index >= Pages().size())
        return;
    // Grows on demand: setting caption 2 first adds three empty ones, so pages 0 and 1 keep their
    // defaults.
    while (FCaptions.size() <= index)
        FCaptions << QString();
    FCaptions[index] = caption;
    if (Changed)
        Changed();
}

void TMainTabs::AddGrid(int index, IGridLayoutTarget *grid, bool orderGrid)
{
    if (grid)
        FGrids.append({index, grid, orderGrid});
}

void TMainTabs::RemoveGrid(IGridLayoutTarget *grid)
{
    // Drops the grid's entries on all pages; the grid itself is not deleted.
    FGrids.removeIf([grid](const TGridEntry &entry) { return entry.Grid == grid; });
}

QList<IGridLayoutTarget *> TMainTabs::Grids(int index) const
{
    QList<IGridLayoutTarget *> grids;
    for (const TGridEntry &entry : FGrids)
        if (entry.Index == index)
            grids << entry.Grid;
    return grids;
}

IGridLayoutTarget *TMainTabs::OrderGrid(int index) const
{
    return FirstGrid(index, true);
}

IGridLayoutTarget *TMainTabs::LineGrid(int index) const
{
    return FirstGrid(index, false);
}

IGridLayoutTarget *TMainTabs::FirstGrid(int index, bool orderGrid) const
{
    // Registration order decides: the first match wins.
    for (const TGridEntry &entry : FGrids)
        if (entry.Index == index && entry.OrderGrid == orderGrid)
            return entry.Grid;
    return nullptr;
}

void TMainTabs::SetOrderList(int index, TMainOrderList list)
{
    if (index >= 0 && index < FOrderLists.size())
        FOrderLists[index] = std::move(list);
}

TMainOrderList TMainTabs::OrderList(int index) const
{
    return index >= 0 && index < FOrderLists.size() ? FOrderLists.at(index) : TMainOrderList();
}
