/*
 * Finds the on-sale items of a Taobao shop that have no outer id and builds the addresses of the
 * pages where the codes are entered. FindItems works in two passes: it collects the item ids page
 * by page, then asks for each item in turn and reports those without codes through the observer.
 * It keeps no state and blocks until done, so the caller supplies the thread, the stop flag and
 * callbacks fit to be called from that thread. Visit and the address methods serve the window's
 * browser.
 */
#include "items/shop_goods/fast_edit_outer_id_controller.h"

#include "data/shops/shop_api.h"
#include "items/shop_goods/top_item_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QUrlQuery>

namespace {

// Without current settings the built-in default is used; otherwise the default is passed along as
// the fallback of the look-up.
QString FastEditSetting(const char *name, const char *def)
{
    const TLocalSettings *settings = TLocalSettings::Current();
    const QString path = QStringLiteral("Items.FastEditOuterId.") + QLatin1String(name);
    return settings ? settings->ValueByPath(path, QString::fromLatin1(def)) : QString::fromLatin1(def);
}

// A shop exception carries its text as a QString; what() of other exceptions is read as UTF-8.
QString FastEditErrorText(const std::exception &e)
{
    if (const auto *shop = dynamic_cast<const EShopException *>(&e))
        return shop->Message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// The nicks arrive as one comma-separated string; skipping empty parts makes an empty answer an
// empty list instead of one blank nick.
QStringList TFastEditOuterIdController::ShopNicks()
{
    return TShopApi().GetSellerNickListByShopKind(QStringLiteral("Top")).split(u',', Qt::SkipEmptyParts);
}

QString TFastEditOuterIdController::FindItems(const QString &nick, const TObserver &observer, const std::atomic<bool> &stop)
{
    const auto log = [&observer](const QString &line) {
        if (observer.Log)
            observer.Log(line);
    };
    const QString shop = nick.trimmed();
    TJson first;
    try {
        // This first request serves only to learn the total, so its page size of 10 does not
        // matter to the paging below.
        first = TJson::Parse(TTopItemApi::TaobaoItemsOnsaleGet(
            shop, QStringLiteral("num_iid,title,sku,item_weight,item_size,num,price,pic_url,outer_id,property_alias,prop_img"), QString(),
            QString(), QString(), QStringLiteral("1"), QString(), QString(), QString(), QString(), QString(), QStringLiteral("10"),
            QString(), QString()));
    } catch (const std::exception &e) {
        return QStringLiteral("获取失败,服务器返回: ") + FastEditErrorText(e);
    }
    const qint64 total = first.IntByName(QStringLiteral("totalResults"));
    // Rounds up to whole pages of 100: 250 items give 3 pages, 100 give 1, and 0 give none. The
    // divisor must match the page size requested in the loop.
    const qint64 pages = (total + 99) / 100;
    QStringList ids;
    for (qint64 page = 1; page <= pages; ++page) {
        TJson reply;
        try {
            reply = TJson::Parse(TTopItemApi::TaobaoItemsOnsaleGet(shop, QStringLiteral("num_iid"), QString(), QString(), QString(),
                                                                   QString::number(page), QString(), QString(), QString(), QString(),
                                                                   QString(), QStringLiteral("100"), QString(), QString()));
        } catch (const std::exception &e) {
            return QStringLiteral("子任务获取失败,服务器返回: ") + FastEditErrorText(e);
        }
        const TJson *list = reply.ItemByPath(QStringLiteral("items.itemList"));
        if (!list) {
            TClock::Current().Sleep(1000);
            TLog::Debug(QStringLiteral("商家编码"), QStringLiteral("Items List not found"));
            continue;
        }
        for (int i = 0; i < list->Count(); ++i)
            ids << (*list)[i].ValueByName(QStringLiteral("numIid"));
    }
    for (int i = 0; i < ids.size(); ++i) {
        // An empty result marks a stopped run, so the window shows no closing message for it.
        if (stop) {
            log(QStringLiteral("\r\n停止成功.."));
            return QString();
        }
        TJson reply;
        try {
            reply = TJson::Parse(TTopItemApi::TaobaoItemSellerGet(shop, QStringLiteral("outer_id,sku,outer_id"), ids.at(i), QString()));
        } catch (const std::exception &e) {
            return QStringLiteral("子任务获取失败,服务器返回: ") + FastEditErrorText(e);
        }
        // When the reply has a SKU list, the SKUs alone decide, and one code among them is enough
        // to skip the item. The item's own outer id is consulted only when there is no such list.
        bool empty = true;
        if (const TJson *skus = reply.ItemByPath(QStringLiteral("item.skus.skuList"))) {
            for (int k = 0; k < skus->Count() && empty; ++k)
                empty = (*skus)[k].ValueByName(QStringLiteral("outerId")).isEmpty();
        } else {
            empty = reply.ValueByPath(QStringLiteral("item.outerId")).isEmpty();
        }
        if (empty) {
            if (observer.Found)
                observer.Found(ids.at(i));
            log(QString::number(i) + QStringLiteral("---空---成功"));
        } else {
            log(QString::number(i) + QStringLiteral("---非空---跳过"));
        }
    }
    return QStringLiteral("操作完成");
}

// Marks the caller's text and takes the item id from what is left without the mark. "123" becomes
// "123(已编)" and opens item 123; a second click leaves the text as it is and opens the same item.
QUrl TFastEditOuterIdController::Visit(QString &nodeText)
{
    if (!nodeText.contains(Visited))
        nodeText += Visited;
    return EditUrl(QString(nodeText).remove(Visited));
}

QUrl TFastEditOuterIdController::LoginUrl()
{
    return QUrl(FastEditSetting("LoginUrl", "https://login.taobao.com/member/login.jhtml"));
}

QUrl TFastEditOuterIdController::OnSaleUrl()
{
    return QUrl(FastEditSetting("OnSaleUrl", "https://sell.taobao.com/auction/goods/goods_on_sale.htm"));
}

// setQuery replaces the whole query, so parameters written into the configured address are
// dropped. Item 123 gives item_num_id=123&auto=false.
QUrl TFastEditOuterIdController::EditUrl(const QString &itemId)
{
    QUrl url(FastEditSetting("EditUrl", "https://upload.taobao.com/auction/publish/edit.htm"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("item_num_id"), itemId);
    query.addQueryItem(QStringLiteral("auto"), QStringLiteral("false"));
    url.setQuery(query);
    return url;
}
