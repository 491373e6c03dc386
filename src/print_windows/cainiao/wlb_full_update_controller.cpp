/*
 * Sends the changed receiver and the chosen sender address of one order to Cainiao as an update of
 * its existing waybill. Show or SetShopNick picks the shop and loads its addresses, FAddressText
 * holds the chosen one as display text, and Confirm takes that text apart again to find the
 * address row. The Update fields describing the order and receiver must be filled before Confirm.
 * Each check in Confirm that fails reports through Message and returns false before anything is
 * sent.
 */
#include "print_windows/cainiao/wlb_full_update_controller.h"

#include "adapters/taobao/top_cai_niao_api.h"
#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "print_engine/data/print_api.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "server/global_api.h"

#include <cmath>

namespace {

// Turns text that is no JSON object into an empty one, so Confirm can test for a missing row with
// Count() == 0 and read absent fields without a separate parse check.
TJson UpdateRow(const QString &text)
{
    TJson row;
    if (!row.TryParse(text.toUtf8()) || !row.IsObject())
        return TJson::Object();
    return row;
}

} // namespace

TWlbFullUpdateController::TWlbFullUpdateController(std::function<void(const QString &)> message) : FMessage(std::move(message))
{
}

void TWlbFullUpdateController::Message(const QString &text)
{
    if (FMessage)
        FMessage(text);
}

// The " | " layout is also a storage format: Confirm splits the text and takes branch code and
// address id from the first two parts. Keep both sides in step.
QString TWlbFullUpdateController::AddressEntry(const QString &branch, const QString &addressId, const QStringList &parts)
{
    return branch + QStringLiteral(" | ") + addressId + QStringLiteral(" | ") + parts.join(u' ');
}

QStringList TWlbFullUpdateController::ShopNicks() const
{
    // Skipping empty parts makes an empty answer an empty list instead of a list with one blank
    // nick.
    return TShopApi().GetSellerNickListByShopKind(QStringLiteral("Top")).split(u',', Qt::SkipEmptyParts);
}

void TWlbFullUpdateController::Show()
{
    FUpdateSuccess = false;
    FShopNick = TIniApi().ReadString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"));
    FAddresses = ListAddresses(false);
    // value(0) gives an empty text when the shop has no addresses; Confirm then asks for an
    // address.
    FAddressText = FAddresses.value(0);
}

// Addresses belong to a shop, so the list is reloaded and the earlier choice is replaced by the
// new shop's first entry.
void TWlbFullUpdateController::SetShopNick(const QString &nick)
{
    FShopNick = nick.trimmed();
    FAddresses = ListAddresses(false);
    FAddressText = FAddresses.value(0);
}

QStringList TWlbFullUpdateController::AllAddresses() const
{
    return ListAddresses(true);
}

// Reads either all addresses of the shop, by their priority, or only those of the courier named in
// UpdateCompanyName. Both ways produce the same entry text, and without a shop the list is empty
// and nothing is queried.
QStringList TWlbFullUpdateController::ListAddresses(bool allCouriers) const
{
    QStringList entries;
    if (FShopNick.isEmpty())
        return entries;
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    if (allCouriers) {
        q.SetSql(QStringLiteral("SELECT * FROM top_wlb_add WHERE top_seller_nick = :nick ORDER BY top_show_priority")).Bind(":nick", FShopNick).Open();
        const TDataSet &rows = q.Data();
        // The query selects all columns, so each value is found by its field name and not by a
        // fixed position.
        const auto column = [&rows](int r, const char *name) {
            return rows.Value(r, rows.FieldNames().indexOf(QString::fromLatin1(name))).toString();
        };
        for (int r = 0; r < rows.RecordCount(); ++r)
            entries << AddressEntry(column(r, "top_branch_code"), column(r, "top_address_id"),
                                    {column(r, "top_seller_state"), column(r, "top_seller_city"), column(r, "top_seller_district"),
                                     column(r, "top_seller_town"), column(r, "top_seller_address")});
        return entries;
    }
    const QString code = TLogisticsCompanyApi().GetCompanyCodeByCompanyName(UpdateCompanyName);
    TJson list;
    list.TryParse(TWlbAddApi().GetJsonListBySellerNickShopKindCompanyCode(FShopNick, QStringLiteral("Top"), code, false).toUtf8());
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &row = list[i];
        const auto v = [&row](const char *name) { return row.ValueByName(QString::fromLatin1(name)); };
        entries << AddressEntry(v("top_branch_code"), v("top_address_id"),
                                {v("top_seller_state"), v("top_seller_city"), v("top_seller_district"), v("top_seller_town"),
                                 v("top_seller_address")});
    }
    return entries;
}

