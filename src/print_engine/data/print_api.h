// print_api.h — the print data of one print run (TPrintApi): the selected shipment groups in print order,
// the sender, order and goods rows a template's datasets show, the print kind of a template code, the
// checks of a selection before it is printed, the state of the job being printed (courier, parcels,
// waybill numbers, extra attributes), the report user functions with their catalogue, and the marks a
// print leaves on the orders. Every value reaches SQL bound; group numbers as integers.
#pragma once

#include "data/query/aq_api.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/data/print_group.h"
#include "report/report_data_set.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class TReportEngine;
class TDbConnection;

enum class TKdHotTypeEnum : quint8 { EmsHot, YunDaHot, TTKDEXHot, YtoHot, SfHot, HtoHot, UnKnownHot };
// Direction of the print list: the print order and its reverse (the reverse number assignment).
enum class TCreateOutSidShunXuEnum : quint8 { PrintOutSidAsc, PrintOutSidDsc };

// Names of the print kinds as the marks store them ("CaiNiaoNewHot"); conversions ignore case, an empty
// name gives the default, a name that is no kind gives none.
QString PrintTypeName(TPrintTypeEnum type);
std::optional<TPrintTypeEnum> PrintTypeFromName(const QString &name, std::optional<TPrintTypeEnum> def = std::nullopt);
QString KdHotTypeName(TKdHotTypeEnum type);
std::optional<TKdHotTypeEnum> KdHotTypeFromName(const QString &name, std::optional<TKdHotTypeEnum> def = std::nullopt);

// A statement with its values.
struct TPrintStatement {
    QString Sql;
    TDbParams Params;
};

// The print list: the groups as the list's rows give them (with the order or payment sorts a group of
// several orders is listed once per order) and each group once, at its first place.
struct TPrintList {
    QList<qint64> Rows;
    QList<qint64> Groups() const;
};

// The settings of setup.ini the print data reads, read once per run.
struct TPrintSettings {
    QString XuhaoOrderByField;           // PrintTopLogisticsCompany/PrintXuhaoOrderByField
    QString LogisticsCompanyOrderByField;
    QString InvoiceOrderByField;         // PrintTopOrderInvoice/PrintTopOrderInvoiceOrderByField
    bool OrderListEnabled = false;
    QString OrderListFormat;
    bool OrderListNotWrap = false;
    QString OrderListDelimiter;
    bool OrderListFrontXuhao = false;
    bool TitleIfOuterIidEmpty = false;
    bool OuterIidIfOuterSidEmpty = false;
    bool BuyerMessageEnabled = false;
    bool SellerMemoEnabled = false;
    bool MemoWithTid = false;
    QString SfExpressTypeName, SfPayMethod, SfOriginCode, SfDestCode, SfCustid;

    static TPrintSettings Read();
};

class TPrintApi {
public:
    // Statements run on connection (nullptr: the data module's main connection).
    explicit TPrintApi(TDbConnection *connection = nullptr);
    ~TPrintApi();
    TPrintApi(const TPrintApi &) = delete;
    TPrintApi &operator=(const TPrintApi &) = delete;

    // The user whose selection is printed: the signed-in account unless set.
    QString UserId() const;
    void SetUserId(const QString &userId) { FUserId = userId; }
    // The settings as read at the first use (ReloadSettings reads them again).
    const TPrintSettings &Settings();
    void SetSettings(const TPrintSettings &settings) { FSettings = settings; }
    void ReloadSettings() { FSettings.reset(); }

    // --- the print job -------------------------------------------------------------------------------
    const QString &MyCompanyCode() const { return FMyCompanyCode; }
    void SetMyCompanyCode(const QString &code) { FMyCompanyCode = code; }
    int PackageIndex() const { return FPackageIndex; }
    void SetPackageIndex(int index) { FPackageIndex = index < 1 ? 1 : index; }
    int PackageCount() const { return FPackageCount; }
    void SetPackageCount(int count) { FPackageCount = count < 0 ? 1 : count; }
    const QStringList &LogisticsNo() const { return FLogisticsNo; }
    void DecodeLogisticsNo(const QString &numbers) { FLogisticsNo = numbers.split(u','); }
    TPrintTypeEnum PrintType() const { return FPrintType; }
    // A change to KuaiDiHot fills the extra attributes with a sample SF order reply to design against.
    void SetPrintType(TPrintTypeEnum type);
    // Created empty on first use.
    TJson &GetExtAttrs();
    bool HasExtAttrs() const { return bool(FExtAttrs); }

