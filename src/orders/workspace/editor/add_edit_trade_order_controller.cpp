// add_edit_trade_order_controller.cpp — the order editor's state, showing, lists, lines, navigation, marks,
// the buyer chat and the merge of outside changes.
#include "orders/workspace/editor/add_edit_trade_order_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/couriers/area_api.h"
#include "data/couriers/logistics_company_api.h"
#include "data/grids/grid_model.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/editor/json_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/area_item.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "server/open_api.h"
#include "server/top_api.h"

#include <QDateTime>
#include <QTime>
#include <QUrl>

namespace {

const QString EditorTitle = QStringLiteral("提示");
// The shop kind of orders entered by hand: the picker counts and lists shops of this kind, and
// ChooseShop gives it to the new order.
const QString OfflineKind = QStringLiteral("NoShop");
// The chat link's app key of the marketplace's messaging client; the seller's setting may name another.
const QString ChatAppKeySetting = QStringLiteral("Trade.Taobao.ChatAppKey");
const QString ChatAppKeyDefault = QStringLiteral("23302146");

// Empty parts are dropped: "a,,b" gives two entries, and an empty text gives an empty list instead
// of one blank entry.
QStringList EditorSplitList(const QString &text)
{
    return text.split(u',', Qt::SkipEmptyParts);
}

} // namespace

// Pairs of status code and display text. The list is built on the first call and lives until the
// program ends, so the returned reference may be kept.
const std::vector<std::pair<QString, QString>> &TAddEditTradeOrderController::Statuses()
{
    static const std::vector<std::pair<QString, QString>> statuses{
        {QStringLiteral("TRADE_NO_CREATE_PAY"), QStringLiteral("没有创建支付宝交易")},
        {QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("等待买家付款")},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), QStringLiteral("卖家已发货")},
        {QStringLiteral("TRADE_BUYER_SIGNED"), QStringLiteral("买家已签收,货到付款专用")},
        {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")},
        {QStringLiteral("TRADE_CLOSED"), QStringLiteral("付款以后用户退款成功,交易自动关闭")},
        {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), QStringLiteral("付款以前,卖家或买家主动关闭交易")},
        {QStringLiteral("TRADE_PLATFORM_STORE"), QStringLiteral("平台直送交易")},
    };
    return statuses;
}

// The position in this list is the number stored in top_seller_flag, so 2 is 黄色. Reordering the
// entries would change the meaning of stored orders.
const QStringList &TAddEditTradeOrderController::Flags()
{
    static const QStringList flags{QStringLiteral("灰色"), QStringLiteral("红色"), QStringLiteral("黄色"),
                                   QStringLiteral("绿色"), QStringLiteral("蓝色"), QStringLiteral("紫色")};
    return flags;
}

// FStored and FShown start as empty objects, not as null pointers, because later code assigns
// through them. The settings and connection pointers may be null; Conn and OpenBuyerChat have
// fallbacks for that.
TAddEditTradeOrderController::TAddEditTradeOrderController(IMainPrompts &prompts, TTradeEditorHost host,
                                                           TLocalSettings *settings, QString iniFile,
                                                           TDbConnection *connection)
    : FPrompts(prompts), FHost(std::move(host)), FSettings(settings), FIniFile(std::move(iniFile)),
      FConnection(connection), FStored(std::make_unique<TJson>(TJson::Object())),
      FShown(std::make_unique<TJson>(TJson::Object()))
{
}

// Defaulted here, where runtime/json.h is included, because the unique_ptr members need the
// complete TJson type to delete it.
TAddEditTradeOrderController::~TAddEditTradeOrderController() = default;

// The fallback to the main connection is looked up at each call, not fixed at construction.
TDbConnection &TAddEditTradeOrderController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Reads the snapshot taken by LoadStored, not the database. Column names must be given in lower
// case, as LoadStored writes the keys that way.
QString TAddEditTradeOrderController::Stored(const char *column) const
{
    return FStored->ValueByName(QString::fromLatin1(column));
}

// LoadStored leaves the snapshot empty when the order has no row, so an empty top_tid stands for
// an order not yet saved.
bool TAddEditTradeOrderController::HasStoredOrder() const
{
    return !Stored("top_tid").isEmpty();
}

QString TAddEditTradeOrderController::IniFile() const
{
    return FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile;
}

QString TAddEditTradeOrderController::Inform(const QString &text) const
{
    FPrompts.Inform(EditorTitle, text);
    return text;
}