bool TWlbFullUpdateController::Confirm()
{
    // A second call during a running update returns false without a message.
    if (FBusy)
        return false;
    FBusy = true;
    // Every return below must go through this, or FBusy stays set and later calls are turned away.
    const auto done = [this](bool success) {
        FBusy = false;
        return success;
    };
    const QString nick = FShopNick.trimmed();
    if (nick.isEmpty()) {
        Message(QStringLiteral("请先选择一个开通菜鸟电子面单的淘宝或天猫店铺！"));
        return done(false);
    }
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    if (key.isEmpty()) {
        Message(QStringLiteral("获取店铺授权码失败，请核查此店铺是否授权！"));
        return done(false);
    }
    if (FAddressText.trimmed().isEmpty()) {
        Message(QStringLiteral("请选择一个发货地址！"));
        return done(false);
    }
    // The courier of the Cainiao template of that courier's name.
    {
        // Several templates can share the courier's name; the first whose provider is CaiNiao
        // supplies the code. If none is, UpdateCompanyCode keeps its value. This must come before
        // the address lookup, which uses the code.
        TAqApi q(TfrmClientDm::Instance().MainConnection());
        q.SetSql(QStringLiteral("SELECT top_company_code,top_exts FROM top_logistics_company WHERE top_company_name = :name"))
            .Bind(":name", UpdateCompanyName)
            .Open();
        for (int r = 0; r < q.Data().RecordCount(); ++r)
            if (UpdateRow(q.Data().Value(r, 1).toString()).ValueByName(QStringLiteral("Provider")) == QLatin1String("CaiNiao")) {
                UpdateCompanyCode = q.Data().Value(r, 0).toString();
                break;
            }
    }
    // Undoes AddressEntry: "B1 | 77 | X Y" becomes "B1|77|XY", and parts 0 and 1 give branch "B1"
    // and address id "77". The run-together address is not used; its fields come from the row
    // found here.
    const QStringList parts = QString(FAddressText).remove(u' ').split(u'|');
    const TJson address = UpdateRow(TWlbAddApi().GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(
        nick, QStringLiteral("Top"), UpdateCompanyCode, parts.value(0), parts.value(1)));
    if (address.Count() == 0) {
        Message(QStringLiteral("发货地址ID不存在,请核查！"));
        return done(false);
    }
    const TJson shop = UpdateRow(TShopApi().GetJsonBySellerNickShopKind(nick, QStringLiteral("Top")));
    if (shop.Count() == 0) {
        Message(QStringLiteral("菜鸟接口店铺不存在，请核查！"));
        return done(false);
    }
    TIniApi ini;
    // Both values default to 10 and are cut, not rounded, to whole numbers: 2.9 becomes 2.
    const int weight = int(std::trunc(ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10)));
    const int volume = int(std::trunc(ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Volume"), 10)));
    // The order being edited, by its group.
    TTradeApi trades;
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid")).Bind(":tid", UpdateTid).Open();
    // The trade id only serves to find the group number, which the order row, the package items
    // and object_id all depend on. It is empty when the trade is not found.
    const QString group = q.Data().RecordCount() > 0 ? q.Data().Value(0, 0).toString() : QString();
    const TJson order = UpdateRow(trades.GetJsonByXuHaoJustOne(group, false));

    TWaybillCloudPrintUpdateRequest request;
    request.cp_code = UpdateCompanyCode;
    // Only a cash-on-delivery order names a logistics service, with the group's amount to collect
    // as its value.
    if (order.ValueByName(QStringLiteral("top_type")) == QLatin1String("cod"))
        request.logistics_services = QStringLiteral("{\"SVC-COD\": {\"value\": \"%1\"}}").arg(TPrintApi().MyDaiShouSum(group.toLongLong()).ToString());
    request.package_info.id = order.ValueByName(QStringLiteral("top_package_id"));
    TTopCaiNiaoApi::GetPackageItemArrs(group, request.package_info.items);
    request.package_info.volume = volume;
    request.package_info.weight = weight;
    const auto a = [&address](const char *name) { return address.ValueByName(QString::fromLatin1(name)); };
    const auto s = [&shop](const char *name) { return shop.ValueByName(QString::fromLatin1(name)); };
    request.sender.name = s("top_seller_name");
    // The mobile number is preferred and the landline is used only without one; the recipient's
    // phone below follows the same rule.
    request.sender.phone = !s("top_seller_mobile").isEmpty() ? s("top_seller_mobile") : s("top_seller_phone");
    request.sender.address = {a("top_seller_state"), a("top_seller_city"), a("top_seller_district"), a("top_seller_town"),
                              a("top_seller_address")};
    request.recipient.name = UpdateReceiverName;
    request.recipient.mobile = UpdateReceiverMobile;
    request.recipient.phone = !UpdateReceiverMobile.isEmpty() ? UpdateReceiverMobile : UpdateReceiverPhone;
    // The empty fourth value keeps the town's place, so that the street address stays fifth as in
    // the sender's address.
    request.recipient.address = {UpdateReceiverState, UpdateReceiverCity, UpdateReceiverDistrict, QString(), UpdateReceiverAddress};
    request.waybill_code = UpdateWaybillCode;
    request.object_id = group;
    try {
        QString result;
        // The returned text is not examined: the update counts as successful when the call ends
        // without an exception, and only then is FUpdateSuccess set.
        RunOffUiThread([&] { TTopCaiNiaoApi::CainiaoWaybillIiUpdate(nick, key, result, request); });
        FUpdateSuccess = true;
    } catch (const std::exception &error) {
        Message(QStringLiteral("回传失败,淘宝服务器返回：") + ExceptionMessage(error));
        return done(false);
    }
    return done(true);
}
