// add_edit_trade_order_save.cpp — the order editor's save: the checks in their order, a hand-made order
// inserted or a stored one updated, a changed receiver pushed to the marketplace before it is stored (and
// to a printed Cainiao waybill), a changed memo or flag pushed, the group questions, the placeholder line
// of an order without lines, and the main window's refresh.
#include "orders/workspace/editor/add_edit_trade_order_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/couriers/area_api.h"
#include "data/couriers/logistics_company_api.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/editor/json_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_service.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/top_api.h"
#include "tasks/security_log.h"

#include <QDateTime>

#include <optional>

namespace {

const QString SaveTitle = QStringLiteral("提示");
// A box value equal to this one-character string means the user left the field alone, so the
// stored columns are kept instead of being overwritten.
const QString SaveMarker = QString(QChar(TSimpleComplexSearch::UnchangedMarker));

bool SaveIsMarker(const QString &value) { return TSimpleComplexSearch::IsUnchanged(value); }

// Gives null when the platform code is unknown, the platform has no shop service or no shop
// matches, so callers test the result before asking for an order service.
IShopItemPtr SaveShopOf(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// A money box: "0" when empty.
Currency SaveMoney(const QString &text)
{
    // Text that is not a number leaves by exception rather than through Stop. Checks calls this
    // before anything is stored, so the order stays as it was. An empty box gives 0, and " 12.5 "
    // gives 12.5.
    Currency value;
    if (!Currency::TryParse(text.trimmed().isEmpty() ? QStringLiteral("0") : text.trimmed(), value))
        throw ENoticeOnlyError(QStringLiteral("%1 不是一个有效数值。").arg(text.trimmed()));
    return value;
}

QString SaveNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Everything one save works out, step by step.
struct TTradeEditorSave {
    TTradeEditorSave(TAddEditTradeOrderController &editor, TAddEditTradeOrderController::TBtnType type, bool checkItems)
        : E(editor), Type(type), CheckItems(checkItems)
    {
    }

    // Held by reference: the save lives on the stack of SaveByBtnType and works directly on the
    // editor's boxes, loaded values and counters.
    TAddEditTradeOrderController &E;
    TAddEditTradeOrderController::TBtnType Type;
    bool CheckItems;

    QString Kind, Nick, Tid, Status, Flag, CompanyCode, State, City, District, TargetId, BuyerMessage, SellerMemo, OutSid,
        InvoiceInfo, CustomMemo, Zip, TradeFrom, PrivacyKey;
    Currency PostFee, Payment, AgencyFee;
    // Four forms of the same name, mobile, phone and address. Plain is filled first and BuildForms
    // is run on it. On an update a field may hold the marker instead of a value.
    TPrivacyValues Plain, Encrypt, Masked, Search;
    // Set in PushReceiver once the user agrees that the other split orders change too, then handed
    // to UpdateByTid.
    bool ReplaceAllSplit = false;
    // Set by SaveEdit alone; it decides on the marketplace push before the update and on the group
    // question after it.
    bool ReceiverChanged = false;

    IMainPrompts &Prompts() { return E.FPrompts; }
    // Returns false so that a failed check can show its message and leave in one statement.
    bool Stop(const QString &text)
    {
        E.Inform(text);
        return false;
    }

    bool Run();
    bool Checks();
    bool AreaChecks();
    void BuildForms();
    bool SaveAdd();
    bool SaveEdit();
    bool PushReceiver(bool &accepted);
    bool PushMemoFlagIfChanged();
    void Update();
    bool End();
};

// Fills the fields that the later steps read and stops at the first failure. The order counts:
// AreaChecks may replace State, and TargetId is looked up from the result.
bool TTradeEditorSave::Checks()
{
    Nick = E.Box(TTradeBox::Shop).trimmed();
    if (Nick.isEmpty())
        return Stop(QStringLiteral("卖出店铺不能为空，保存失败，请核查！"));
    // An order without a platform gets the kind "NoShop", so the later comparisons and the stored
    // row have a non-empty code.
    Kind = E.FShopKind.isEmpty() ? QStringLiteral("NoShop") : E.FShopKind;
    Zip = E.Box(TTradeBox::Zip).trimmed();
    // Only the length is tested, and an empty code is allowed: five characters are refused, six
    // pass whatever they are.
    if (!Zip.isEmpty() && Zip.size() != 6)
        return Stop(QStringLiteral("邮政编码长度只能是6位长度大小。"));
    Status = TTopApi::GetStatusEnByCn(E.Box(TTradeBox::Status).trimmed());
    // Two cases are refused here: nothing chosen, and a label for which no status code is found.
    if (E.Box(TTradeBox::Status).trimmed().isEmpty() || Status.isEmpty())
        return Stop(QStringLiteral("请选择订单状态"));
    // The flag's number is its position in Flags(), so the order of that list matters: the first
    // colour is stored as "0", the second as "1". An unknown colour gives -1 and is refused.
    const int flag = TAddEditTradeOrderController::Flags().indexOf(E.Box(TTradeBox::Flag).trimmed());
    if (flag < 0)
        return Stop(QStringLiteral("请选择卖家备注旗帜颜色"));
    Flag = QString::number(flag);
    CompanyCode = TLogisticsCompanyApi(&E.Conn()).GetCompanyCodeByCompanyName(E.Box(TTradeBox::Company).trimmed());
    if (!AreaChecks())
        return false;
    TargetId = TAreaApi::GetTargetIdByStateCityDistrict(State, City, District);
    BuyerMessage = TAddEditTradeOrderController::CleanMemo(E.Box(TTradeBox::BuyerMessage));
    SellerMemo = TAddEditTradeOrderController::CleanMemo(E.Box(TTradeBox::SellerMemo));
    OutSid = E.Box(TTradeBox::OutSid).trimmed();
    PostFee = SaveMoney(E.Box(TTradeBox::PostFee));
    Payment = SaveMoney(E.Box(TTradeBox::Payment));
    AgencyFee = SaveMoney(E.Box(TTradeBox::AgencyFee));
    InvoiceInfo = E.Box(TTradeBox::InvoiceInfo).trimmed();
    CustomMemo = E.Box(TTradeBox::CustomMemo).trimmed();
    Tid = E.ParamTid();
    if (Kind == QLatin1String("Pdd"))
        TSecurityLog::ReportOrder(QStringLiteral("编辑订单"), E.FEditingShop, 1, 0, QString(), {Tid});
    return true;
}

// Walks from province to city to district. At the first unknown name the user's answer becomes the
// result, and the levels below are not looked up because there is no parent to search in. Names
// accepted this way are kept as typed.
bool TTradeEditorSave::AreaChecks()
{
    State = E.Box(TTradeBox::State).trimmed();
    City = E.Box(TTradeBox::City).trimmed();
    District = E.Box(TTradeBox::District).trimmed();
    const auto confirm = [this](const QString &format, const QString &name) {
        return Prompts().Ask(QStringLiteral("提醒"), format.arg(name));
    };
    const IAreaItemPtr province = AreaRoot() ? AreaRoot()->ByProvince(State) : nullptr;
    if (!province)
        return confirm(QStringLiteral("指定的省份【%1】不存在，确认使用该值？"), State);
    // The full name replaces what was typed, so the target lookup, the comparison with the loaded
    // province and the stored row all use one spelling. City and district stay as typed even when
    // they are found.
    State = province->GetFullName();
    const IAreaItemPtr city = province->ByName(City);
    if (!city)
        return confirm(QStringLiteral("指定的城市【%1】不存在，确认使用该值？"), City);
    // An order may have no district; only a district that was filled in is looked up.
    if (!District.isEmpty() && !city->ByName(District))
        return confirm(QStringLiteral("指定的地区【%1】不存在，确认使用该值？"), District);
    return true;
}

// Needs Plain to be filled beforehand, so both save paths call it after reading the receiver
// boxes.
void TTradeEditorSave::BuildForms()
{
    TTradeApi::EditForms(Nick, Plain, Encrypt, Masked, Search);
}

// End runs only when the add or edit step returned true, so a refused save adds no placeholder
// line, closes nothing and refreshes nothing.
bool TTradeEditorSave::Run()
{
    if (!Checks())
        return false;
    if (E.IsAdd())
        return SaveAdd() && End();
    // Without a stored order there is nothing to update; the save ends here without a message.
    if (E.Stored("top_tid").isEmpty())
        return false;
    return SaveEdit() && End();
}

// The order number decides the route: if it is not stored yet a row is inserted, otherwise the
// editor is still in add mode after an earlier save and the row is updated. The receiver is not
// pushed to the marketplace on either route.
bool TTradeEditorSave::SaveAdd()
{
    if (!TGlobalApi::HasRight(TRight::tradeAdd))
        return Stop(QString::fromUtf8(NoRightMessage));
    TTradeApi trades(&E.Conn());
    if (!trades.CheckTidExist(Tid)) {
        for (TRecvField f : {TRecvField::Name, TRecvField::Mobile, TRecvField::Phone, TRecvField::Address}) {
            const QString value = E.ReadReceiverValue(f, f != TRecvField::Name);
            (f == TRecvField::Name ? Plain.Name : f == TRecvField::Mobile ? Plain.Mobile : f == TRecvField::Phone ? Plain.Phone : Plain.Address) = value;
        }
        BuildForms();
        // The marker means "keep the stored value", and a row being inserted has none to keep, so
        // it must not reach the insert.
        for (TPrivacyValues *values : {&Plain, &Encrypt, &Masked, &Search})
            values->ResetUnchanged();
        TradeFrom = QStringLiteral("AdminAdd");
        TTradeRecord row;
        row.XuanZhong = false;
        // A new order starts in a group of its own, so no other order shares its parcel at first.
        row.XuHao = trades.NewGroupNo();
        row.ExpressAgencyFee = AgencyFee;
        row.ShopKind = Kind;
        row.CustomMemo = CustomMemo;
        row.InvoiceInfo = InvoiceInfo;
        row.ExceptionStatus = false;
        row.OutSid = OutSid;
        row.CompanyCode = CompanyCode;
        row.CompanyName = E.Box(TTradeBox::Company).trimmed();
        row.TargetId = TargetId;
        row.ReceiverZip = Zip;
        row.ReceiverDistrict = District;
        row.ReceiverCity = City;
        row.ReceiverState = State;
        row.Payment = Payment;
        row.PostFee = PostFee;
        row.Created = TDateTime::Now();
        row.Type = QStringLiteral("fixed");
        // A hand-made order has one buyer box, so its text serves as both nick and id.
        row.BuyerNick = row.BuyerId = E.Box(TTradeBox::BuyerNick).trimmed();
        row.SellerNick = Nick;
        row.TradeFrom = TradeFrom;
        row.SellerFlag = Flag;
        row.SellerMemo = SellerMemo;
        row.ShippingType = QStringLiteral("express");
        row.BuyerMessage = BuyerMessage;
        row.Status = Status;
        row.Tid = Tid;
        // The plain family takes the values the seller typed, the masked family their display form.
        trades.Insert(row, Encrypt, Plain, Search);
        return true;
    }
    // A new order saved before: its second save updates it.
    TradeFrom = E.Stored("top_trade_from");
    if (!PushMemoFlagIfChanged())
        return false;
    bool refused = false;
    // Fills Plain, with the marker for untouched fields. The returned change flag is not needed
    // here because Update works from the markers; only a refusal ends the save.
    E.DetectReceiverChanges(Plain, refused);
    if (refused)
        return false;
    BuildForms();
    // For these two platforms the encrypted family carries the plain values. This has to follow
    // BuildForms, which is also handed Encrypt.
    if (Kind == QLatin1String("Pdd") || Kind == QLatin1String("Dou"))
        Encrypt = Plain;
    // Update compares and writes this field too; left empty, it would overwrite a stored key.
    PrivacyKey = E.Stored("top_privacy_key");
    Update();
    return true;
}

// Every step that can refuse comes before Update: waybill number, courier, receiver push, printed
// waybill, memo push. After Update the answers to the group questions only decide which other
// orders follow, and the save counts as done either way.
bool TTradeEditorSave::SaveEdit()
{
    if (!TGlobalApi::HasRight(TRight::tradeEdt))
        return Stop(QString::fromUtf8(NoRightMessage));
    TradeFrom = E.Stored("top_trade_from");
    const bool local = IsLocalTradeFrom(TradeFrom);
    const IShopItemPtr shop = E.FEditingShop;
    // Only a changed number on a Pinduoduo order that came from the platform is checked; local
    // orders and unchanged numbers skip the call.
    if (!local && shop && Kind == QLatin1String("Pdd") && OutSid != E.FLoadedOutSid) {
        const IOrderServicePtr orders = shop->GetOrderService();
        const IOrderItemPtr order = orders ? orders->CreateOrder(Tid) : nullptr;
        if (const auto pdd = Supports<IPinDuoDuoOrderItem>(order)) {
            // Set before the check, since ValidWaybillNo is given the number alone and must take
            // the courier from the order.
            order->SetLogisticsCompanyCode(CompanyCode);
            try {
                if (!pdd->ValidWaybillNo(OutSid))
                    return Stop(QStringLiteral("当前快递单号不能在拼多多发货，请修改后重新保存"));
            } catch (const std::exception &e) {
                // A check that could not be carried out stops the save just like a rejected
                // number.
                return Stop(QString::fromUtf8(e.what()));
            }
        }
    }
    TTradeApi trades(&E.Conn());
    // The callback joins headline and details into one yes/no question. A false result ends the
    // save before the receiver is examined.
    if (!trades.AcceptLogisticsCompany(Kind, {Tid}, CompanyCode, E.Box(TTradeBox::Company).trimmed(), true,
                                       [this](const QString &headline, const QString &details) {
                                           return Prompts().Ask(SaveTitle, headline + QStringLiteral("\r\n") + details);
                                       }))
        return false;
    // Read before PushReceiver, which may clear it or replace it with the order's new key.
    PrivacyKey = E.Stored("top_privacy_key");
    bool refused = false;
    const bool changed = E.DetectReceiverChanges(Plain, refused);
    if (refused)
        return false;
    if (changed && Kind == QLatin1String("Top") && TradeFrom == QLatin1String("CopyAdd"))
        return Stop(QStringLiteral("淘宝复制的订单不允许修改收件人信息，请直接修改原始订单或者是创建自定义订单打单。"));
    BuildForms();
    // The log gets the names of all stored columns, not just the changed ones, without their
    // prefix: "top_tid,top_status" becomes "tid,status".
    QStringList fields;
    for (int i = 0; i < E.FStored->Count(); ++i)
        fields << E.FStored->NameAt(i);
    TSecurityLog::ReportOrder(QStringLiteral("修订订单"), shop, 1, 0, fields.join(u',').remove(QStringLiteral("top_")), {Tid});

    // The loaded names are folded to half width first, so full-width characters in the stored text
    // do not count as a change against the same name in half width.
    const bool areaChanged = State != FoldHalfWidth(E.FLoadedState) || City != FoldHalfWidth(E.FLoadedCity)
                             || District != FoldHalfWidth(E.FLoadedDistrict);
    // One receiver field without the marker, or one changed area name, is enough to start the push
    // and the group handling.
    ReceiverChanged = !SaveIsMarker(Plain.Name) || !SaveIsMarker(Plain.Phone) || !SaveIsMarker(Plain.Mobile) || areaChanged
                      || !SaveIsMarker(Plain.Address);
    if (ReceiverChanged) {
        // A print time counts only when its day value is above 1.0, so a zero date reads as not
        // printed.
        const TDateTime printTime = TDateTime::Parse(E.Stored("top_print_logistics_time"));
        const bool printed = printTime.Value() > 1.0;
        bool accepted = false;
        if (!PushReceiver(accepted))
            return false;
        // A push that was not accepted does not end every save. An unprinted order with a changed
        // area stops, and so does any Taobao order ("Top"); a printed order of another platform
        // goes on and is changed locally.
        if (!accepted) {
            if (!printed && areaChanged)
                return Stop(QStringLiteral("由于您修改了订单的省市区，为避免集包地出错，\r\n造成快递分拣错误，请复制订单进行修改地址或自\r\n定义订单打印。"));
            if (Kind == QLatin1String("Top"))
                return Stop(QStringLiteral("更新平台地址失败，修改操作被驳回"));
        }
        const QString printType = E.Stored("top_print_type");
        if (printed && (printType == QLatin1String("CaiNiaoOldHot") || printType == QLatin1String("CaiNiaoNewHot"))) {
            TJson receiver = TJson::Object();
            // Taken from the boxes and not from Plain, where an untouched field holds the marker,
            // which must not end up on a waybill.
            const auto shown = [this](TRecvField f) { return E.RecvText(f).trimmed(); };
            for (const auto &[name, value] :
                 {std::pair<const char *, QString>{"kind", Kind}, {"nick", Nick}, {"tid", Tid}, {"companyCode", CompanyCode},
                  {"companyName", E.Box(TTradeBox::Company).trimmed()},
                  {"name", shown(TRecvField::Name)}, {"phone", shown(TRecvField::Phone)}, {"mobile", shown(TRecvField::Mobile)},
                  {"province", State}, {"city", City}, {"district", District}, {"address", shown(TRecvField::Address)},
                  {"waybillNo", OutSid}})
                receiver.Set(QString::fromLatin1(name), TJson(value));
            // A host that offers no waybill update counts as a refusal, because the printed
            // waybill would keep the old address.
            if (!E.FHost.UpdateCainiaoWaybill || !E.FHost.UpdateCainiaoWaybill(receiver))
                return Stop(QStringLiteral("回传新地址失败，修改操作驳回。"));
        }
        trades.MarkTradeAttr(Tid, TAddEditTradeOrderController::AttrReceiverChanged, SaveNow());
    }
    if (!PushMemoFlagIfChanged())
        return false;
    Update();

    // The group number as loaded, before the steps below can move this order to another group.
    const QString group = E.Stored("top_xuhao");
    // Asked only when the group holds at least two orders; a lone order has already received its
    // number through Update.
    if (OutSid != E.FLoadedOutSid && trades.GetTidCountByXuHao(group) > 1
        && Prompts().Ask(SaveTitle, QStringLiteral("快递单号有变化,此买家存在多个订单,是否一并修改快递单号？"))) {
        trades.MarkOutSidByXuHao(group, OutSid);
        trades.MyRefreshTable(false);
    }
    if (ReceiverChanged) {
        // With a single order in the group there is nobody else to ask about, so the receiver is
        // written straight to the group. With two or more, Yes writes it to all of them and No
        // separates this order.
        if (trades.GetTidCountByXuHao(group) < 2) {
            trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao(group, Tid, Plain.Name, Plain.Phone,
                                                                                        Plain.Mobile, Plain.Address);
        } else if (Prompts().Ask(SaveTitle,
                                 QStringLiteral("收件人信息有变化,此买家存在多个订单，地址是否要一并修改？\r\n\r\n【点Yes,这个买家的其它订单的地址将一并"
                                                "修改.】【点No,只修改这个订单的地址,同时把这个订单与这个买家的其它订单拆分开，打印两个快递单，适合情况："
                                                "这个买家拍了多个订单,拍的时候地址都留成一样的了,后来买家联系卖家说其中一个订单是送朋友的,要求修改其中一个"
                                                "订单的地址的情况.】"))) {
            trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao(group, Tid, Plain.Name, Plain.Phone,
                                                                                        Plain.Mobile, Plain.Address);
        } else {
            // The order's own address went into all four families with the update above; only the order
            // leaves its parcel.
            trades.MarkReceiverStateCityDistrictTownAddressTargetIdByTid(Tid, State, City, District, E.Stored("top_receiver_town"),
                                                                         SaveMarker, TargetId);
            // A fresh group number takes the order out of the shared parcel, so it gets a waybill
            // of its own.
            TTradeOrderApi(&E.Conn()).MarkTradeOrderXuHaoByTid(QString::number(trades.NewGroupNo()), Tid);
        }
        // The group is looked up again because the order may just have moved to a new one. Its
        // package centre data belongs to the old address and is emptied.
        trades.MarkPackageCenterCodeNameShortAddressByXuHao(trades.GetXuhaoByTid(Tid), QStringLiteral(""), QStringLiteral(""),
                                                            QStringLiteral(""));
        trades.MyRefreshTable(false);
    }
    return true;
}

// The outcome comes back in accepted, not in the return value. It stays true when there is nothing
// to send (copied, imported or hand-made orders, or a platform without receiver updates) and also
// when the call throws. It turns false when the user declines, no order object can be made or the
// parcel is already on its way.
bool TTradeEditorSave::PushReceiver(bool &accepted)
{
    accepted = true;
    if (TradeFrom == QLatin1String("CopyAdd") || TradeFrom == QLatin1String("ImportExcel") || TradeFrom == QLatin1String("AdminAdd"))
        return true;
    if (TradeFrom == QLatin1String("ChaiFen") && Kind == QLatin1String("Top")) {
        if (!Prompts().Ask(QStringLiteral("警告"), QStringLiteral("当前订单是拆分的订单，更新地址会将其它已拆分的订单同时更新，是否继续？"))) {
            accepted = false;
            return true;
        }
        ReplaceAllSplit = true;
    }
    const IShopItemPtr shop = SaveShopOf(Kind, Nick);
    const IOrderServicePtr orders = shop ? shop->GetOrderService() : nullptr;
    const IOrderItemPtr order = orders ? orders->CreateOrder(Tid) : nullptr;
    if (!order) {
        accepted = false;
        return true;
    }
    const auto updater = Supports<IOrderReceiverUpdater>(order);
    if (!updater)
        return true;
    try {
        const TOrderStatus status = TShopPlatformServices::StrToOrderStatus(Status);
        order->SetStatus(status);
        // Before shipping the receiver can be changed. After shipping it can be changed only until
        // the courier has accepted the parcel; having no trace counts as not accepted.
        bool changeable = status == osBeforePay || status == osAfterPay;
        if (!changeable && status == osAfterSent) {
            const ILogisticsTracePtr trace = order->LogisticsTrace();
            changeable = !trace || !trace->IsAccepted();
        }
        if (!changeable) {
            E.Inform(QStringLiteral("该单号可能已有物流信息，请复制新订单后尝试重新打印。"));
            // SaveEdit may still store the order locally after this, and then Update writes the
            // empty key.
            PrivacyKey.clear();
            accepted = false;
            return true;
        }
        order->Refresh();
        // The address as the box shows it; an address the user did not touch is not sent.
        const QString address = SaveIsMarker(Plain.Address) ? SaveMarker : E.RecvText(TRecvField::Address).trimmed();
        // Name, mobile and phone may still be the marker here, and the town is passed empty.
        updater->ReplaceReceiver(Plain.Name, Plain.Mobile, Plain.Phone, State, City, District, QString(), address, Zip);
        // Read after the replacement so that it belongs to the new receiver; an order stored
        // without a key stays without one.
        if (!PrivacyKey.isEmpty())
            PrivacyKey = order->GetPrivacyKey();
    } catch (const std::exception &e) {
        // The seller's correction is what the parcel must carry, so it is kept locally; the balloon says
        // the marketplace still has the old address, to be checked before a reprint.
        if (E.FHost.Balloon)
            E.FHost.Balloon(QStringLiteral("ReceiverAddress_edt"), QStringLiteral("更新后台地址失败"),
                            QStringLiteral("本次同步修改平台后台地址失败，仅在软件里修改成功，\r\n如重新打印，请注意检查相关大头笔信息。\r\n错误信息:")
                                + QString::fromUtf8(e.what()));
        TLog::Warning(QStringLiteral("订单修改"), QStringLiteral("订单 %1 更新平台地址失败：%2").arg(Tid, QString::fromUtf8(e.what())));
    }
    return true;
}

// Compares with the last memo and flag known to the editor. PushSellerMemoAndFlag moves these
// forward only after a successful push, so a failed one is tried again on the next save.
bool TTradeEditorSave::PushMemoFlagIfChanged()
{
    const QString flagName = E.Box(TTradeBox::Flag).trimmed();
    if (SellerMemo == E.FLastSellerMemo && flagName == E.FLastSellerFlag)
        return true;
    // Keeps the chosen number for the marketplace while Flag may change for storage: for "Aop",
    // flag 0 is sent as 0 but stored by Update as 1.
    QString sent = Flag;
    if (Kind == QLatin1String("Aop") && Flag == QLatin1String("0"))
        Flag = QStringLiteral("1");
    TTradeApi trades(&E.Conn());
    // In add mode the memo is stored before the push. In edit mode it follows the push, so a
    // marketplace error thrown from there leaves the local memo untouched.
    if (E.IsAdd())
        trades.MarkLocalSellerMemo(Tid, SellerMemo);
    E.PushSellerMemoAndFlag(Kind, Nick, false, sent.toInt(), SellerMemo, Tid);
    if (!E.IsAdd())
        trades.MarkLocalSellerMemo(Tid, SellerMemo);
    return true;
}

void TTradeEditorSave::Update()
{
    // A value the user left alone keeps every one of its columns.
    for (QString TPrivacyValues::*field : {&TPrivacyValues::Name, &TPrivacyValues::Mobile, &TPrivacyValues::Phone, &TPrivacyValues::Address})
        if (SaveIsMarker(Plain.*field))
            Encrypt.*field = Masked.*field = Search.*field = SaveMarker;
    // Only what the seller changed since the order was loaded (or last saved here) is written: another PC
    // may have printed, numbered or shipped it meanwhile, and the boxes still show the order as it was. A
    // new order saved before has nothing shown to compare with: all of it is written.
    TJson &shown = *E.FShown;
    // An empty order number among the shown values means nothing was loaded to compare with; each
    // value then counts as changed.
    const bool compare = !shown.ValueByName(QStringLiteral("top_tid")).isEmpty();
    QList<QPair<QString, QString>> written;
    // Returns the marker for an equal value, otherwise the value itself, and notes it in written.
    // With "A1" shown as waybill number, "A1" gives the marker, while "A2" is returned and noted.
    const auto changed = [&](const QString &value, const char *column) {
        const QString name = QString::fromLatin1(column);
        if (compare && value == shown.ValueByName(name))
            return SaveMarker;
        written.append({name, value});
        return value;
    };
    // Compares amounts, not text, so 5 and 5.00 are equal. No value means leave the column alone;
    // a shown amount that cannot be parsed counts as changed.
    const auto changedMoney = [&](const Currency &value, const char *column) -> std::optional<Currency> {
        const QString name = QString::fromLatin1(column);
        Currency before;
        if (compare && Currency::TryParse(shown.ValueByName(name), before) && before == value)
            return std::nullopt;
        written.append({name, value.ToString()});
        return value;
    };
    TTradeEditUpdate u;
    u.Tid = Tid;
    u.Status = changed(Status, "top_status");
    u.BuyerMessage = changed(BuyerMessage, "top_buyer_message");
    u.SellerMemo = changed(SellerMemo, "top_seller_memo");
    u.SellerFlag = changed(Flag, "top_seller_flag");
    u.SellerNick = Nick;
    u.ShopKind = Kind;
    // Both calls are made before the || below. Joined in one expression, a changed nick would skip
    // the second call and a changed kind would be missing from written.
    const bool nickChanged = !SaveIsMarker(changed(Nick, "top_seller_nick"));
    const bool kindChanged = !SaveIsMarker(changed(Kind, "top_shop_kind"));
    u.ShopChanged = nickChanged || kindChanged;
    u.BuyerNick = changed(E.Box(TTradeBox::BuyerNick).trimmed(), "top_buyer_nick");
    u.ReceiverState = changed(State, "top_receiver_state");
    u.ReceiverCity = changed(City, "top_receiver_city");
    u.ReceiverDistrict = changed(District, "top_receiver_district");
    u.ReceiverZip = changed(Zip, "top_receiver_zip");
    u.TargetId = changed(TargetId, "top_target_id");
    u.CompanyName = changed(E.Box(TTradeBox::Company).trimmed(), "top_company_name");
    u.CompanyCode = changed(CompanyCode, "top_company_code");
    u.OutSid = changed(OutSid, "top_out_sid");
    u.PostFee = changedMoney(PostFee, "top_post_fee");
    u.Payment = changedMoney(Payment, "top_payment");
    u.ExpressAgencyFee = changedMoney(AgencyFee, "top_express_agency_fee");
    u.InvoiceInfo = changed(InvoiceInfo, "top_invoice_info");
    u.CustomMemo = changed(CustomMemo, "top_custom_memo");
    u.PrivacyTail = E.FPrivacyTail;
    u.PrivacyKey = changed(PrivacyKey, "top_privacy_key");
    TTradeApi(&E.Conn()).UpdateByTid(u, Encrypt, Masked, Search, ReplaceAllSplit);
    // Runs after UpdateByTid has returned, so an exception there leaves the shown values as they
    // were. A second save in the same editor then compares with what this one wrote.
    if (compare)
        for (const auto &[column, value] : written)
            shown.Set(column, TJson(value));
    // Runs on every update with the full postage, even when PostFee was unchanged and left out of
    // the update above.
    TOrderApi(&E.Conn()).FenTanYouFeiByTid(Tid, PostFee.ToString());
}

// Shared end of both paths. An order without lines either gets a placeholder line or, when the
// caller did not ask for the line check, is left open for editing without tip, close, counters or
// refresh.
bool TTradeEditorSave::End()
{
    TOrderApi lines(&E.Conn());
    if (lines.GetOrderRecordCountByTid(Tid) == 0) {
        if (!CheckItems) {
            // The order is stored by now, so the editor switches from adding to editing before it
            // reloads.
            E.SetTradeAddEdtJson(TJsonApi::WithMember(E.FTradeAddEdtJson, QStringLiteral("MyDoType"), TJsonApi::Edit));
            E.ReloadStored();
            return true;
        }
        TOrderLineRecord line;
        line.Tid = Tid;
        // Read back from the table, as SaveEdit may have given the order a new group number.
        line.XuHao = TTradeApi(&E.Conn()).GetXuhaoByTid(Tid).toLongLong();
        // A local line id: the first eight characters of the machine's MAC text followed by twelve
        // digits of date and time down to the second.
        line.Oid = TGlobalApi::GetLocalMac().left(8) + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
        line.Num = 1;
        line.Title = QStringLiteral("自动添加商品");
        line.ShortTitle = QStringLiteral("线下商品");
        line.Status = Status;
        lines.Insert(line);
        lines.MyRefreshTable(false);
    }
    // Reloading comes first so that the refresh below passes the order number as it is now stored.
    E.ReloadStored();
    ++E.FSaveTimes;
    // The remaining button type, used by PushMemoAndFlag, neither shows the tip nor closes the
    // window.
    if (Type == TAddEditTradeOrderController::TBtnType::SaveTipNotClose)
        E.Inform(QStringLiteral("保存成功"));
    else if (Type == TAddEditTradeOrderController::TBtnType::SaveNotTipClose && E.FHost.Close)
        E.FHost.Close();
    // The editor is still used after Close, so the host's Close must not destroy it during the
    // call.
    ++E.FChanges;
    if (E.FHost.RefreshActiveTab)
        E.FHost.RefreshActiveTab(E.HasStoredOrder() ? E.Stored("top_tid") : QString());
    return true;
}

// --- the controller's side -------------------------------------------------------------------------------------

QString TAddEditTradeOrderController::CleanMemo(const QString &text)
{
    // Removes line breaks written as CR LF and keeps at most 500 characters: "a", CR LF, "b"
    // becomes "ab", and a lone LF stays.
    QString memo = text.trimmed();
    memo.remove(QStringLiteral("\r\n"));
    return memo.left(500);
}

// An unknown colour falls back to 0 here, whereas Checks refuses to save it.
int TAddEditTradeOrderController::FlagNumber(const QString &colourName)
{
    const int index = Flags().indexOf(colourName);
    return index < 0 ? 0 : index;
}

// A new object for each save, so no field carries over from the last one. Exceptions from the
// money boxes or the memo push pass through to the caller.
bool TAddEditTradeOrderController::SaveByBtnType(TBtnType type, bool checkItems)
{
    TTradeEditorSave save(*this, type, checkItems);
    return save.Run();
}

// Leaves silently for orders without a stored source, local orders and split ones. The source is
// read from the stored order, not from the boxes.
void TAddEditTradeOrderController::PushSellerMemoAndFlag(const QString &kind, const QString &nick, bool showResult, int flag,
                                                         const QString &memo, const QString &tid)
{
    const QString from = Stored("top_trade_from");
    if (from.isEmpty() || IsLocalTradeFrom(from) || from == QLatin1String("ChaiFen"))
        return;
    const IShopItemPtr shop = SaveShopOf(kind, nick);
    const IOrderServicePtr orders = shop ? shop->GetOrderService() : nullptr;
    const IOrderItemPtr order = orders ? orders->CreateOrder(tid) : nullptr;
    if (!order)
        return;
    const auto updater = Supports<ISellerFlagAndRemarkUpdater>(order);
    if (!updater) {
        Inform(QStringLiteral("当前平台不支持修改备注和旗帜"));
        return;
    }
    order->GetTags().SetValue(QStringLiteral("type"), Stored("top_type"));
    try {
        updater->SetSellerRemarkAndFlag(memo, TOrderFlag(flag));
    } catch (const EShopException &e) {
        // A platform that does not support the method is passed over quietly during an ordinary
        // save, but reported when the user asked for the push. Other shop errors are thrown on in
        // both cases.
        if (e.Code() != ShopErrorCode::MethodUnsupported || showResult)
            throw;
        return;
    }
    FLastSellerMemo = memo;
    // A number outside the list falls back to the first colour name.
    FLastSellerFlag = Flags().value(flag, Flags().front());
    if (showResult)
        Inform(QStringLiteral("同步更新至后台成功"));
}

void TAddEditTradeOrderController::PushMemoAndFlag()
{
    if (Box(TTradeBox::Shop).trimmed().isEmpty()) {
        Inform(QStringLiteral("卖出店铺不能为空，请核查！"));
        return;
    }
    static const QStringList kinds{QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Sun"),
                                   QStringLiteral("Aop"), QStringLiteral("Ks"),  QStringLiteral("Dou")};
    if (!kinds.contains(FShopKind)) {
        Inform(QStringLiteral("您好,目前只支持淘宝、天猫、京东、阿里、快手、抖音店铺订单,上传卖家备注和旗帜颜色（快手仅支持备注）."));
        return;
    }
    // Memo, flag and order number are read before the save, because End reloads the stored order.
    QString memo = Box(TTradeBox::SellerMemo);
    memo.remove(QStringLiteral("\r\n"));
    memo = memo.trimmed();
    const int flag = FlagNumber(Box(TTradeBox::Flag).trimmed());
    const QString tid = Box(TTradeBox::Tid).trimmed();
    if (tid.isEmpty()) {
        Inform(QStringLiteral("订单号为空,操作失败."));
        return;
    }
    // The save stores the order and already pushes a changed memo or flag without a success
    // message. The call after it sends them again with the result shown, so the user gets an
    // answer even when nothing had changed.
    if (!SaveByBtnType(TBtnType::SaveNotTipNotClose, true))
        return;
    PushSellerMemoAndFlag(FShopKind, Box(TTradeBox::Shop).trimmed(), true, flag, memo, tid);
}

void TAddEditTradeOrderController::ReloadStored()
{
    LoadStored();
    LoadLines();
}