// Whatever is not marked as an edit counts as an add, including a parameter text with no MyDoType.
bool TAddEditTradeOrderController::IsAdd() const
{
    return TJsonApi::Member(FTradeAddEdtJson, QStringLiteral("MyDoType")) != TJsonApi::Edit;
}

// The number the window was opened with. A new order has one before it has a row, whereas
// Stored("top_tid") is filled from the row itself.
QString TAddEditTradeOrderController::ParamTid() const
{
    return TJsonApi::Member(FTradeAddEdtJson, QStringLiteral("top_tid"));
}

QString TAddEditTradeOrderController::ParamXuHao() const
{
    return TJsonApi::Member(FTradeAddEdtJson, QStringLiteral("top_xuhao"));
}

// The order number and the group number are chosen before the window opens, so that AddLine has
// both at hand for an order that is still unsaved.
QString TAddEditTradeOrderController::NewTradeAddEdtJson(TDbConnection *connection)
{
    return TJsonApi::GetTradeAddEdtJson(TJsonApi::Add, TGlobalApi::GetTimestampId(),
                                        TTradeApi(connection).GetMaxXuhaoJiaVal(1));
}

// --- showing ------------------------------------------------------------------------------------------------

void TAddEditTradeOrderController::FormShow()
{
    // Navigate shows one order after another in the same object, so whatever the last order left
    // behind is cleared here before the new one is read. FSaveTimes going back to 0 also restarts
    // the condition CanClose tests.
    FSaveTimes = 0;
    FEditingShop.reset();
    FShopKind.clear();
    FShopEntries.clear();
    FBoxes.fill(QString());
    FRecv.fill(QString());
    FButtons.fill(TDecryptButton());
    FInvoiceButton = TDecryptButton();
    FPrivacyTail.clear();
    FVirtualMobile.clear();
    FMobileHint = PrivacyMobileHint;
    FMobileHintVisible = false;
    FDouyinPanel.clear();
    FViewPlainVisible = false;
    FIsPlainView = true;
    *FStored = TJson::Object();
    *FShown = TJson::Object();
    // ShowEnd follows either branch because it clears the marks of modified receiver fields; run
    // earlier, it could not cover the filling of those fields.
    if (IsAdd())
        ShowAdd();
    else
        ShowEdit();
    ShowEnd();
}

// Takes the order's row into FStored, the baseline for the boxes and for the later merge in
// OrdersChanged. If there is no row, the snapshot stays an empty object.
void TAddEditTradeOrderController::LoadStored()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_trade WHERE top_tid = :tid")).Bind(":tid", ParamTid()).Open();
    *FStored = TJson::Object();
    if (q.Eof())
        return;
    const TDataSet &row = q.Data();
    // These amounts go through AsCurrency so that they have one text form. OrdersChanged formats
    // the same three columns alike; if the two lists differed, an unchanged amount could look like
    // a change.
    static const QStringList money{QStringLiteral("top_post_fee"), QStringLiteral("top_payment"),
                                   QStringLiteral("top_express_agency_fee")};
    for (int i = 0; i < row.FieldCount(); ++i) {
        const QString name = row.FieldNames()[i].toLower();
        FStored->Set(name, TJson(money.contains(name) ? row.Field(i).AsCurrency().ToString() : row.Field(i).AsString()));
    }
}

