/*
 * Corrects the receiver of one stored order and, when its waybill was already printed through
 * Cainiao, changes that waybill too. Load fills the editable fields from the order's JSON and
 * keeps a second copy of the region and address as they were at opening. The region setters and
 * lists serve the choice of province, city and district. Confirm reads the order again, fetches
 * the outlet's account from the relay, updates Cainiao if needed and only then writes locally, so
 * a refusal there leaves the stored receiver as it was.
 */
#include "print_windows/relay/cai_niao_zto_edt_add_controller.h"

#include "adapters/taobao/top_cai_niao_api.h"
#include "data/couriers/area_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/mi_ma_api.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/privacy_values.h"
#include "print_engine/data/print_api.h"
#include "print_windows/relay/cai_niao_zto_controller.h"
#include "print_windows/relay/cn_zto_relay.h"
#include "print_windows/dispatcher/print_prompts.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

namespace {

// Empty parts are dropped, so an empty text gives an empty list rather than one blank entry, and
// "A,,B," gives A and B.
QStringList EdtAddList(const QString &commaList)
{
    return commaList.split(u',', Qt::SkipEmptyParts);
}

} // namespace

TCaiNiaoZtoEdtAddController::TCaiNiaoZtoEdtAddController(IPrintPrompts &prompts, TDbConnection *db) : FPrompts(prompts), FDb(db) {}

// Answers from FOrder as ReadOrder last left it, without a database query; call ReadOrder first
// when current values matter.
QString TCaiNiaoZtoEdtAddController::Stored(const char *column) const
{
    return FOrder.ValueByName(QString::fromLatin1(column));
}

// FOrder is emptied first, so a blank tid, text that does not parse or JSON that is not an object
// leaves no data of an earlier order behind. An empty object also counts as not found.
bool TCaiNiaoZtoEdtAddController::ReadOrder()
{
    FOrder = TJson::Object();
    TJson order;
    if (!FTid.isEmpty() && order.TryParse(TTradeApi(FDb).GetJsonByTid(FTid).toUtf8()) && order.IsObject())
        FOrder = order;
    return !FOrder.IsEmpty();
}

// The fields are filled even when no order was read, which replaces whatever a previous order left
// in them; the result tells the caller whether there is an order to edit.
bool TCaiNiaoZtoEdtAddController::Load(const QString &tid)
{
    FTid = tid;
    ReadOrder();
    BuyerNick = Stored("top_buyer_nick");
    Name = Stored("top_plain_recv_name");
    Phone = Stored("top_plain_recv_phone");
    Mobile = Stored("top_plain_recv_mobile");
    Zip = Stored("top_receiver_zip");
    Address = Stored("top_plain_recv_addr");
    FState = FOpenState = Stored("top_receiver_state");
    FCity = FOpenCity = Stored("top_receiver_city");
    FDistrict = FOpenDistrict = Stored("top_receiver_district");
    FOpenAddress = Address;
    return !FOrder.IsEmpty();
}

// A new province clears city and district, since they belong to the old one; setting the same
// value again keeps them. Callers therefore set province, then city, then district.
void TCaiNiaoZtoEdtAddController::SetState(const QString &value)
{
    if (value == FState)
        return;
    FState = value;
    FCity.clear();
    FDistrict.clear();
}

void TCaiNiaoZtoEdtAddController::SetCity(const QString &value)
{
    if (value == FCity)
        return;
    FCity = value;
    FDistrict.clear();
}

QString TCaiNiaoZtoEdtAddController::OpeningText() const
{
    // The four texts are put in by a single arg call, so a "%1" inside an address stays as typed
    // and is not taken for a placeholder.
    return QStringLiteral("原省份：%1  原城市：%2  原地区：%3  原地址：%4").arg(FOpenState, FOpenCity, FOpenDistrict, FOpenAddress);
}

QStringList TCaiNiaoZtoEdtAddController::Provinces()
{
    return EdtAddList(TAreaApi(FDb).GetStateListStr());
}

QStringList TCaiNiaoZtoEdtAddController::Cities()
{
    return EdtAddList(TAreaApi(FDb).GetCityListStrByState(FState.trimmed()));
}

QStringList TCaiNiaoZtoEdtAddController::Districts()
{
    return EdtAddList(TAreaApi(FDb).GetDistrictListStrByStateCity(FState.trimmed(), FCity.trimmed()));
}