    // --- the selection in print order and a group's rows ------------------------------------------------
    TPrintList GetPrintSql(TCreateOutSidShunXuEnum direction);
    TPrintStatement MyShopSql(qint64 group) const;
    // Ordered by top_created or top_pay_time only when sortFields is exactly that name.
    TPrintStatement MyTradeSql(qint64 group, const QString &sortFields) const;
    TPrintStatement MyOrderSql(qint64 group) const;
    // The goods lines of MyOrderSql ordered by sortField (a goods sort of the settings; any other text
    // leaves the stored order and is logged).
    TReportRows MyOrderRows(qint64 group, const QString &sortField);
    TReportRows OpenRows(const TPrintStatement &statement);

    // --- template codes ----------------------------------------------------------------------------------
    TPrintTypeEnum GetPrintTypeByTemplateCode(const QString &templateCode);
    // None for a code whose kind name is no courier thermal kind.
    static std::optional<TKdHotTypeEnum> GetKdHotTypeByTemplateCode(const QString &templateCode);

    // --- checks of the selection ---------------------------------------------------------------------
    bool HasPlatformOrders(const QStringList &shopKinds);
    // True when the group's lines are partly unsent or closed and partly in another state.
    bool IsPartSent(qint64 group);
    // False when an order of the selection (of those kinds, when given) carries a courier the
    // marketplace assigned that the template's courier does not accept.
    bool CheckAssignedLogistics(const QString &templateCode, const QStringList &shopKinds);
    // Releases the user's selected orders of those kinds; the user's selected orders left go to remain.
    int DeselectPlateformOrders(const QStringList &shopKinds, int &remain);

    // --- the sort-field setting --------------------------------------------------------------------------
    static QString GetPrintOrderByFieldEnByCn(const QString &displayName);
    static QString GetPrintOrderByFieldCnByEn(const QString &columns);
    static QString GetCaiNiaoFieldEnByCn(const QString &displayName) { return GetPrintOrderByFieldEnByCn(displayName); }
    static QString GetCaiNiaoFieldCnByEn(const QString &columns) { return GetPrintOrderByFieldCnByEn(columns); }

    // --- report user functions ---------------------------------------------------------------------------
    // The catalogue: a JSON array of {"FuncName","Category","Description"}.
    static QString GetFunJson();
    // A template's call by name (without case) with its arguments; an unknown name gives an empty value.
    QVariant MyUserFunAddFrx(const QString &name, const QVariantList &arguments);
    // Registers every catalogue function with the engine and this object as their handler.
    void RegisterFunctions(TReportEngine &engine);

    // While a group is held, the functions of that group read its rows once (see TPrintGroup); a print
    // run holds each group while its pages are prepared.
    void BeginGroup(qint64 group);
    void EndGroup();
    // Statements the group data ran since the object was made (tests and the bench).
    int GroupStatements() const;

    // Text functions.
    static QString MyMoneyToCn(double amount);
    static QString MyStrRep(const QString &text, const QString &from, const QString &to);
    static QString MyLeftStr(const QString &text, int count);
    static QString MyRightStr(const QString &text, int count);
    static QString MyYinCang(const QString &text, const QString &symbol);
    QString Base62Encode(const QString &text) const;
    QString RegexReplace(const QString &text, const QString &pattern, const QString &replacement) const;
    QString DeleteLeft(const QString &text, const QString &prefix, bool ignoreCase, int count) const;
    QString DeleteRight(const QString &text, const QString &suffix, bool ignoreCase, int count) const;

    // Group totals.
    int MyNumSum(qint64 group);
    int MyOrderRecordCount(qint64 group);
    Currency MyPostFeeSum(qint64 group);
    Currency MyTradePlusOrderDiscountFeeSum(qint64 group);
    Currency MyAdjustFeeSum(qint64 group);
    Currency MyYouHuiSum(qint64 group);
    Currency MyPriceTimesNumSum(qint64 group);
    Currency MyTradeDiscountFeeSum(qint64 group);
    Currency MyOrderDiscountFeeSum(qint64 group);
    Currency MyTradePaymentSum(qint64 group);
    Currency MyDaiShouSum(qint64 group);
    Currency MyOrderPaymentSum(qint64 group);
    Currency MyTotalVolume(qint64 group);
    Currency MyItemWeightSum(qint64 group);
    Currency MyTradePaymentSumBySelectEdTid();
    Currency MyPostFeeSumBySelectEdTid();
    int MyNumSumBySelectEdTid();
    Currency MyTradeDiscountFeeSumBySelectEdTid();

