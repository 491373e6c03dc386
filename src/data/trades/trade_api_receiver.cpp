// Receiver changes of stored orders: the corrected receiver of one order copied to the rest of its
// parcel group (and to the marketplace where it allows), and the region and address of one order, each
// keeping the four receiver families consistent for marketplaces that store the receiver encrypted.
#include "data/trades/trade_api.h"
#include "data/trades/trade_api_sql.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/log.h"

using namespace TradeSql;

namespace {

// True for the marker that stands for a field the user left alone; callers then keep the stored
// value instead of writing the marker.
bool Unchanged(const QString &value) { return TSimpleComplexSearch::IsUnchanged(value); }

// Gives null when the platform is unknown, has no shop service or does not know the account, so
// callers must test the result before they use it.
IShopItemPtr ShopOf(const QString &kind, const QString &sellerNick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
}

QString NotAuthorised(const QString &prefix, const QString &nick)
{
    return prefix + nick + QStringLiteral(" 未授权或已经删除，请先重新授权");
}

} // namespace

// Takes the order masterTid as the source and copies its receiver to the other orders of the group
// xuhao. The loop prepares one UPDATE for each order and tells the marketplace where that is
// possible; the rows are written together after the loop. An error raised for one order therefore
// leaves the stored rows as they were. A missing master order ends the call without a change.
void TTradeApi::MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao(
    const QString &xuhao, const QString &masterTid, const QString &plainName, const QString &plainPhone,
    const QString &plainMobile, const QString &plainAddr)
{
    TAqApi master(Conn());
    master.SetSql(QStringLiteral("select top_shop_kind,top_seller_nick,top_status,top_receiver_state,top_receiver_city,"
                                 "top_receiver_district,top_receiver_town,top_receiver_address,top_receiver_name,"
                                 "top_receiver_phone,top_receiver_mobile,top_target_id,top_plain_recv_name,top_plain_recv_phone,"
                                 "top_plain_recv_mobile,top_plain_recv_addr,top_masked_recv_name,top_masked_recv_mobile,"
                                 "top_masked_recv_phone,top_masked_recv_addr,top_privacy_key from top_trade where top_tid = :tid"))
        .Bind(":tid", masterTid)
        .Open();
    if (master.Eof())
        return;
    auto m = [&](const char *column) { return master.FieldByName(QString::fromLatin1(column)).AsString(); };
    // For each field, the value the user entered or else the readable one stored with the master
    // order. These four go to the marketplace or into the plain columns of shops without a cipher
    // of their own.
    const QString name = Unchanged(plainName) ? m("top_plain_recv_name") : plainName;
    const QString phone = Unchanged(plainPhone) ? m("top_plain_recv_phone") : plainPhone;
    const QString mobile = Unchanged(plainMobile) ? m("top_plain_recv_mobile") : plainMobile;
    const QString addr = Unchanged(plainAddr) ? m("top_plain_recv_addr") : plainAddr;
    // For this kind the shop of the master order must also be found, and that is tested before any
    // other order is touched. For the other orders the loop makes the same test for every kind.
    if (m("top_shop_kind") == QStringLiteral("Pdd") && !ShopOf(QStringLiteral("Pdd"), m("top_seller_nick")))
        RaiseShopError(-104, NotAuthorised(QStringLiteral("拼多多店铺 "), m("top_seller_nick")));

    TAqApi others(Conn());
    // The master row is left out because it is the source and already holds the new receiver. In a
    // group of one, nothing remains and the call ends before the transaction.
    others.SetSql("select top_tid,top_shop_kind,top_seller_nick from top_trade" + ByGroup() + " and top_tid <> :tid")
        .Bind(":xuhao", Number(xuhao))
        .Bind(":tid", masterTid)
        .Open();
    // The text is kept with its parameters because it differs between orders: shops with their own
    // cipher set only the receiver columns that were changed.
    struct TChange {
        QString Sql;
        TDbParams Params;
    };
    std::vector<TChange> changes;
    // The status of the master order decides for the whole group whether the marketplace is told;
    // the status of each copy is not read.
    const TOrderStatus masterStatus = TShopPlatformServices::StrToOrderStatus(m("top_status"));
    for (; !others.Eof(); others.Next()) {
        const QString tid = others.FieldByName(QStringLiteral("top_tid")).AsString();
        const QString nick = others.FieldByName(QStringLiteral("top_seller_nick")).AsString();
        const IShopItemPtr shop = ShopOf(others.FieldByName(QStringLiteral("top_shop_kind")).AsString(), nick);
        // RaiseShopError must not return, since shop is used without a further test below.
        if (!shop)
            RaiseShopError(-104, NotAuthorised(QStringLiteral("店铺 "), nick));
        TChange change;
        // These columns are copied from the master for every kind of shop. The plain columns and
        // the receiver address, name and mobile follow below, as they depend on the cipher.
        change.Sql = QStringLiteral("update top_trade set top_receiver_state = :state,top_receiver_city = :city,"
                                    "top_receiver_district = :district,top_receiver_town = :town,top_target_id = :target,"
                                    "top_receiver_phone = :phone,top_masked_recv_name = :m_name,top_masked_recv_mobile = :m_mobile,"
                                    "top_masked_recv_phone = :m_phone,top_masked_recv_addr = :m_addr");
        change.Params = {{":state", m("top_receiver_state")},         {":city", m("top_receiver_city")},
                         {":district", m("top_receiver_district")},   {":town", m("top_receiver_town")},
                         {":target", m("top_target_id")},             {":phone", m("top_receiver_phone")},
                         {":m_name", m("top_masked_recv_name")},      {":m_mobile", m("top_masked_recv_mobile")},
                         {":m_phone", m("top_masked_recv_phone")},    {":m_addr", m("top_masked_recv_addr")}};
        change.Sql += QStringLiteral(",top_plain_recv_name = :p_name,top_plain_recv_phone = :p_phone,"
                                     "top_plain_recv_mobile = :p_mobile,top_plain_recv_addr = :p_addr");
        if (const auto encrypted = Supports<IOrderEncrypted>(shop)) {
            // The marketplace keeps its own cipher: the plain family shows the masked form, and the
            // values the user changed get fresh ciphers for this order.
            std::vector<TSearchKey> keys;
            // Each key carries the id of the order it is meant for, so the ciphers are requested
            // anew for every order and those of the master are not reused.
            if (!Unchanged(plainAddr))
                keys.push_back(TSearchKey::Create(TOrderEncryptPart::epAddress, plainAddr, tid));
            if (!Unchanged(plainName))
                keys.push_back(TSearchKey::Create(TOrderEncryptPart::epName, plainName, tid));
            if (!Unchanged(plainMobile))
                keys.push_back(TSearchKey::Create(TOrderEncryptPart::epMobile, plainMobile, tid));
            // When the user changed none of the three fields, the marketplace is not called and
            // the stored ciphers of the order stay.
            const QStringList ciphers = keys.empty() ? QStringList() : encrypted->EncryptValues(keys);
            change.Params.append({":p_name", m("top_masked_recv_name")});
            change.Params.append({":p_phone", m("top_masked_recv_phone")});
            change.Params.append({":p_mobile", m("top_masked_recv_mobile")});
            change.Params.append({":p_addr", m("top_masked_recv_addr")});
            // Ciphers are matched to keys by position, so the service has to answer in the order
            // of the keys. If it returns fewer, the remaining columns are left out of the UPDATE
            // and keep their old content.
            for (size_t i = 0; i < keys.size() && int(i) < ciphers.size(); ++i) {
                // The last case can only be the mobile, as the code above creates no other kind of
                // key. A fourth kind would need its own case here.
                const QString column = keys[i].KeyType == TOrderEncryptPart::epAddress ? QStringLiteral("top_receiver_address")
                                       : keys[i].KeyType == TOrderEncryptPart::epName  ? QStringLiteral("top_receiver_name")
                                                                                       : QStringLiteral("top_receiver_mobile");
                change.Sql += ',' + column + " = :" + column;
                change.Params.append({':' + column, ciphers[int(i)]});
            }
        } else {
            change.Params.append({":p_name", name});
            change.Params.append({":p_phone", phone});
            change.Params.append({":p_mobile", mobile});
            change.Params.append({":p_addr", addr});
            // Without a marketplace cipher, the receiver columns of the master can be copied as
            // they are stored.
            change.Sql += QStringLiteral(",top_receiver_address = :r_addr,top_receiver_name = :r_name,top_receiver_mobile = :r_mobile");
            change.Params.append({":r_addr", m("top_receiver_address")});
            change.Params.append({":r_name", m("top_receiver_name")});
            change.Params.append({":r_mobile", m("top_receiver_mobile")});
        }
        // The condition closes the statement, so every further column must be added to the text
        // before this point.
        change.Sql += ByTid();
        change.Params.append({":tid", tid});
        changes.push_back(std::move(change));

        // At the marketplace, before the order ships; a refusal is logged and the copy goes on.
        const IOrderServicePtr orders = shop->GetOrderService();
        const IOrderItemPtr order = orders ? orders->CreateOrder(tid) : nullptr;
        if (const auto updater = Supports<IOrderReceiverUpdater>(order)) {
            order->SetStatus(masterStatus);
            // Only unpaid and paid but unshipped orders are changed at the marketplace. In any
            // other status just the local copy is made.
            if (masterStatus == TOrderStatus::osBeforePay || masterStatus == TOrderStatus::osAfterPay) {
                try {
                    updater->ReplaceReceiver(name, mobile, phone, m("top_receiver_state"), m("top_receiver_city"),
                                             m("top_receiver_district"), m("top_receiver_town"), m("top_receiver_address"), QString());
                } catch (const std::exception &e) {
                    TLog::Error(QString(), QStringLiteral("替换买家地址时出错：%1").arg(QString::fromUtf8(e.what())));
                }
            }
        }
    }
    if (changes.empty())
        return;
    // The whole group is written in one transaction, so its orders do not end up with different
    // receivers. It is opened only after the loop, which keeps the calls to the marketplace out of
    // it.
    TDbTransaction transaction(Conn());
    for (const TChange &change : changes)
        TAqApi(Conn()).SetSql(change.Sql).Bind(change.Params).ExecSql();
    transaction.Commit();
}