// Fills the window from one snapshot: LoadStored reads the row, FShown gets a copy, and the boxes
// are then set from Stored. The kind and the shop are settled before the receiver display is
// decided.
void TAddEditTradeOrderController::ShowEdit()
{
    LoadStored();
    *FShown = *FStored;
    const QString nick = Stored("top_seller_nick");
    FShopKind = Stored("top_shop_kind");
    FShopEntries = {nick};
    SetBox(TTradeBox::Shop, nick);
    // Each link of this lookup may be missing. An unknown kind or a platform without a shop
    // service leaves FEditingShop null.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(FShopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    FEditingShop = shops ? shops->ByPlatformAccount(nick) : nullptr;

    DecideReceiverDisplay();

    SetBox(TTradeBox::Company, Stored("top_company_name"));
    FLoadedOutSid = Stored("top_out_sid");
    SetBox(TTradeBox::OutSid, FLoadedOutSid);
    SetBox(TTradeBox::Tid, Stored("top_tid"));
    // The region is kept as loaded beside the boxes, so it is still known after the user has
    // chosen another one.
    FLoadedState = Stored("top_receiver_state").trimmed();
    FLoadedCity = Stored("top_receiver_city").trimmed();
    FLoadedDistrict = Stored("top_receiver_district").trimmed();
    SetBox(TTradeBox::State, FLoadedState);
    SetBox(TTradeBox::City, FLoadedCity);
    SetBox(TTradeBox::District, FLoadedDistrict);
    SetBox(TTradeBox::BuyerNick, Stored("top_buyer_nick"));
    SetBox(TTradeBox::Status, TTopApi::GetStatusCnByEn(Stored("top_status")));
    SetBox(TTradeBox::BuyerMessage, Stored("top_buyer_message"));
    // The cleaned memo goes both to the box and to FLastSellerMemo, so the two start out equal.
    FLastSellerMemo = CleanMemo(Stored("top_seller_memo"));
    SetBox(TTradeBox::SellerMemo, FLastSellerMemo);
    SetBox(TTradeBox::PostFee, Stored("top_post_fee"));
    SetBox(TTradeBox::Zip, Stored("top_receiver_zip"));
    // Text that is not a number becomes 0. A stored 3 gives 绿色, while 9 or -1 is outside the list
    // and falls back to the first colour.
    const int flag = Stored("top_seller_flag").toInt();
    FLastSellerFlag = flag >= 0 && flag < Flags().size() ? Flags()[flag] : Flags().front();
    SetBox(TTradeBox::Flag, FLastSellerFlag);
    SetBox(TTradeBox::Payment, Stored("top_payment"));
    SetBox(TTradeBox::AgencyFee, Stored("top_express_agency_fee"));
    SetBox(TTradeBox::InvoiceInfo, Stored("top_invoice_info"));
    SetBox(TTradeBox::CustomMemo, Stored("top_custom_memo"));
    // The cash-on-delivery amount can be edited just for orders of type COD, in any letter case.
    FAgencyFeeEnabled = Stored("top_type").compare(QLatin1String("COD"), Qt::CaseInsensitive) == 0;
    FInvoiceDecryptVisible = Supports<IInvoiceDecryptService>(FEditingShop) != nullptr;
    FInvoiceButton.Visible = FInvoiceDecryptVisible;
    LoadLines();
}

// Reads nothing from the database: the number comes from the parameters, and status and flag get
// the starting values of a paid, unsent order. The loaded values and lines are emptied because the
// object may have shown another order before.
void TAddEditTradeOrderController::ShowAdd()
{
    SetBox(TTradeBox::Tid, ParamTid());
    SetBox(TTradeBox::Status, TTopApi::GetStatusCnByEn(QStringLiteral("WAIT_SELLER_SEND_GOODS")));
    SetBox(TTradeBox::Flag, Flags().front());
    FLastSellerMemo.clear();
    FLastSellerFlag = Flags().front();
    FLoadedOutSid.clear();
    FLoadedState.clear();
    FLoadedCity.clear();
    FLoadedDistrict.clear();
    FAgencyFeeEnabled = false;
    FInvoiceDecryptVisible = false;
    FLines.clear();
    FCurrentLine = -1;
}

void TAddEditTradeOrderController::ShowEnd()
{
    const TIniApi ini(IniFile());
    FShowGroupLines = ini.ReadBool(Section, ShowGroupLinesKey, false);
    FPriorNextByTid = ini.ReadBool(Section, PriorNextByTidKey, false);
    // The right is asked for at each showing and sets how the lines are presented. AddLine and
    // DeleteLine check it again themselves.
    FLinesReadOnly = !TGlobalApi::HasRight(TRight::tradeEdt);
    SetBox(TTradeBox::SmartAddr, QString());
    // Done after the receiver fields are filled, so that loading them leaves none marked as
    // modified by the user.
    FRecvModified.fill(false);
}

// The setting is stored at once, and the lines are read again because it decides which query
// LoadLines runs.
void TAddEditTradeOrderController::SetShowGroupLines(bool value)
{
    FShowGroupLines = value;
    TIniApi(IniFile()).WriteBool(Section, ShowGroupLinesKey, value);
    LoadLines();
}

// Nothing is reloaded here; Navigate reads the setting at its next step.
void TAddEditTradeOrderController::SetPriorNextByTid(bool value)
{
    FPriorNextByTid = value;
    TIniApi(IniFile()).WriteBool(Section, PriorNextByTidKey, value);
}

// --- the picker and the lists ----------------------------------------------------------------------------------

