// The merge of the user's selected parcels: checks, courier proposal, receiver, the move.
#include "orders/workspace/parcels/merger_tid_controller.h"

#include "adapters/taobao/taobao_order_service.h"
#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/orders/order_merge_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/date_time.h"
#include "runtime/log.h"

#include <QSet>

#include <set>

namespace {

// Merges the parcels of the user's selected orders into one. Load collects the group numbers, runs
// the buyer and marketplace checks, proposes a courier and calls ChooseGroup, which sets the
// target group and fills in its receiver. Merge then takes FGroup, FCourier and FReceiver as they
// stand, rewrites the orders and lines in one transaction, and reports to the marketplace
// afterwards. FShownAddress links the two halves: it lets Merge tell an address that was changed
// from one merely shown. Load has to succeed before Merge, which does not repeat its checks.
const QString kMergerTag = QStringLiteral("[合并订单]");

// Every order of every group the user holds a row of.
const QString kMergerInvolved =
    QStringLiteral(" FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_trade WHERE top_lock_uid = :uid)");

// Gives null when the kind is unknown, when it has no shop service, or when the account is not
// among its shops. Callers must test for it.
IShopItemPtr MergerShopOf(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// A text that holds a real address: not masked, not a cipher, not the unset marker.
bool MergerIsPlain(const QString &text)
{
    // The same test is used for a stored address, for a decrypted one and for the one typed by the
    // user, so a text such as "人民路*号" is refused in all three places.
    return !text.trimmed().isEmpty() && !text.contains(u'*') && !TSimpleComplexSearch::IsUnchanged(text) &&
           !TSimpleComplexSearch::IsEncrypted(text) && !text.startsWith(u'~');
}

} // namespace

TMergerTidController::TMergerTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                                           TDbConnection *connection)
    : FPrompts(prompts), FRefresh(std::move(refreshClearSelection)), FConnection(connection)
{
}