    // Group texts.
    QString MyTidList(qint64 group);
    QString MyItemMealId(qint64 group);
    QString MySellerNick(qint64 group);
    QString MyLogisticsKind(qint64 group);
    QString MyTypeToCn(qint64 group);
    QString MySellerFlag(qint64 group);
    QString MySellerFlagByTid(const QString &tid);
    QString MyBuyerMessageByTid(const QString &tid);
    QString MySellerMemoByTid(const QString &tid);
    QString MyBuyerDiZhi(qint64 group);
    QString MyGiftItemName(qint64 group);
    QString MyInvoiceInfo(qint64 group, bool autoMerger = true);
    QString MyCustomMemo(qint64 group, bool autoMerger = true);
    QString MyOrderList(qint64 group, bool autoMerger = false);
    QString MyBuyerMessage(qint64 group, bool autoMerger = true);
    QString MySellerMemo(qint64 group, bool autoMerger = true);
    QString MyDaTouBi(qint64 group, bool useCustom = false);
    QString MyFullDaTouBi(qint64 group);
    QString MyZhanDian(const QString &targetId);

    // Items and SKUs by the codes (or title) of an order line.
    QString MyItemTitle(const QString &outerIid);
    QString MyLocationCode(const QString &outerIid, const QString &outerSid);
    QString MyBarCode(const QString &outerIid, const QString &outerSid);
    QString MyItemSupply(const QString &outerIid, const QString &outerSid);
    QString MyItemSupplyIsd(const QString &outerIid, const QString &outerSid);
    Currency MyAvgInPrice(const QString &outerIid, const QString &outerSid);
    Currency MyItemWeight(const QString &outerIid, const QString &outerSid);
    Currency MyItemVolume(const QString &outerIid, const QString &outerSid);
    int MyItemNum(const QString &outerIid, const QString &outerSid);
    QString MyItemSkuMemo(const QString &outerIid, const QString &outerSid);
    QString MyItemMemo(const QString &outerIid, const QString &title);
    QString MyItemOrSkuMemo(const QString &outerIid, const QString &outerSid);

    // Pictures: a file of the program's picture folders, or an empty text.
    QString MyItemImg(const QString &outerIid, const QString &title);
    QString MyItemSkuImg(const QString &outerIid, const QString &outerSid);
    QString MyItemOrSkuImg(const QString &outerIid, const QString &outerSid);
    QString PlatformItemSkuImage(const QString &outerIid, const QString &outerSid);
    // True for an existing file of the picture folders, named by its file name or its full path there;
    // any other path (another folder, "..") is False.
    bool MyFileExist(const QString &path);
    // Img/ItemImg/ and Img/ItemSkuImg/ of the data folder.
    static QString ItemPictureFolder();
    static QString SkuPictureFolder();

    // SF thermal and parcel functions.
    QString MySfTypeCn();
    QString MySfPayCn();
    QString MySfJiCode();
    QString MySfShouCode();
    QString MySfCusTid();
    QString GetPackageText() const;
    QString GetParentLogisticsNo() const;
    QString GetCurrentLogisticsNo() const;
    QString GetPrintExtAttr(const QString &path) const;
    int GetPackageIndex() const { return FPackageIndex; }
    int GetPackageCount() const { return FPackageCount; }

    // --- marks after printing ----------------------------------------------------------------------------
    // A number assigned to the group (or given back: kind NoneHot and empty texts).
    void MarkAfterHotOutSidByXuHao(qint64 group, const QString &companyCode, const QString &companyName,
                                   const QString &outSid, const QString &templateCode, const QString &templateName,
                                   const QString &senderName, const QString &senderPhone, const QString &senderMobile,
                                   const QString &senderState, const QString &senderCity,
                                   const QString &senderDistrict, const QString &senderAddress,
                                   TPrintTypeEnum printType, const QString &printNode, const QString &printShop,
                                   const QString &printServices);
    // The numbers of a print batch, each group with its own number and sender, in one statement: every
    // statement that rewrites an order's search text costs the index a write of its own.
    struct TGroupWaybillMark {
        qint64 Group = 0;
        QString OutSid;
        QString SenderName, SenderPhone, SenderMobile, SenderState, SenderCity, SenderDistrict, SenderAddress;
        // A day number drawn for the group and not written yet (TTradeApi::DrawDayNoByXuhaoList), written
        // with the waybill number: 0 for none.
        qint64 DayNo = 0;
        QString DayDate;
        // The group's own value-added services; empty: the batch's.
        QString PrintServices;