void TAddEditTradeOrderController::ShopDropDown()
{
    // An existing order keeps the shop it was loaded with, so its list is left alone.
    if (!IsAdd())
        return;
    const QString kindName = TOpenApi::GetShopKindCnByEn(OfflineKind);
    TShopApi shops(&Conn());
    // A new order needs an offline shop. With none present the user is led through adding one, and
    // each way out before success leaves FShopEntries as it was.
    if (shops.GetShopCountByShopKind(OfflineKind) == 0) {
        Inform(QStringLiteral("您好，手工增加外部订单到软件中，需要先增加一个线下店铺授权，请按接下来的提示来增加！"));
        QString nick;
        // A host without an input callback is treated like a cancelled input.
        if (!FHost.InputText || !FHost.InputText(QStringLiteral("线下使用店铺"), QStringLiteral("输入店铺旺旺: "), nick)) {
            Inform(QStringLiteral("您取消了操作，不进行这步操作，您将无法手工增加外部订单！"));
            return;
        }
        if (nick.trimmed().isEmpty()) {
            Inform(QStringLiteral("店铺旺旺不能为空，请重新操作！"));
            return;
        }
        if (FHost.AddOfflineShop)
            FHost.AddOfflineShop(nick.trimmed(), kindName);
        // The callback's result is not used; counting again is what shows whether the shop was
        // added.
        if (shops.GetShopCountByShopKind(OfflineKind) == 0) {
            Inform(QStringLiteral("增加失败，请重新操作！"));
            return;
        }
    }
    FShopEntries = EditorSplitList(shops.GetSellerNickListByShopKind(OfflineKind));
}

// The same list as in ShopDropDown, but without the prompts that offer to add a shop.
void TAddEditTradeOrderController::LoadOfflineShops()
{
    if (IsAdd())
        FShopEntries = EditorSplitList(TShopApi(&Conn()).GetSellerNickListByShopKind(OfflineKind));
}

// The index refers to FShopEntries as last loaded. An index outside it, or an order being edited,
// changes nothing.
void TAddEditTradeOrderController::ChooseShop(int index)
{
    if (!IsAdd() || index < 0 || index >= FShopEntries.size())
        return;
    SetBox(TTradeBox::Shop, FShopEntries[index]);
    // The picker lists the offline shops only.
    FShopKind = OfflineKind;
}

QStringList TAddEditTradeOrderController::CompanyNames() const
{
    return EditorSplitList(TLogisticsCompanyApi(&Conn()).GetCompanyNameListStr());
}

QStringList TAddEditTradeOrderController::StateNames() const
{
    return EditorSplitList(TAreaApi(&Conn()).GetStateListStr());
}

// The list depends on the province now in its box, so it has to be fetched again after
// StateChanged.
QStringList TAddEditTradeOrderController::CityNames() const
{
    return EditorSplitList(TAreaApi(&Conn()).GetCityListStrByState(Box(TTradeBox::State)));
}

QStringList TAddEditTradeOrderController::DistrictNames() const
{
    return EditorSplitList(TAreaApi(&Conn()).GetDistrictListStrByStateCity(Box(TTradeBox::State), Box(TTradeBox::City)));
}

// City and district belong to the old province, so both are emptied; otherwise an address could
// combine places from two provinces.
void TAddEditTradeOrderController::StateChanged(const QString &state)
{
    SetBox(TTradeBox::State, state);
    SetBox(TTradeBox::City, QString());
    SetBox(TTradeBox::District, QString());
}

// The province stays, and the district goes because it belonged to the previous city.
void TAddEditTradeOrderController::CityChanged(const QString &city)
{
    SetBox(TTradeBox::City, city);
    SetBox(TTradeBox::District, QString());
}

// --- lines ---------------------------------------------------------------------------------------------------