TDbConnection &TMergerTidController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Prepares the window and returns true only when a merge can go ahead. The order of the checks
// matters: CheckPlatformMerge asks a single shop, which is right only once CheckSameBuyer has
// found that there is just one.
bool TMergerTidController::Load()
{
    // Decrypted addresses are kept for one loading only, so stale ones do not survive into the
    // next selection.
    FGroups.clear();
    FGroup.clear();
    FPlainAddress.clear();
    TAqApi groups(Conn());
    groups.SetSql(QStringLiteral("SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_xuhao"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    for (; !groups.Eof(); groups.Next())
        FGroups << groups.Data().Field(0).AsString();
    if (FGroups.isEmpty()) {
        FPrompts.Inform(Caption, NoGroup);
        return false;
    }
    // The second check runs only when the first has passed, so the marketplace is not asked about
    // a mix of buyers. Both refusals show the same message.
    if (!CheckSameBuyer() || !CheckPlatformMerge()) {
        FPrompts.Inform(Caption, Refused);
        return false;
    }
    // No message here: false means the user has just answered no to the courier warning.
    if (!ProposeCourier())
        return false;
    // With a single group the selected orders already share a parcel and there is nothing to move.
    if (FGroups.size() < 2) {
        FPrompts.Inform(Caption, OneGroup);
        return false;
    }
    // The groups were read in ascending order, so the smallest number is the target unless another
    // is chosen.
    ChooseGroup(FGroups.first());
    return true;
}

// Gathers the distinct shops and buyers of the involved groups into two sets and passes when
// neither holds more than one entry.
bool TMergerTidController::CheckSameBuyer()
{
    // Every order that would share the parcel, the unselected ones of the groups too: one shop and
    // one buyer, or the parcel would carry another buyer's goods.
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT DISTINCT top_shop_kind,top_seller_nick,top_buyer_nick,top_buyer_id") + kMergerInvolved)
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    QSet<QString> shops, buyers;
    for (; !rows.Eof(); rows.Next()) {
        // The separator keeps kind and account apart, so "ab" + "c" and "a" + "bc" do not become
        // the same shop.
        shops << rows.FieldByName(QStringLiteral("top_shop_kind")).AsString() + u'\x1f' +
                     rows.FieldByName(QStringLiteral("top_seller_nick")).AsString();
        const QString nick = rows.FieldByName(QStringLiteral("top_buyer_nick")).AsString().trimmed();
        // The nick identifies the buyer, without regard to case or outer blanks: "Li " and "li"
        // are one. The buyer id is used only when the nick is empty, so an order with just an id
        // and one with a nick count as two buyers.
        buyers << (nick.isEmpty() ? rows.FieldByName(QStringLiteral("top_buyer_id")).AsString().trimmed() : nick.toLower());
    }
    return shops.size() <= 1 && buyers.size() <= 1;
}

// Asks the shop itself whether the selected orders may travel together. A shop that offers no such
// service, or one that is not found, does not block the merge here; Merge later refuses a shop it
// cannot find, offline orders aside.
bool TMergerTidController::CheckPlatformMerge()
{
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT DISTINCT top_shop_kind,top_seller_nick,top_tid,top_privacy_key FROM top_trade"
                               " WHERE top_lock_uid = :uid ORDER BY top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    if (rows.Eof())
        return true;
    // The shop of the first row stands for all of them, which CheckSameBuyer has made certain.
    const IShopItemPtr shop = MergerShopOf(rows.FieldByName(QStringLiteral("top_shop_kind")).AsString(),
                                           rows.FieldByName(QStringLiteral("top_seller_nick")).AsString());
    const auto service = std::dynamic_pointer_cast<IOrderMergeService>(shop);
    if (!service)
        return true;
    std::vector<TOrderMergeItem> items;
    QSet<QString> seen;
    for (; !rows.Eof(); rows.Next()) {
        const QString tid = rows.FieldByName(QStringLiteral("top_tid")).AsString();
        // A split order "123_2" is the marketplace's order "123".
        const QString serial = tid.section(u'_', 0, 0);
        // The parts "123_1" and "123_2" are sent once as "123", with the privacy key of the part
        // that sorts first.
        if (seen.contains(serial))
            continue;
        seen << serial;
        items.push_back({serial, rows.FieldByName(QStringLiteral("top_privacy_key")).AsString()});
    }
    return service->CanMerge(items);
}

// Fills FCouriers with the names to offer and FCourier with the one proposed. Couriers designated
// for the selected orders come first; without any, the local courier table is offered and the
// orders' own courier is proposed. Returns false only when the user declines the warning.
bool TMergerTidController::ProposeCourier()
{
    FCouriers.clear();
    FCourier.clear();
    TAqApi rows(Conn());
    // The LEFT JOIN keeps orders without a designated courier, because their own courier code
    // still counts for the proposal.
    rows.SetSql(QStringLiteral("SELECT t.top_shop_kind,t.top_tid,t.top_company_code,a.val FROM top_trade t LEFT JOIN top_attrs a"
                               " ON a.src_table = 'top_trade' AND a.src_key = t.top_tid AND a.type_id = 14"
                               " WHERE t.top_lock_uid = :uid ORDER BY t.top_xuhao,t.top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    QString current;
    QStringList codes;
    for (; !rows.Eof(); rows.Next()) {
        const QString code = rows.FieldByName(QStringLiteral("top_company_code")).AsString();
        // The first courier code that is not empty, by group and order number, speaks for all the
        // orders.
        if (current.isEmpty())
            current = code;
        const QString designated = rows.FieldByName(QStringLiteral("val")).AsString();
        if (designated.isEmpty())
            continue;
        QString name;
        if (const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(rows.FieldByName(QStringLiteral("top_shop_kind")).AsString()))
            if (const ILogisticsServicePtr couriers = platform->GetLogisticsService())
                if (const ILogisticsCompanyPtr courier = couriers->Find(designated))
                    name = courier->GetFullName();
        // FCouriers and codes grow together, so one index fits both lists. A code the
        // marketplace's courier list does not know has no name and is left out, and a courier
        // named by several orders is listed once.
        if (!name.isEmpty() && !FCouriers.contains(name)) {
            FCouriers << name;
            codes << designated;
        }
    }
    // Several designated couriers cannot all be kept in one parcel, so the user has to agree
    // before the first of them is proposed.
    if (FCouriers.size() >= 2) {
        if (!FPrompts.Ask(CourierWarningTitle, CourierWarning))
            return false;
        current = codes.first();
    }
    if (FCouriers.isEmpty()) {
        TAqApi names(Conn());
        names.SetSql(QStringLiteral("SELECT DISTINCT top_company_name FROM top_logistics_company ORDER BY top_company_name")).Open();
        for (; !names.Eof(); names.Next())
            if (const QString name = names.Data().Field(0).AsString(); !name.isEmpty())
                FCouriers << name;
        TAqApi named(Conn());
        named.SetSql(QStringLiteral("SELECT top_company_name FROM top_logistics_company WHERE top_company_code = :code")).Bind(":code", current).Open();
        FCourier = named.Eof() ? QString() : named.Data().Field(0).AsString();
    } else {
        // Ends at the first designated courier in each case: with several, current was just set to
        // the first code; with one, a differing code of the order itself gives -1, which falls
        // back to 0.
        const qsizetype at = codes.indexOf(current);
        FCourier = FCouriers.value(at < 0 ? 0 : at);
    }
    // When the local table has no name for the code, the first name offered is proposed. With an
    // empty table FCourier stays empty, and Merge then leaves the stored couriers alone.
    if (FCourier.isEmpty() && !FCouriers.isEmpty())
        FCourier = FCouriers.first();
    return true;
}

// Makes a group the target of the merge and loads its receiver for editing; an empty argument
// means the first group. Edits made to the receiver before are overwritten.
void TMergerTidController::ChooseGroup(const QString &group)
{
    FGroup = group.isEmpty() ? FGroups.value(0) : group;
    TAqApi row(Conn());
    // A group may hold several orders; the one with the lowest order number supplies the receiver.
    row.SetSql(QStringLiteral("SELECT top_receiver_state,top_receiver_city,top_receiver_district,top_receiver_town,"
                              "top_masked_recv_addr,top_plain_recv_addr FROM top_trade WHERE top_xuhao = :g ORDER BY top_tid"))
        .Bind(":g", FGroup.toLongLong())
        .Open();
    if (row.Eof())
        return;
    FReceiver.State = row.FieldByName(QStringLiteral("top_receiver_state")).AsString();
    FReceiver.City = row.FieldByName(QStringLiteral("top_receiver_city")).AsString();
    FReceiver.District = row.FieldByName(QStringLiteral("top_receiver_district")).AsString();
    FReceiver.Town = row.FieldByName(QStringLiteral("top_receiver_town")).AsString();
    FReceiver.Address = ShownAddress(FGroup, row.FieldByName(QStringLiteral("top_masked_recv_addr")).AsString(),
                                     row.FieldByName(QStringLiteral("top_plain_recv_addr")).AsString());
    // Kept apart from FReceiver.Address, which the user can edit: Merge compares the two to see
    // whether the address was changed.
    FShownAddress = FReceiver.Address;
}

// Finds the fullest address to show: one already found for this group, then the stored plain text,
// then the marketplace's answer. When all fail it tells the user why and returns the masked text.
QString TMergerTidController::ShownAddress(const QString &group, const QString &masked, const QString &plain)
{
    // Going back to a group seen before does not ask the marketplace again. Failed attempts are
    // not kept, so choosing the group again makes a new try.
    if (FPlainAddress.contains(group))
        return FPlainAddress.value(group);
    if (MergerIsPlain(plain)) {
        FPlainAddress.insert(group, plain);
        return plain;
    }
    // The plain column holds what the marketplace let us keep: ask it for the rest.
    TAqApi row(Conn());
    row.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,top_tid,top_source_tid,top_receiver_name,top_receiver_mobile,"
                              "top_receiver_phone,top_receiver_address,top_plain_recv_name,top_plain_recv_mobile,"
                              "top_plain_recv_phone,top_privacy_key FROM top_trade WHERE top_xuhao = :g ORDER BY top_tid"))
        .Bind(":g", group.toLongLong())
        .Open();
    const auto f = [&row](const char *name) { return row.FieldByName(QString::fromLatin1(name)).AsString(); };
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(f("top_shop_kind"));
    if (!platform) {
        FPrompts.Inform(Caption, QStringLiteral("当前记录平台类型代码错误，请删除记录重新下载后重试。"));
        return masked;
    }
    const IShopItemPtr shop = MergerShopOf(f("top_shop_kind"), f("top_seller_nick"));
    if (!shop) {
        FPrompts.Inform(Caption, QStringLiteral("当前记录的店铺授权可能被移除，请重新授权后重试。"));
        return masked;
    }
    // A copied order is unknown to the marketplace under its own number, so the number it came
    // from is used when there is one.
    const QString tid = f("top_source_tid").isEmpty() ? f("top_tid") : f("top_source_tid");
    TPrivacyValues values;
    try {
        values = TShopPlatformServices::DecryptPrivacyIfNeeded(shop, tid, f("top_plain_recv_name"), f("top_plain_recv_mobile"),
                                                               f("top_plain_recv_phone"), masked, f("top_receiver_name"),
                                                               f("top_receiver_mobile"), f("top_receiver_phone"),
                                                               f("top_receiver_address"), f("top_privacy_key"), 1);
    } catch (const std::exception &e) {
        // The exception goes to the log only; the test below finds no usable address and informs
        // the user.
        TLog::Error(kMergerTag, QString::fromUtf8(e.what()));
    }
    // A call that went through can still bring back a masked or encrypted text, so the address
    // itself is tested too.
    if (!values.Invoked || !MergerIsPlain(values.Address)) {
        FPrompts.Inform(Caption, DecryptFailed);
        return masked;
    }
    FPlainAddress.insert(group, values.Address);
    return values.Address;
}

// Moves the orders of all involved groups into FGroup. Shops and courier are settled first,
// without writing; then one transaction changes orders, attributes, ship-by times and lines; the
// marketplace is told last. Returns false, with nothing written, when a shop is missing or no
// order is held.
bool TMergerTidController::Merge()
{
    const QString address = FReceiver.Address.trimmed();
    const qint64 target = FGroup.toLongLong();
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT DISTINCT top_xuhao,top_tid,top_source_tid,top_shop_kind,top_seller_nick,"
                               "top_plain_recv_addr,top_privacy_key") + kMergerInvolved + QStringLiteral(" ORDER BY top_xuhao,top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    struct TRow {
        QString Tid, SourceTid, Kind, Nick, PlainAddress, PrivacyKey;
        IShopItemPtr Shop;
    };
    // The rows are collected before the first update: the query finds them through their group
    // numbers, which the transaction changes.
    std::vector<TRow> list;
    for (; !rows.Eof(); rows.Next()) {
        const auto f = [&rows](const char *name) { return rows.FieldByName(QString::fromLatin1(name)).AsString(); };
        TRow row{f("top_tid"), f("top_source_tid"), f("top_shop_kind"), f("top_seller_nick"), f("top_plain_recv_addr"),
                 f("top_privacy_key"), nullptr};
        // Offline orders have no shop to find; any other must be known before anything is written.
        if (row.Kind != QLatin1String("NoShop")) {
            // An unknown marketplace and an unknown shop are told apart, since the first message
            // names the kind and the second the account.
            if (!ShopPlatformServices().ByCode(row.Kind)) {
                FPrompts.Inform(Caption, QStringLiteral("店铺 ") + row.Kind + QStringLiteral(" 未找到，请先重新授权该店铺。"));
                return false;
            }
            row.Shop = MergerShopOf(row.Kind, row.Nick);
            if (!row.Shop) {
                FPrompts.Inform(Caption, QStringLiteral("店铺 ") + row.Nick + QStringLiteral(" 未找到，请先重新授权该店铺。"));
                return false;
            }
        }
        list.push_back(std::move(row));
    }
    if (list.empty())
        return false;

    // The courier the user chose, by its code at the marketplace or in the local courier table.
    QString courierCode, courierName;
    // The name is looked up first at the marketplace of the first order, which serves for all
    // since they share one shop, then in the local table. When neither knows it, courierCode stays
    // empty and the orders keep their couriers.
    if (!FCourier.isEmpty()) {
        if (const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(list.front().Kind))
            if (const ILogisticsServicePtr couriers = platform->GetLogisticsService())
                if (const ILogisticsCompanyPtr courier = couriers->ByName(FCourier)) {
                    courierCode = courier->GetCode();
                    courierName = courier->GetFullName();
                }
        if (courierCode.isEmpty()) {
            TAqApi local(Conn());
            local.SetSql(QStringLiteral("SELECT top_company_code FROM top_logistics_company WHERE top_company_name = :n")).Bind(":n", FCourier).Open();
            if (!local.Eof()) {
                courierCode = local.Data().Field(0).AsString();
                courierName = FCourier;
            }
        }
    }

    // The receiver is rewritten only with a real address the user typed, and only on rows whose plain
    // address differs: a masked text never replaces a stored address. An address the user left as shown
    // (decrypted for the window or not) keeps every stored receiver as it is, with the marketplace's
    // cipher, masks and privacy key, which its waybills need.
    const bool rewrite = MergerIsPlain(address) && address != FShownAddress;
    QStringList reportIds;
    TDbTransaction::Run(Conn(), [&] {
        // The list is filled inside the transaction body but lives outside it; clearing it here
        // means a further pass through the body would not list an order twice.
        reportIds.clear();
        for (const TRow &row : list) {
            // Group and region are written to each order even when its address is kept. The
            // optional pieces below add their columns and their parameters together, so text and
            // parameters always match.
            QString sql = QStringLiteral("UPDATE top_trade SET top_xuhao = :g,top_receiver_state = :state,top_receiver_city = :city,"
                                         "top_receiver_district = :district,top_receiver_town = :town");
            TDbParams params{{":g", target},
                             {":state", FReceiver.State.trimmed()},
                             {":city", FReceiver.City.trimmed()},
                             {":district", FReceiver.District.trimmed()},
                             {":town", FReceiver.Town.trimmed()}};
            if (!courierCode.isEmpty()) {
                sql += QStringLiteral(",top_company_code = :code,top_company_name = :cname");
                params.append({":code", courierCode});
                params.append({":cname", courierName});
            }
            // Only orders with a privacy key are reported, under the number the marketplace knows.
            // The key is the one read before the transaction, so clearing it below does not take
            // the order off the list.
            if (!row.PrivacyKey.isEmpty())
                reportIds << (row.SourceTid.isEmpty() ? row.Tid : row.SourceTid);
            if (rewrite && row.PlainAddress != address) {
                QString cipher, masked, search;
                const QString orderId = row.SourceTid.isEmpty() ? row.Tid : row.SourceTid;
                // A shop that encrypts supplies the cipher itself, tied to the order number. Mask
                // and search text come from the shop where it offers them; otherwise the mask is
                // made locally and also serves as the search text.
                if (const auto encrypted = Supports<IOrderEncrypted>(row.Shop)) {
                    cipher = encrypted->EncryptValue(TOrderEncryptPart::epAddress, address, orderId);
                    const auto masks = Supports<IOrderMasked>(row.Shop);
                    masked = masks ? masks->GetMaskedText(cipher, orderId, TOrderEncryptPart::epAddress)
                                   : TShopPlatformServices::PrivacyMaskAddr(address);
                    const auto index = Supports<IOrderIndex>(row.Shop);
                    search = index ? index->GetIndexText(cipher) : masked;
                } else {
                    // Offline orders have no shop object, so the stored nick is the key of the
                    // local cipher.
                    const QString key = row.Shop ? row.Shop->GetPlatformAccount() : row.Nick;
                    cipher = TSimpleComplexSearch(key).EncryptText(address);
                    masked = TShopPlatformServices::PrivacyMaskAddr(address);
                    search = TSimpleComplexSearch::GetSearchKey(address);
                }
                // These columns describe one address in several forms and must change together, or
                // search and display would still show the old one. The privacy key is emptied
                // because it came with the cipher being replaced.
                sql += QStringLiteral(",top_receiver_address = :cipher,top_masked_recv_addr = :masked,top_plain_recv_addr = :plain,"
                                      "top_search_recv_addr = :search,top_privacy_key = ''");
                params.append({":cipher", cipher});
                params.append({":masked", masked});
                params.append({":plain", address});
                params.append({":search", search});
            }
            params.append({":tid", row.Tid});
            // Params is built anew for each order; the order number is added last because the
            // WHERE clause follows the optional pieces.
            TAqApi(Conn()).SetSql(sql + QStringLiteral(" WHERE top_tid = :tid")).Bind(params).ExecSql();
        }
        // The attributes of the selected orders: one value per type, the smallest, on each of them. The
        // local seller memo (300) belongs to its order and stays where it is.
        const QString held = QStringLiteral("src_table = 'top_trade' AND type_id <> 300 AND src_key IN "
                                            "(SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid)");
        // Two orders with "b" and "a" for one type both end up with "a". An order that had no
        // value of that type receives it as well.
        TAqApi attrs(Conn());
        attrs.SetSql(QStringLiteral("SELECT type_id,MIN(val) FROM top_attrs WHERE ") + held + QStringLiteral(" GROUP BY type_id ORDER BY type_id"))
            .Bind(":uid", TableApiSession::CurrentUserId())
            .Open();
        QList<QPair<int, QString>> winners;
        for (; !attrs.Eof(); attrs.Next())
            winners.append({attrs.Data().Field(0).AsInteger(), attrs.Data().Field(1).AsString()});
        // The values must be read before this DELETE, which removes the very rows they came from.
        // The same condition is used for both, so nothing is deleted that was not considered.
        if (!winners.isEmpty()) {
            TAqApi(Conn()).SetSql(QStringLiteral("DELETE FROM top_attrs WHERE ") + held).Bind(":uid", TableApiSession::CurrentUserId()).ExecSql();
            for (const auto &[type, value] : winners)
                TAqApi(Conn())
                    .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) SELECT 'top_trade',top_tid,"
                                           "CAST(:type AS INTEGER),:val FROM top_trade WHERE top_lock_uid = :uid"))
                    .Bind(":type", type)
                    .Bind(":val", value)
                    .Bind(":uid", TableApiSession::CurrentUserId())
                    .ExecSql();
        }
        // The earliest ship-by times of every order of the involved parcels (all of them are in the target
        // group now, the unselected ones too), given to the selected orders; when none carries one, none is
        // made up.
        for (const char *column : {"top_ship_end_time", "top_expect_end_time"}) {
            // A column name cannot be a parameter, so it is put into the text; it comes only from
            // the fixed list above.
            const QString c = QString::fromLatin1(column);
            TAqApi least(Conn());
            least.SetSql(QStringLiteral("SELECT MIN(%1) FROM top_trade WHERE top_xuhao = :g AND %1 IS NOT NULL").arg(c))
                .Bind(":g", target)
                .Open();
            // MIN returns one row even when no order has a time; the value is then NULL and IsSet
            // is false.
            const TDateTime value = least.Data().Field(0).AsDateTime();
            // A year 9999 counts as no time. Since the smallest is taken, such a value comes
            // through only when no order has an earlier one.
            if (value.IsSet() && value.ToString().left(4) != QLatin1String("9999"))
                TAqApi(Conn())
                    .SetSql(QStringLiteral("UPDATE top_trade SET %1 = :v WHERE top_lock_uid = :uid").arg(c))
                    .Bind(":v", value)
                    .Bind(":uid", TableApiSession::CurrentUserId())
                    .ExecSql();
        }
        // Comes after the orders are moved, because the lines are found through the group number
        // their orders now have. The lines of unselected orders follow too.
        TAqApi(Conn())
            .SetSql(QStringLiteral("UPDATE top_order SET top_xuhao = :g WHERE top_tid IN (SELECT top_tid FROM top_trade WHERE top_xuhao = :g2)"))
            .Bind(":g", target)
            .Bind(":g2", target)
            .ExecSql();
    });

    // The marketplaces hear of the merge once it is stored; their answers change nothing here.
    const TRow &last = list.back();
    // Both reports share this block: when the first one throws, the second is skipped, the failure
    // is logged, and the stored merge stands.
    try {
        if (const auto merges = Supports<IMergeOrderService>(last.Shop); merges && !reportIds.isEmpty()) {
            QStringList result;
            merges->ReportOaidMerge(reportIds, result);
        }
        // This report passes the group number instead of a list of orders, so it relies on the
        // transaction above having stored the new group.
        if (last.Kind == QLatin1String("Top") && last.Shop)
            if (const auto service = std::dynamic_pointer_cast<TTaobaoOrderService>(last.Shop->GetOrderService()))
                service->ReportMerge(target);
    } catch (const std::exception &e) {
        TLog::Error(kMergerTag, QStringLiteral("合并订单回传平台失败：%1").arg(QString::fromUtf8(e.what())));
    }
    TLog::Info(kMergerTag, QStringLiteral("合并 %1 个订单到序号 %2").arg(list.size()).arg(target));
    // Refreshes after the reports, whether or not they succeeded; the result is true because the
    // merge itself is stored.
    if (FRefresh)
        FRefresh();
    return true;
}