        static TGroupWaybillMark Of(qint64 group, const QString &outSid, const QString &senderName, const QString &senderPhone,
                                    const QString &senderMobile, const QString &senderState, const QString &senderCity,
                                    const QString &senderDistrict, const QString &senderAddress)
        {
            TGroupWaybillMark mark;
            mark.Group = group;
            mark.OutSid = outSid;
            mark.SenderName = senderName;
            mark.SenderPhone = senderPhone;
            mark.SenderMobile = senderMobile;
            mark.SenderState = senderState;
            mark.SenderCity = senderCity;
            mark.SenderDistrict = senderDistrict;
            mark.SenderAddress = senderAddress;
            return mark;
        }
    };
    // printPlatform: the issuing marketplace when it is not the print kind's (empty: the kind's).
    void MarkAfterHotOutSidByXuHao(const QList<TGroupWaybillMark> &groups, const QString &companyCode,
                                   const QString &companyName, const QString &templateCode,
                                   const QString &templateName, TPrintTypeEnum printType, const QString &printNode,
                                   const QString &printShop, const QString &printServices,
                                   const QString &printPlatform = QString());
    // Paper waybills of every group holding an order of the user's selection.
    void MarkAfterPuTongPrint(const TDateTime &printTime, int printStatus, const QString &companyCode,
                              const QString &companyName, const QString &templateCode, const QString &templateName,
                              TPrintTypeEnum printType);
    void MarkAfterKdAndJopHotPrint(qint64 group, const TDateTime &printTime, int printStatus);
    void MarkAfterKdAndJopHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus);
    void MarkAfterCaiNiaoHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus);
    void MarkAfterJingDongHotPrint(const QList<qint64> &groups, const TDateTime &printTime, int printStatus);
    void MarkAfterInvoicePrint(const TDateTime &printTime, int printStatus);

    // The display name of a print kind in the log ("菜鸟热敏") and the platform the marks store ("Top").
    static QString PrintTypeDisplayName(TPrintTypeEnum type);
    static QString PrintTypePlatform(TPrintTypeEnum type);

    // The connection the statements run on.
    TDbConnection &Connection() const { return Conn(); }

private:
    TDbConnection &Conn() const;
    TPrintGroup &Group(qint64 group);
    // The catalogue rows of a line outside a held group are read fresh for each call.
    TPrintGroup &Catalogue();
    QString PicturePath(const QString &folder, const QString &name) const;
    QString NumberedList(const QStringList &texts) const;
    // The group's first order with the routing text its waybill or its courier gives (empty when none);
    // nullptr for a group without orders.
    const TPrintTradeRow *RoutingOrder(qint64 group, QString &routing);
    // Runs update, then the selected orders' rows, and reports them to the audits as printed.
    using TMarkedRow = std::function<void(const QString &tid, const QString &shopKind, const QString &sellerNick)>;
    void MarkAndReport(const QString &markName, const TPrintStatement &update, const TPrintStatement &select,
                       const TMarkedRow &eachRow = {});
    void MarkGroupsPrinted(const QString &markName, const QList<qint64> &groups, const TDateTime &printTime,
                           int printStatus);

    TDbConnection *FConnection;
    QString FUserId;
    std::optional<TPrintSettings> FSettings;
    QString FMyCompanyCode;
    int FPackageIndex = 1;
    int FPackageCount = 1;
    QStringList FLogisticsNo;
    std::unique_ptr<TJson> FExtAttrs;
    TPrintTypeEnum FPrintType = TPrintTypeEnum::PuTongDan;
    std::unique_ptr<TPrintGroup> FHeld;
    std::unique_ptr<TPrintGroup> FScratch;
    int FGroupStatements = 0;
};