void TAddEditTradeOrderController::LoadLines()
{
    // The current line is remembered by its Oid, not its position, because rows may be added or
    // removed between two loads. It must be read before FLines is cleared.
    const QString key = FCurrentLine >= 0 && FCurrentLine < int(FLines.size()) ? FLines[size_t(FCurrentLine)].Oid : QString();
    FLines.clear();
    FCurrentLine = -1;
    // Without a stored order there is neither a number nor a group to query by, so the list stays
    // empty and the current line is -1.
    if (!HasStoredOrder())
        return;
    TAqApi q(Conn());
    // With the setting on, the lines of all orders sharing this group number are listed, otherwise
    // those of this order. Both queries sort by top_order_id, which keeps the order steady across
    // reloads.
    if (FShowGroupLines)
        q.SetSql(QStringLiteral("SELECT * FROM top_order WHERE top_xuhao = :xuhao ORDER BY top_order_id"))
            .Bind(":xuhao", Stored("top_xuhao").toLongLong());
    else
        q.SetSql(QStringLiteral("SELECT * FROM top_order WHERE top_tid = :tid ORDER BY top_order_id")).Bind(":tid", Stored("top_tid"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const TDataSet &r = q.Data();
        TTradeEditorLine line;
        for (int i = 0; i < r.FieldCount(); ++i) {
            const QString name = r.FieldNames()[i].toLower();
            // Columns holds each field of the row under its lower-case name, the price in currency
            // form. The named members below repeat the few that the code itself works with.
            line.Columns.emplace_back(name, name == QLatin1String("top_price") ? r.Field(i).AsCurrency().ToString()
                                                                               : r.Field(i).AsString());
        }
        auto f = [&r](const char *name) { return r.FieldByName(QString::fromLatin1(name)).AsString(); };
        line.Oid = f("top_oid");
        line.NumIid = f("top_num_iid");
        line.SkuId = f("top_sku_id");
        line.Title = f("top_title");
        line.SkuPropertiesName = f("top_sku_properties_name");
        line.OuterIid = f("top_outer_iid");
        line.OuterSid = f("top_outer_sid");
        line.Num = f("top_num");
        line.Price = r.FieldByName(QStringLiteral("top_price")).AsCurrency().ToString();
        FLines.push_back(std::move(line));
    }
    // The first line is the default, and a line with the remembered Oid overrides it. With lines
    // A, B, C and B current, a reload gives 1; once B is deleted nothing matches and it gives 0.
    // If an Oid occurs twice, the later line wins.
    FCurrentLine = FLines.empty() ? -1 : 0;
    for (int i = 0; i < int(FLines.size()); ++i)
        if (FLines[size_t(i)].Oid == key)
            FCurrentLine = i;
}

// Adds a line in three steps: checks, a silent save of the order if it has no row yet, then the
// line editor. A failed check or save ends the method before the editor opens.
void TAddEditTradeOrderController::AddLine()
{
    if (Box(TTradeBox::Shop).trimmed().isEmpty()) {
        Inform(QStringLiteral("卖出店铺不能为空，保存失败，请核查！"));
        return;
    }
    if (!TGlobalApi::HasRight(TRight::tradeEdt)) {
        Inform(QString::fromUtf8(NoRightMessage));
        return;
    }
    const QString tid = ParamTid();
    // The line number is the time of day: 14:05:09 gives "140509".
    const QString oid = QTime::currentTime().toString(QStringLiteral("HHmmss"));
    if (tid.isEmpty() || oid.isEmpty() || ParamXuHao().isEmpty()) {
        Inform(QStringLiteral("主订单号、子订单号、序号其中有空项,程序异常终止"));
        return;
    }
    TTradeApi trades(&Conn());
    // A line refers to its order by number, so the order must exist first. The save is skipped
    // when the order is already there, and its failure stops the add.
    if (!trades.CheckTidExist(tid) && !SaveByBtnType(TBtnType::SaveNotTipNotClose, false))
        return;
    // The group is read back from the saved order instead of being taken from the parameters, so
    // the line gets the number that is really stored.
    const QString group = trades.GetXuhaoByTid(tid);
    if (FHost.OpenLineEditor)
        FHost.OpenLineEditor(TJsonApi::GetOrderAddEdtJson(TJsonApi::Add, tid, QString(), QString(), group, oid));
    ReloadStored();
}

void TAddEditTradeOrderController::EditLine()
{
    if (FCurrentLine < 0 || FCurrentLine >= int(FLines.size()))
        return;
    // This reference points into FLines and becomes invalid when LoadLines clears the list, so it
    // must not be used after that call.
    const TTradeEditorLine &line = FLines[size_t(FCurrentLine)];
    const QString tid = Stored("top_tid");
    const QString group = Stored("top_xuhao");
    if (tid.isEmpty() || line.Oid.isEmpty() || group.isEmpty()) {
        Inform(QStringLiteral("主订单号、子订单号、序号其中有空项,程序终止操作"));
        return;
    }
    // The lines are reloaded as soon as the callback returns, so it has to block until the editor
    // is closed for the changes to appear.
    if (FHost.OpenLineEditor)
        FHost.OpenLineEditor(TJsonApi::GetOrderAddEdtJson(TJsonApi::Edit, tid, line.SkuId, line.NumIid, group, line.Oid));
    LoadLines();
    TOrderApi(&Conn()).MyRefreshTable(false);
}

void TAddEditTradeOrderController::DeleteLine()
{
    if (!TGlobalApi::HasRight(TRight::tradeEdt)) {
        Inform(QString::fromUtf8(NoRightMessage));
        return;
    }
    if (FCurrentLine < 0 || FCurrentLine >= int(FLines.size()))
        return;
    TOrderApi lines(&Conn());
    // The number of the line is read from FLines before LoadLines rebuilds the list. After the
    // reload the deleted line is no longer found, so the first remaining one becomes current.
    lines.DeleteByTidOid(Stored("top_tid"), FLines[size_t(FCurrentLine)].Oid);
    LoadLines();
    lines.MyRefreshTable(false);
    if (FHost.RefreshActiveTab)
        FHost.RefreshActiveTab(QString());
    Inform(QStringLiteral("删除成功"));
}

// --- previous and next -----------------------------------------------------------------------------------------

void TAddEditTradeOrderController::Prior()
{
    Navigate(-1);
}

void TAddEditTradeOrderController::Next()
{
    Navigate(1);
}

// Moves through the main window's order list by -1 or +1 and shows the order it reaches. The
// list's current row is set once a target is found, so a move that ends with the message leaves it
// where it was.
void TAddEditTradeOrderController::Navigate(int step)
{
    if (!FOrders)
        return;
    const int count = FOrders->rowCount();
    int row = FOrders->CurrentRow();
    // The lambda reads row by reference, so it judges the row reached so far and also guards the
    // steps inside the loop.
    const auto atEnd = [&] { return step < 0 ? row <= 0 : row >= count - 1; };
    const QString endText = step < 0 ? QStringLiteral("已到最上一单") : QStringLiteral("已到最后一单");
    // A negative row means the list has no current order, which is reported like reaching the end.
    if (row < 0 || atEnd()) {
        Inform(endText);
        return;
    }
    const auto groupOf = [this](int r) { return FOrders->Value(r, QStringLiteral("top_xuhao")).toString(); };
    // A group passes as one unless the setting moves by order.
    QString group = groupOf(row);
    row += step;
    // With groups 5, 5, 7, 7 and row 0, Next passes row 1 and stops at row 2. Prior from row 3
    // passes row 2 and stops at row 1, the last order of the group before. If the group runs to
    // the end of the list, the message appears instead.
    while (!FPriorNextByTid && groupOf(row) == group) {
        if (atEnd()) {
            Inform(endText);
            return;
        }
        group = groupOf(row);
        row += step;
    }
    FOrders->SetCurrentRow(row);
    // FormShow works from the parameter text, so this is rebuilt for the new row first, always as
    // an edit because the listed order exists.
    SetTradeAddEdtJson(TJsonApi::GetTradeAddEdtJson(TJsonApi::Edit, FOrders->Value(row, QStringLiteral("top_tid")).toString(),
                                                    groupOf(row)));
    FormShow();
}

// --- marks and chat ------------------------------------------------------------------------------------------------

void TAddEditTradeOrderController::MarkExceptionStatus()
{
    OpenMark(true);
}

void TAddEditTradeOrderController::MarkPrintStatus()
{
    OpenMark(false);
}

// Shared by both marks: audit chooses the right that is required and is handed on to the dialog.
void TAddEditTradeOrderController::OpenMark(bool audit)
{
    if (!TGlobalApi::HasRight(audit ? TRight::tradeConfirm : TRight::tradeEdt)) {
        Inform(QString::fromUtf8(NoRightMessage));
        return;
    }
    TTradeApi trades(&Conn());
    const QString tid = Box(TTradeBox::Tid).trimmed();
    // The group is looked up from the saved order, so an order that has no row yet cannot be
    // marked.
    if (tid.isEmpty() || !trades.CheckTidExist(tid)) {
        Inform(QStringLiteral("当前订单信息还没有保存,请先保存再操作"));
        return;
    }
    // The dialog is given no order number, just the audit switch, so the marking by group number
    // has to be finished before it opens.
    trades.MyUnXuanZhongAll();
    trades.MarkXuanByXuHao(trades.GetXuhaoByTid(tid), true);
    if (FHost.OpenMarkDialog)
        FHost.OpenMarkDialog(audit);
}

void TAddEditTradeOrderController::OpenBuyerChat()
{
    if (FShopKind != QLatin1String("Top")) {
        Inform(QStringLiteral("目前仅支持淘宝、天猫系订单."));
        return;
    }
    // Without a settings object the default key is used directly; with one, the default is passed
    // along as the fallback for the lookup.
    const QString appKey = FSettings ? FSettings->ValueByPath(ChatAppKeySetting, ChatAppKeyDefault) : ChatAppKeyDefault;
    // The buyer id is percent-encoded so that its characters cannot end or split the parameter:
    // "a+b=" becomes "a%2Bb%3D".
    const QString url =
        QStringLiteral("aliim:sendmsg?&touid=&siteid=cntaobao&status=2&portalId=&gid=&itemsId=&scene=chat&toRole=&source=light"
                       "&client=false&encryptUID=&bizDomain=taobao&openAppkey=")
        + appKey + QStringLiteral("&openUID=") + QString::fromLatin1(QUrl::toPercentEncoding(Stored("top_buyer_id")))
        + QStringLiteral("&sceneParam=&site=cntaobao&s=1&groupid=0&charset=utf-8");
    if (FHost.OpenUrl)
        FHost.OpenUrl(url);
}

// --- an outside change -----------------------------------------------------------------------------------------

void TAddEditTradeOrderController::OrdersChanged(const QString &data)
{
    // Compares three versions of the order: the snapshot in FStored, the row as it is now, and
    // what the boxes show. The user is asked about each field that was changed outside and differs
    // from its box.
    const QString tid = Box(TTradeBox::Tid).trimmed();
    // The number is searched for as plain text, so "123" also matches inside "41235"; the
    // comparison below then finds nothing changed. A stored order is required because FStored is
    // the baseline.
    if (!FVisible || FChangeNotify || tid.isEmpty() || !data.contains(tid) || !HasStoredOrder())
        return;
    // While a question is open another notice may arrive, and the flag keeps it from starting a
    // second merge. The small struct clears the flag on each way out, including the early return
    // below.
    FChangeNotify = true;
    struct TNotifyReset {
        bool &Flag;
        ~TNotifyReset() { Flag = false; }
    } reset{FChangeNotify};
    // The new row is read into a local query and not into FStored, since overwriting the snapshot
    // would lose the version to compare with.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
    if (q.Eof())
        return;
    const TDataSet &now = q.Data();
    // Gives a column the same text form as LoadStored does, so that equal values compare equal.
    const auto nowText = [&now](const char *column) {
        const QString name = QString::fromLatin1(column);
        static const QStringList money{QStringLiteral("top_post_fee"), QStringLiteral("top_payment"),
                                       QStringLiteral("top_express_agency_fee")};
        return money.contains(name) ? now.FieldByName(name).AsCurrency().ToString() : now.FieldByName(name).AsString();
    };
    // Same rule as in ShowEdit: a number outside the list counts as the first colour.
    const auto flagName = [](const QString &flag) {
        const int i = flag.toInt();
        return i >= 0 && i < Flags().size() ? Flags()[i] : Flags().front();
    };
    const auto noBreaks = [](QString text) { return text.remove(u'\r').remove(u'\n'); };
    struct TMergeField {
        const char *Caption;
        const char *Column;
        std::function<QString(const QString &)> Show;  // the stored value as the control shows it
        std::function<QString()> Current;
        std::function<void(const QString &)> Put;
    };
    // Makes the reader and the writer for an ordinary box. The reader trims, so blanks typed at
    // either end do not count as a difference from the stored value.
    const auto box = [this](TTradeBox b) {
        return std::make_pair([this, b] { return Box(b).trimmed(); }, [this, b](const QString &v) { SetBox(b, v); });
    };
    // The receiver fields have their own texts and go through RecvText and SetRecvText. For the
    // address the reader also folds the width of characters before comparing.
    const auto recv = [this](TRecvField f, bool halfWidth) {
        return std::make_pair([this, f, halfWidth] { return halfWidth ? FoldHalfWidth(RecvText(f).trimmed()) : RecvText(f).trimmed(); },
                              [this, f](const QString &v) { SetRecvText(f, v, false); });
    };
    const auto same = [](const QString &v) { return v; };
    std::vector<TMergeField> fields;
    // Without a display function the stored text is compared as it is.
    const auto add = [&fields, same](const char *caption, const char *column, auto pair,
                                     std::function<QString(const QString &)> show = {}) {
        fields.push_back({caption, column, show ? show : std::function<QString(const QString &)>(same), pair.first, pair.second});
    };
    // The fields are checked in this order, which is also the order of the questions. Each column
    // must be one that the query on top_trade returns.
    add("卖出店铺", "top_seller_nick", box(TTradeBox::Shop));
    add("买家旺旺", "top_buyer_nick", box(TTradeBox::BuyerNick));
    add("买家姓名", "top_plain_recv_name", recv(TRecvField::Name, false));
    add("邮政编码", "top_receiver_zip", box(TTradeBox::Zip));
    add("买家手机", "top_plain_recv_mobile", recv(TRecvField::Mobile, false));
    add("买家电话", "top_plain_recv_phone", recv(TRecvField::Phone, false));
    // Status and flag are compared as displayed texts, so codes that show the same text raise no
    // question.
    add("订单状态", "top_status", box(TTradeBox::Status), [](const QString &v) { return TTopApi::GetStatusCnByEn(v); });
    add("旗帜颜色", "top_seller_flag", box(TTradeBox::Flag), flagName);
    add("快递类型", "top_company_name", box(TTradeBox::Company));
    add("买家省份", "top_receiver_state", box(TTradeBox::State));
    add("买家城市", "top_receiver_city", box(TTradeBox::City));
    add("买家地区", "top_receiver_district", box(TTradeBox::District));
    add("详细地址", "top_plain_recv_addr", recv(TRecvField::Address, true));
    add("买家留言", "top_buyer_message",
        std::make_pair([this] { return FoldHalfWidth(Box(TTradeBox::BuyerMessage).trimmed()); },
                       [this](const QString &v) { SetBox(TTradeBox::BuyerMessage, v); }));
    add("卖家备注", "top_seller_memo",
        std::make_pair([this, noBreaks] { return FoldHalfWidth(noBreaks(Box(TTradeBox::SellerMemo)).trimmed()); },
                       [this](const QString &v) { SetBox(TTradeBox::SellerMemo, v); }));
    add("快递单号", "top_out_sid", box(TTradeBox::OutSid));
    add("快递邮费", "top_post_fee", box(TTradeBox::PostFee));
    add("实付金额", "top_payment", box(TTradeBox::Payment));
    add("代收货款", "top_express_agency_fee", box(TTradeBox::AgencyFee));
    add("发票信息", "top_invoice_info", box(TTradeBox::InvoiceInfo));
    add("自定义区", "top_custom_memo", box(TTradeBox::CustomMemo));
    for (const TMergeField &f : fields) {
        const QString fresh = f.Show(nowText(f.Column));
        const QString loaded = f.Show(Stored(f.Column));
        const QString current = f.Current();
        // With "A" loaded, a fresh "A" means no outside change, so a typed "B" stays. A fresh "C"
        // is skipped if the box already shows "C"; if it shows "A" or "B", the user is asked.
        if (fresh == loaded || fresh == current)
            continue;
        const QString text = QStringLiteral("【") + QString::fromUtf8(f.Caption) + QStringLiteral("】的值发生变动，请选择一项操作：")
                             + QStringLiteral("\r\n原始值：") + current + QStringLiteral("\r\n当前值：") + loaded
                             + QStringLiteral("\r\n新值:") + fresh + QStringLiteral("\r\n\r\n请问是否使用新值?");
        // The host's dialog can name its two buttons; without it a plain question is asked, where
        // yes means the new value.
        const bool useNew = FHost.AskChoice ? FHost.AskChoice(QStringLiteral("合并变动数据"), text, QStringLiteral("使用新值"),
                                                              QStringLiteral("保持不变"))
                                            : FPrompts.Ask(QStringLiteral("合并变动数据"), text);
        if (useNew)
            f.Put(fresh);
    }
}

bool TAddEditTradeOrderController::CanClose()
{
    // Closing is refused when the order has been saved during this showing but has no lines. A new
    // order opened and closed without saving has FSaveTimes at 0 and passes.
    if (FSaveTimes > 0 && FLines.empty() && (FChanges > 0 || HasStoredOrder())) {
        FPrompts.Error(QStringLiteral("商品明细为空"), QStringLiteral("当前没有订单明细商品，请至少添加一条商品后再关闭。"));
        return false;
    }
    // The address text to be parsed is a scratch input, so it is emptied once closing is allowed;
    // a refused close keeps it.
    SetBox(TTradeBox::SmartAddr, QString());
    return true;
}