// Relies on Confirm having filled both FOrder and FRelayAnswer. Returns true only when Cainiao
// took the change; each failure is shown to the user here, so the caller just stops.
bool TCaiNiaoZtoEdtAddController::UpdateWaybill(const QString &name, const QString &phone, const QString &mobile,
                                                const QString &state, const QString &city, const QString &district,
                                                const QString &address)
{
    const TJson &relay = FRelayAnswer;
    if (!relay.BoolByName(QStringLiteral("status"), false)) {
        // Without the relay's account the waybill cannot follow: nothing changes.
        FPrompts.Inform(QStringLiteral("验证用户失败,程序终止,服务返回: ") + QString::fromUtf8(TLogMask::MaskedJsonText(relay)));
        return false;
    }
    const auto answer = [&relay](const char *name) { return relay.ValueByName(QString::fromLatin1(name)); };
    TIniApi ini;
    const QString group = Stored("top_xuhao");
    TWaybillCloudPrintUpdateRequest request;
    request.cp_code = Stored("top_company_code");
    request.waybill_code = Stored("top_out_sid");
    request.object_id = group;
    // Cash on delivery sends the amount to collect along with the update, worked out for the whole
    // group: a sum that prints as 35.5 gives {"SVC-COD": {"value": "35.5"}}.
    if (Stored("top_type") == QLatin1String("cod"))
        request.logistics_services = QStringLiteral("{\"SVC-COD\": {\"value\": \"%1\"}}").arg(TPrintApi(FDb).MyDaiShouSum(group.toLongLong()).ToString());
    request.package_info.id = Stored("top_package_id");
    TTopCaiNiaoApi::GetPackageItemArrs(group, request.package_info.items);
    request.package_info.volume = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Volume"), 10);
    request.package_info.weight = ini.ReadInteger(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10);
    // The sender is the outlet as the relay describes it, not the seller of the order. Its mobile
    // number is preferred, with the landline as fallback.
    request.sender.name = answer("top_jiekou_name");
    request.sender.phone = answer("top_jiekou_mobile").isEmpty() ? answer("top_jiekou_phone") : answer("top_jiekou_mobile");
    request.sender.address = {answer("top_jiekou_state"), answer("top_jiekou_city"), answer("top_jiekou_district"),
                              answer("top_jiekou_town"), answer("top_jiekou_address")};
    request.recipient.name = name;
    request.recipient.phone = mobile.isEmpty() ? phone : mobile;
    // The parts are positional, in the sender's order: province, city, district, town, detail. The
    // town stays empty because the caller passes none.
    request.recipient.address = {state, city, district, QString(), address};
    QString result;
    try {
        RunOffUiThread([&] { TTopCaiNiaoApi::CainiaoWaybillIiUpdate(answer("top_jiekou_nick"), answer("top_jiekou_key"), result, request); });
    } catch (const std::exception &e) {
        FPrompts.Inform(QStringLiteral("对接失败,淘宝服务器返回：") + ExceptionMessage(e));
        return false;
    }
    // A refusal can also arrive as an ordinary reply without an exception, so the text is checked
    // before the update counts as done.
    if (result.contains(QLatin1String("error_response"))) {
        FPrompts.Inform(QStringLiteral("对接失败,淘宝服务器返回：") + result);
        return false;
    }
    TLog::Info(TCnZtoRelay::LogTag, QStringLiteral("订单 %1 的菜鸟面单 %2 已更新收件人").arg(FTid, request.waybill_code));
    return true;
}

bool TCaiNiaoZtoEdtAddController::Confirm()
{
    // 1. The order as stored now, the relay's account of the outlet.
    if (!ReadOrder())
        return false;
    // Trimmed copies are taken before the network calls, so Cainiao and the database get the same
    // values even if a field changes during the wait.
    const QString name = Name.trimmed(), phone = Phone.trimmed(), mobile = Mobile.trimmed(), address = Address.trimmed();
    const QString state = FState.trimmed(), city = FCity.trimmed(), district = FDistrict.trimmed();
    TIniApi ini;
    TCnZtoAccount account;
    account.WangDianName = ini.ReadString(TCaiNiaoZtoController::Section, QStringLiteral("WangDianName"));
    account.Uid = ini.ReadString(TCaiNiaoZtoController::Section, QStringLiteral("Uid"));
    account.Password = TMiMaApi().JieMiByMiYao(ini.ReadString(TCaiNiaoZtoController::Section, QStringLiteral("Pwd")));
    const QString company = Stored("top_company_code");
    TJson relay;
    RunOffUiThread([&] { relay = TCnZtoRelay::Account(account, company); });
    FRelayAnswer = relay;

    // 2. A waybill printed through the relay takes the new receiver at Cainiao first.
    const bool printed = TDateTime::Parse(Stored("top_print_logistics_time")).Value() > TDateTime::ServerZero().Value();
    // Both conditions must hold: an order not yet printed, or printed with another print type,
    // skips Cainiao and needs no valid relay account to be saved.
    if (printed && Stored("top_print_type") == QLatin1String("CaiNiaoNewHot")
        && !UpdateWaybill(name, phone, mobile, state, city, district, address))
        return false;

    // 3-4. The receiver locally.
    // The columns take empty texts, never NULL.
    const QString none = QStringLiteral("");
    // Adding to the non-null empty text turns a null QString into an empty one.
    const QString target = none + TAreaApi::GetTargetIdByStateCityDistrict(state, city, district);
    TTradeApi trades(FDb);
    const QString group = Stored("top_xuhao");
    const TPrivacyValues plain = TPrivacyValues::Create(name, mobile, phone, address);
    // An order alone in its group is simply updated. With three orders in the group, yes changes
    // this one and then the group, while no changes this one and takes it out of the group.
    if (trades.GetTidCountByXuHao(group) < 2) {
        trades.MarkReceiverByTid(FTid, plain, state, city, district, none, target);
    } else if (FPrompts.Ask(GroupQuestion)) {
        trades.MarkReceiverByTid(FTid, plain, state, city, district, none, target);
        trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao(group, FTid, name, phone, mobile, address);
    } else {
        trades.MarkReceiverStateCityDistrictTownAddressTargetIdByTid(FTid, none + state, none + city, none + district, none,
                                                                     address, target);
        // With its own address the order can no longer share a parcel, so it moves to a new group
        // number. The number is read again below, so the sorting data is cleared for the new group
        // and not the old one.
        TTradeOrderApi(FDb).MarkTradeOrderXuHaoByTid(QString::number(trades.NewGroupNo()), FTid);
    }
    // 5. The sorting data of the order's parcel was worked out for the old address.
    trades.MarkPackageCenterCodeNameShortAddressByXuHao(trades.GetXuhaoByTid(FTid), none, none, none);
    // 6.
    if (OnChanged)
        OnChanged();
    FPrompts.Inform(QStringLiteral("修改成功"));
    return true;
}