// Region and target id are written on every call, the address only when there is one to write.
// Just this one order is changed; the rest of its group is left to the method above.
void TTradeApi::MarkReceiverStateCityDistrictTownAddressTargetIdByTid(const QString &tid, const QString &state,
                                                                     const QString &city, const QString &district,
                                                                     const QString &town, const QString &address,
                                                                     const QString &targetId)
{
    TAqApi q(Conn());
    q.SetSql("select top_shop_kind,top_seller_nick from top_trade" + ByTid()).Bind(":tid", tid).Open();
    // An unknown order gives an empty kind, so no shop is looked up and the UPDATE at the end
    // matches no row.
    const QString kind = q.Eof() ? QString() : q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
    IShopItemPtr shop;
    // For other kinds shop stays null, and a new address goes through the local cipher at the end
    // of the chain.
    if (kind == QStringLiteral("Jop") || kind == QStringLiteral("Pdd") || kind == QStringLiteral("Dou"))
        shop = ShopOf(kind, q.FieldByName(QStringLiteral("top_seller_nick")).AsString());
    QString sql = QStringLiteral("UPDATE top_trade SET top_receiver_state = :state,top_receiver_city = :city,"
                                 "top_receiver_district = :district,top_receiver_town = :town,top_target_id = :target");
    TDbParams params{{":state", state}, {":city", city}, {":district", district}, {":town", town}, {":target", targetId}};
    // An empty address or the "unchanged" marker keeps the four address columns out of the UPDATE,
    // so their stored content survives a change of the region alone.
    if (!address.isEmpty() && !Unchanged(address)) {
        // All four forms start as the address given; each branch below replaces just the ones it
        // derives.
        QString plain = address, cipher = address, masked = address, search = address;
        if (const auto encrypted = Supports<IOrderEncrypted>(shop)) {
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
            const auto tails = Supports<IPrivacyTailService>(platform);
            const QString tail = tails ? tails->GetPrivacyTail(address) : QString();
            QString bare = address;
            // Removes the tail even when it was appended more than once: "Road 1[88][88]" with the
            // tail "[88]" becomes "Road 1". The test for an empty tail is essential, because every
            // text ends with an empty one and the loop would never finish.
            while (!tail.isEmpty() && bare.endsWith(tail))
                bare.chop(tail.size());
            // The tail is removed first so that it does not become part of the encrypted address.
            // The order id goes along, as the cipher is made for this order.
            cipher = encrypted->EncryptValue(TOrderEncryptPart::epAddress, bare, tid);
            const auto masks = Supports<IOrderMasked>(shop);
            masked = masks ? masks->GetMaskedText(cipher, tid, TOrderEncryptPart::epAddress) : TShopPlatformServices::PrivacyMaskAddr(bare);
            const auto index = Supports<IOrderIndex>(shop);
            // The search form is derived from the cipher where the shop offers an index; otherwise
            // the masked text has to serve for searching.
            search = index ? index->GetIndexText(cipher) : masked;
            // The plain column gets the masked text, just as the group copy above does for shops
            // with their own cipher.
            plain = masked;
        } else if (const auto fieldCipher = Supports<IEncryptShop>(shop)) {
            cipher = fieldCipher->EncryptBase64(address);
        } else {
            // A marketplace without a cipher of its own (Taobao, an offline shop): the stored value under
            // the local cipher, the masked and search forms as every receiver edit writes them.
            TPrivacyValues encrypt, maskedForm, searchForm;
            // Name, phone and mobile are passed as unchanged because only the address is being
            // edited; from the three results only Address is read.
            const QString unset(QChar(TSimpleComplexSearch::UnchangedMarker));
            EditForms(q.FieldByName(QStringLiteral("top_seller_nick")).AsString(), TPrivacyValues::Create(unset, unset, unset, address),
                      encrypt, maskedForm, searchForm);
            cipher = encrypt.Address;
            masked = maskedForm.Address;
            search = searchForm.Address;
        }
        // The four placeholders are bound right here, under the same condition, so that text and
        // parameters stay in step when no address is given.
        sql += QStringLiteral(",top_plain_recv_addr = :plain,top_receiver_address = :cipher,top_masked_recv_addr = :masked,"
                              "top_search_recv_addr = :search");
        params.append({":plain", plain});
        params.append({":cipher", cipher});
        params.append({":masked", masked});
        params.append({":search", search});
    }
    params.append({":tid", tid});
    TAqApi(Conn()).SetSql(sql + ByTid()).Bind(params).ExecSql();
}
