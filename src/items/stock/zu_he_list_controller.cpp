/*
 * Keeps a bundle's components as text lines, one string per component, which serve both for
 * display and as the store. Start fills them from the saved JSON, Search and Take fill the three
 * boxes from a suggestion, Add checks the boxes and appends a line, and Save splits the lines back
 * into JSON. Start must run first for each SKU, because Add compares with the bundle ids it sets.
 */
#include "items/stock/zu_he_list_controller.h"

#include "data/client_dm.h"
#include "data/items/item_search_api.h"
#include "items/item_prompts.h"
#include "runtime/json.h"

// FSuggestions is built on FQuery, so FQuery must stay declared before it in the class.
TZuHeListController::TZuHeListController(TfrmClientDm &dm, IItemPrompts &prompts)
    : FDm(dm), FPrompts(prompts), FQuery(QString(), QStringLiteral("top_outer_sid")),
      FSuggestions(FQuery, dm.MainConnection(), QStringLiteral("top_outer_sid"), 0)
{
}

// Parts A1, R and 2 give "A1 ---------- R ---------- 2". An empty second part still leaves both
// separators, so splitting returns three parts with the quantity in third place.
QString TZuHeListController::LineOf(const QString &outerIid, const QString &outerSid, const QString &num)
{
    return outerIid + Separator + outerSid + Separator + num;
}

void TZuHeListController::Start(const QString &zuHeList, const QString &bundleOuterIid, const QString &bundleOuterSid)
{
    OuterIid.clear();
    OuterSid.clear();
    Num.clear();
    FLines.clear();
    FBundleIid = bundleOuterIid;
    FBundleSid = bundleOuterSid;
    // The state was cleared above, so each early return leaves an empty list, not the previous
    // SKU's lines.
    if (zuHeList.trimmed().isEmpty())
        return;
    TJson list;
    if (!list.TryParse(zuHeList.toUtf8()) || !list.IsArray())
        return;
    for (int i = 0; i < list.Count(); ++i)
        FLines << LineOf(list[i].ValueByName(QStringLiteral("top_outer_iid")), list[i].ValueByName(QStringLiteral("top_outer_sid")),
                         list[i].ValueByName(QStringLiteral("top_out_num")));
}

int TZuHeListController::Search(const QString &keyword)
{
    const QString k = keyword.trimmed();
    if (k.isEmpty()) {
        FSuggestions.Close();
        return 0;
    }
    const TItemStatement s = TItemSearchApi(FDm.Dialect()).Suggestions(k);
    FSuggestions.Open(s.Sql, s.Params);
    return FSuggestions.rowCount();
}

bool TZuHeListController::Take(int row)
{
    if (row < 0 || row >= FSuggestions.rowCount())
        return false;
    const QString iid = FSuggestions.Value(row, QStringLiteral("sku_outer_iid")).toString();
    const QString sid = FSuggestions.Value(row, QStringLiteral("top_outer_sid")).toString();
    if (iid.isEmpty() && sid.isEmpty())
        return false;
    OuterIid = iid;
    OuterSid = sid;
    Num = QStringLiteral("1");
    return true;
}

bool TZuHeListController::Add()
{
    const QString iid = OuterIid.trimmed(), sid = OuterSid.trimmed(), num = Num.trimmed();
    if (iid.isEmpty() || num.isEmpty()) {
        FPrompts.Inform(QStringLiteral("信息输入不完整！"));
        return false;
    }
    // Both ids must match: for bundle A1/R, component A1/R is refused and A1/B is accepted.
    if (iid == FBundleIid && sid == FBundleSid) {
        FPrompts.Inform(QStringLiteral("商家编码和二级商家编码不允许与此商品本身一样,请修改."));
        return false;
    }
    for (const QString &line : std::as_const(FLines)) {
        const QStringList parts = line.split(Separator);
        // The quantity is not compared: with A1/R times 1 listed, A1/R times 3 is refused.
        if (parts.value(0) == iid && parts.value(1) == sid) {
            FPrompts.Inform(QStringLiteral("此商家编码、二级商家编码已经添加过,不可再次添加."));
            return false;
        }
    }
    FLines << LineOf(iid, sid, num);
    OuterIid.clear();
    OuterSid.clear();
    Num.clear();
    return true;
}

// The list widget reports -1 when no row is current, which the range test turns into no action.
void TZuHeListController::Remove(int index)
{
    if (index >= 0 && index < FLines.size())
        FLines.removeAt(index);
}

QString TZuHeListController::Save() const
{
    TJson list = TJson::Array();
    for (const QString &line : FLines) {
        if (line.trimmed().isEmpty())
            continue;
        const QStringList parts = line.split(Separator);
        TJson component = TJson::Object();
        component.Add(QStringLiteral("top_outer_iid"), parts.value(0));
        component.Add(QStringLiteral("top_outer_sid"), parts.value(1));
        component.Add(QStringLiteral("top_out_num"), parts.value(2));
        list.Add(std::move(component));
    }
    // An empty list becomes an empty text, not "[]"; Start reads that back as no components.
    return list.Count() == 0 ? QString() : list.ToString();
}
