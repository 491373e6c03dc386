/*
 * Keeps one set of filter values and turns it into the statement shown in the order grid. Changes
 * of shop or flag refill the courier groups, whose list depends on both. Run builds the statement,
 * stores the courier, moves the user's selection and then shows the result through a callback or
 * the data module's grid.
 */
#include "orders/workspace/filters/basic_filter_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"

namespace {

const QString BasicFilterTitle = QStringLiteral("提示");

} // namespace

TBasicFilterController::TBasicFilterController(TTradeApi &api, IMainPrompts &prompts) : FApi(api), FPrompts(prompts) {}

void TBasicFilterController::SetShop(const QString &sellerNick, const QString &shopKind)
{
    FValues.SellerNick = sellerNick;
    FValues.ShopKind = shopKind;
    RefreshCompanyGroups();
}

void TBasicFilterController::SetSellerFlagText(const QString &text)
{
    FValues.SellerFlagText = text;
    RefreshCompanyGroups();
}

const QStringList &TBasicFilterController::RefreshCompanyGroups()
{
    const QString list =
        FApi.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag(FValues.SellerNick, FValues.ShopKind, FValues.SellerFlag());
    // Splitting an empty string would give one blank group, so an empty answer becomes an empty
    // list.
    FGroups = list.isEmpty() ? QStringList() : list.split(u',');
    // The whole group text must match: a chosen "A-12" is dropped once the list offers "A-11".
    if (!FGroups.contains(FValues.CompanyGroup))
        FValues.CompanyGroup.clear();
    return FGroups;
}

bool TBasicFilterController::Run()
{
    std::optional<TBasicFilterStatement> statement;
    try {
        statement = TBasicFilter::Build(FValues, FApi.Dialect(),
                                        [this](const QString &question) { return FPrompts.Ask(BasicFilterTitle, question); });
    } catch (const ENoticeOnlyError &e) {
        FPrompts.Inform(BasicFilterTitle, e.Message());
        return false;
    }
    if (!statement)
        return false;
    if (!FValues.CompanyGroup.isEmpty()) {
        // Only the part before the first dash is stored, so "A-12" gives "A"; the unrecognised
        // group is stored as an empty name.
        const QString first = FValues.CompanyGroup.section(u'-', 0, 0);
        const QString company = first == QStringLiteral("无法识别") ? QString() : first;
        if (StoreCompanyName)
            StoreCompanyName(company);
        else
            TIniApi().WriteString(QStringLiteral("Velmora"), QStringLiteral("MainWeiTabFilterSelectTopCompanyName"), company);
    }
    // The old selection is released first, as doing it afterwards would drop the rows just
    // selected.
    FApi.MyUnXuanZhongAll();
    FApi.MyXuanZhongShow(true, statement->Sql, statement->Params);
    FStatement = *statement;
    if (ShowStatement) {
        ShowStatement(FStatement);
    } else if (TfrmClientDm::Exists()) {
        TGridQuery *grid = TfrmClientDm::Instance().GridQuery(TTableNameEnum::top_trade);
        grid->Close();
        grid->SetSql(FStatement.Sql, FStatement.Params);
        grid->Open(TfrmClientDm::Instance().MainConnection());
    }
    return true;
}

void TBasicFilterController::Clear()
{
    FValues = TBasicFilterValues();
    RefreshCompanyGroups();
    if (ValuesChanged)
        ValuesChanged();
    FPrompts.Inform(BasicFilterTitle, ClearedText);
    if (RefreshTab)
        RefreshTab();
}

void TBasicFilterController::ApplyPreset(const TJson &preset, bool run)
{
    // Loaded before the groups are refilled, so a preset's group missing from the current list is
    // cleared.
    TBasicFilter::FromPreset(preset, FValues);
    // The flag box's change runs as it would on a pick.
    SetSellerFlagText(FValues.SellerFlagText);
    if (ValuesChanged)
        ValuesChanged();
    if (run)
        Run();
}
