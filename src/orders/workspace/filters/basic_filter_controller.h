// basic_filter_controller.h — the basic filter panel of the to-print tab without a screen: the courier
// groups of the chosen shop, platform and flag, the run of the filter into the order grid (the listed rows
// nobody holds become the user's selection), "清空筛选条件" and the presets. The window is a thin view
// over it.
#pragma once

#include "data/trades/basic_filter.h"

#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;
class TTradeApi;

// The filter panel's behaviour: the courier groups of the chosen shop, platform and flag, the run into
// the order grid, "清空筛选条件" and the presets.
class TBasicFilterController {
public:
    static inline const QString PresetIdent = QStringLiteral("BasicFilter");
    static inline const QString ClearedText = QStringLiteral("清除成功");

    TBasicFilterController(TTradeApi &api, IMainPrompts &prompts);

    TBasicFilterValues &Values() { return FValues; }
    const TBasicFilterValues &Values() const { return FValues; }

    // The shop selector's choice (either may be empty); refills the courier groups.
    void SetShop(const QString &sellerNick, const QString &shopKind);
    // The flag box changed; refills the courier groups.
    void SetSellerFlagText(const QString &text);
    // MainRefreshCompanyNameCountClassify: the courier group items of the chosen shop, platform and flag.
    const QStringList &RefreshCompanyGroups();
    const QStringList &CompanyGroups() const { return FGroups; }

    // BasicFilter_btnClick (also a click on a courier group): builds, releases the user's selection, shows
    // the list and selects its rows nobody holds. False when a value did not check (its message shown)
    // or the user cancelled.
    bool Run();
    // The statement the last successful run showed.
    const TBasicFilterStatement &Statement() const { return FStatement; }
    // "清空筛选条件": every box emptied, "清除成功", the tab refreshed.
    void Clear();
    // The presets: the document of the panel, and a document applied (then run unless told not to).
    TJson SavePreset() const { return TBasicFilter::ToPreset(FValues); }
    void ApplyPreset(const TJson &preset, bool run = true);

    // The seam of the to-print tab: shows a statement in its grid. Unset: the data module's order grid
    // query is loaded with it.
    std::function<void(const TBasicFilterStatement &statement)> ShowStatement;
    // Refreshes the to-print tab (unfiltered); unset: nothing.
    std::function<void()> RefreshTab;
    // Told when the values changed from outside the view (clear, a preset): the view reads them again.
    std::function<void()> ValuesChanged;
    // Where the chosen courier is written for the print dispatcher; unset: setup.ini.
    std::function<void(const QString &companyName)> StoreCompanyName;

private:
    TTradeApi &FApi;
    IMainPrompts &FPrompts;
    TBasicFilterValues FValues;
    QStringList FGroups;
    TBasicFilterStatement FStatement;
};
