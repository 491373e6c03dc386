/*
 * Carries out the batch setters and code tools without any widgets, so a window only has to pass
 * in text and callbacks. The setters work on the ticked items: Ok checks the input, writes through
 * the data classes, informs the user and returns true, or returns false with nothing written. The
 * code tools ignore the ticks and work through a list they read from the database. The kind given
 * at construction selects the texts and the branch taken.
 */
#include "items/catalogue/item_batch_setters.h"

#include "data/items/item_and_sku_api.h"
#include "data/items/item_api.h"
#include "data/items/item_house_api.h"
#include "data/items/item_kind_api.h"
#include "data/items/item_sku_api.h"
#include "data/items/item_supply_api.h"
#include "items/item_prompts.h"

TItemNameSetterController::TItemNameSetterController(TKind kind, IItemPrompts &prompts) : FKind(kind), FPrompts(prompts) {}

QString TItemNameSetterController::Caption() const
{
    return FKind == TKind::Supplier ? QStringLiteral("修改供应商") : QStringLiteral("修改仓库");
}

// Empty parts are dropped, so "A,,B" gives two entries and an empty list gives none.
QStringList TItemNameSetterController::Choices() const
{
    // Names may hold blanks: they are kept whole.
    const QString list = FKind == TKind::Supplier ? TItemSupplyApi().GetCompanyListStr() : TItemHouseApi().GetHouseListStr();
    return list.split(u',', Qt::SkipEmptyParts);
}

// The text need not be one of Choices: any name that isn't blank is written, without its outer
// spaces. The ticks are left as they are for the caller to clear.
bool TItemNameSetterController::Ok(const QString &text)
{
    const QString name = text.trimmed();
    if (name.isEmpty()) {
        FPrompts.Inform(FKind == TKind::Supplier ? QStringLiteral("请选择供应商") : QStringLiteral("请选择商品仓库"));
        return false;
    }
    TItemAndSkuApi api;
    if (FKind == TKind::Supplier)
        api.MarkSupplyCompanyByXuanTrue(name);
    else
        api.MarkItemHouseByXuanTrue(name);
    FPrompts.Inform(ItemTexts::Done);
    return true;
}

TItemEditKindController::TItemEditKindController(IItemPrompts &prompts) : FPrompts(prompts) {}

// Reads the sub-categories with one call per category, in the order the categories come. A
// category without any still gets an entry, with an empty list.
QList<QPair<QString, QStringList>> TItemEditKindController::Tree() const
{
    TItemKindApi kinds;
    QList<QPair<QString, QStringList>> tree;
    for (const QString &kind : kinds.GetTopKindAry())
        tree.append({kind, kinds.GetTopSubKindAryByTopKind(kind)});
    return tree;
}

bool TItemEditKindController::Ok(const QString &parent, const QString &node)
{
    if (node.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请选择一个商品类目"));
        return false;
    }
    TItemApi items;
    // An empty parent means that node is itself a top category. Otherwise node is the sub-category
    // and parent its category, and both are written.
    if (parent.isEmpty())
        items.EditItemKindByXuanTrue(node);
    else
        items.EditItemKindAndSubKindByXuanTrue(parent, node);
    // Must follow the write, which finds its items by their ticks.
    items.MyUnXuanZhongAll();
    FPrompts.Inform(ItemTexts::Done);
    return true;
}

TItemCodeToolController::TItemCodeToolController(TKind kind, IItemPrompts &prompts) : FKind(kind), FPrompts(prompts) {}

QString TItemCodeToolController::Caption() const
{
    return FKind == TKind::ShortTitle ? QStringLiteral("一级编码做为商品简称") : QStringLiteral("一级、二级编码做为条形码");
}

QString TItemCodeToolController::Hint() const
{
    return FKind == TKind::ShortTitle ? QStringLiteral("提示：如果简称不为空，则跳过，避免替换掉原来设置好的简称")
                                      : QStringLiteral("提示：当只有一级编码时用一级，有二级编码时优先用二级做条形码");
}

// The rows are read once before the first write, so the total given to started stays right while
// the writes change the table. Either callback may be empty. With no rows started gets 0, done
// isn't called, the closing message still appears and the result is 0.
int TItemCodeToolController::Run(const std::function<void(int total)> &started, const std::function<void(int i, const QString &line)> &done)
{
    int count = 0;
    if (FKind == TKind::ShortTitle) {
        TItemApi items;
        const QStringList outerIids = items.GetOuterIidsWithoutShortTitle();
        if (started)
            started(int(outerIids.size()));
        for (const QString &iid : outerIids) {
            items.MarkShortTitleByOuterIid(iid);
            // count is still the row's index here, so the first log line begins with 0.
            if (done)
                done(count, QStringLiteral("%1-----商家编码(%2)-----操作成功").arg(count).arg(iid));
            ++count;
        }
    } else {
        TItemSkuApi skus;
        const QList<QPair<QString, QString>> rows = skus.GetAllOuterIidSid();
        if (started)
            started(int(rows.size()));
        for (const auto &[iid, sid] : rows) {
            skus.MarkBarCodeByOuterIidSid(iid, sid);
            // Both codes go into one arg call, which replaces them in a single pass. With two
            // calls, a code that itself contains "%3" would be filled with the second one.
            if (done)
                done(count, QStringLiteral("%1-----商家编码(%2)-----二级商家编码(%3)-----操作成功").arg(count).arg(iid, sid));
            ++count;
        }
    }
    FPrompts.Inform(ItemTexts::Finished);
    return count;
}
