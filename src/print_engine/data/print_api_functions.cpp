// The report user functions: their catalogue, the one handler of a template's calls, and the text
// functions that read no data.
#include "print_engine/data/print_api.h"

#include "platform/helpers/base_converter.h"
#include "report/report_engine.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace {

// One row of the function table. The members point at string literals, so a row owns nothing, and
// GetFunJson reads them as UTF-8.
struct TCatalogueEntry {
    const char *Declaration;
    const char *Category;
    const char *Description;
};

// The category names are shared constants, so that functions of one category carry exactly the
// same text when they are registered.
const char *const S = "Velmora-(字符串函数)";
const char *const O = "Velmora-(订单函数)";
const char *const K = "Velmora-(快递函数)";
const char *const P = "Velmora-(图片函数)";
const char *const F = "Velmora-(文件函数)";
const char *const J = "Velmora-(进销存函数)";
const char *const N = "Velmora-(拿货单函数)";
const char *const SF = "顺丰热敏函数库";
const char *const M = "子母单函数库";

// The declarations are Pascal headings for the report engine. A function needs a row here and an
// entry in Handlers() under the same name: the row makes it known to the engine, the entry does
// the work. Parameter order and defaults must agree between the two, since handlers read arguments
// by position.
const TCatalogueEntry FunctionCatalogue[] = {
    {"function MyMoneyToCn(const MyNum: Real): string;", S, "人民币大写函数"},
    {"function MyStrRep(const top_str,top_src,top_dest: string): string;", S, "字符串替换函数"},
    {"function MyLeftStr(const top_str: string; const top_jiwei: Integer): string;", S, "字符串截取函数(从左开始截取几位)"},
    {"function MyRightStr(const top_str: string; const top_jiwei: Integer): string;", S, "字符串截取函数(从右开始截取几位)"},
    {"function MyYinCang(const top_str,top_fuhao: string): string;", S, "字符串隐藏函数(如用*号隐藏买家旺旺等信息)"},
    {"function Base62Encode(const s: string): string;", S, "使用Base62编码内容"},
    {"function RegexReplace(const AText, ARegex, AReplacement: String): String;", S, "使用正则表达式查找并替换内容"},
    {"function DeleteRight(const AText, AEnds: String; AIgnoreCase: Boolean;ACount: Integer): String;", S, "从字符串右侧删除指定的字符串"},
    {"function DeleteLeft(const AText, AStarts: String; AIgnoreCase: Boolean;ACount: Integer): String;", S, "从字符串左侧删除指定的字符串"},
    {"function MySellerFlag(const top_xuhao: string): string;", O, "旗帜颜色列表"},
    {"function MySellerFlagByTid(const top_tid: string): string;", O, "旗帜颜色(根据订单号,主要是单个订单对应的旗帜颜色)"},
    {"function MyBuyerMessage(const top_xuhao: string; const AutoMerger: Boolean = True): string;", O, "买家留言列表"},
    {"function MyBuyerMessageByTid(const top_tid: string): string;", O, "买家留言(根据订单号主要是单个订单对应的买家留言)"},
    {"function MySellerMemo(const top_xuhao: string; const AutoMerger: Boolean = True): string;", O, "卖家备注列表"},
    {"function MySellerMemoByTid(const top_tid: string): string;", O, "卖家备注(根据订单号,主要是单个订单对应的卖家备注)"},
    {"function MyNumSum(const top_xuhao: string): Integer;", O, "总数量"},
    {"function MyOrderList(const top_xuhao: string; const AutoMerger: Boolean = False): string;", O, "订单明细"},
    {"function MyPostFeeSum(const top_xuhao: string): Currency;", O, "总邮费"},
    {"function MyTradePlusOrderDiscountFeeSum(const top_xuhao: string): Currency;", O, "金额(总系统优惠 + 总订单优惠)"},
    {"function MyAdjustFeeSum(const top_xuhao: string): Currency;", O, "总手工调整金额"},
    {"function MyYouHuiSum(const top_xuhao: string): Currency;", O, "总优惠金额(总系统优惠 + 总订单优惠 - 总手工调整)常用"},
    {"function MyPriceTimesNumSum(const top_xuhao: string): Currency;", O, "金额(单价 * 数量)"},
    {"function MyTradeDiscountFeeSum(const top_xuhao: string): Currency;", O, "总系统优惠金额"},
    {"function MyOrderDiscountFeeSum(const top_xuhao: string): Currency;", O, "总订单优惠金额"},
    {"function MyTradePaymentSum(const top_xuhao: string): Currency;", O, "总实付金额(包含邮费)"},
    {"function MyDaiShouSum(const top_xuhao: string): Currency;", O, "货到付款-代收款"},
    {"function MyOrderPaymentSum(const top_xuhao: string): Currency;", O, "总实付金额(不含邮费)"},
    {"function MyDaTouBi(const top_xuhao: string; const top_use_custom: Boolean = False): string;", K, "大头笔简化版"},
    {"function MyFullDaTouBi(const top_xuhao: string): string;", K, "大头笔完整版"},
    {"function MyLogisticsKind(const top_xuhao: string): string;", K, "快递件类型(如果是省内件显示\"省内件\"，否则显示为空)"},
    {"function MyZhanDian(const top_target_id: string): string;", K, "快递自定义中转站"},
    {"function MyOrderRecordCount(const top_xuhao: string): Integer;", O, "订单明细条数"},
    {"function MyItemMealId(const top_xuhao: string): string;", O, "套餐ID列表"},
    {"function MyGiftItemName(const top_xuhao: string): string;", O, "满就送列表"},
    {"function MyItemImg(const top_outer_iid,top_title: string): string;", P, "商品主图--(根据商家编码、商品标题,获取商品主图)"},
    {"function MyItemSkuImg(const top_outer_iid,top_outer_sid: string): string;", P, "商品属性图--(根据商家编码、二级商家编码,获取属性图)"},
    {"function PlatformItemSkuImage(const top_outer_iid,top_outer_sid: string): string;", P, "商品平台属性图--(根据商家编码、二级商家编码,获取主图)"},
    {"function MyItemOrSkuImg(const top_outer_iid,top_outer_sid: string): string;", P, "自动商品图片--(优先打印子图,子图不存在打印主图)"},
    {"function MyFileExist(const MyFilePath: string): Boolean;", F, "判断文件是否存在"},
    {"function MyLocationCode(const top_outer_iid,top_outer_sid: string): string;", J, "商品货位号(根据一级和二级商家编码)"},
    {"function MyItemTitle(const top_outer_iid: string): string;", J, "商品标题--(根据商家编码获取商品标题)"},
    {"function MyBarCode(const top_outer_iid,top_outer_sid: string): string;", J, "商品条形码(根据一级和二级商家编码)"},
    {"function MyItemSupply(const top_outer_iid,top_outer_sid: string): string;", J, "商品供应商(根据一级和二级商家编码)"},
    {"function MyItemSupplyIsd(const top_outer_iid,top_outer_sid: string): string;", J, "商品供应商货号(根据一级和二级商家编码)"},
    {"function MyAvgInPrice(const top_outer_iid,top_outer_sid: string): Currency;", J, "商品平均进价(根据一级和二级商家编码)"},
    {"function MyItemWeightSum(const top_xuhao: string): Currency;", J, "商品总重量"},
    {"function MyTotalVolume(const top_xuhao: string): Currency;", J, "商品总体积"},
    {"function MyItemWeight(const top_outer_iid,top_outer_sid: string): Currency;", J, "商品重量(根据一级和二级商家编码)"},
    {"function MyItemVolume(const top_outer_iid, top_outer_sid: string): Currency;", J, "商品体积(根据一级和二级商家编码)"},
    {"function MyItemMemo(const top_outer_iid,top_title: string): string;", J, "商品主备注(根据商家编码和商品标题)"},
    {"function MyItemSkuMemo(const top_outer_iid,top_outer_sid: string): string;", J, "商品子备注(根据一级和二级商家编码)"},
    {"function MyItemOrSkuMemo(const top_outer_iid,top_outer_sid: string): string;", J,
     "智能商品备注(根据一级和二级商家编码,有子备注的时候打印子备注,没有子备注打印主备注)"},
    {"function MyItemNum(const top_outer_iid,top_outer_sid: string): Integer;", J, "库存数量(根据一级和二级商家编码)"},
    {"function MySellerNick(const top_xuhao: string): string;", O, "店铺旺旺(如果是分销订单显示分销商旺旺)"},
    {"function MyTypeToCn(const top_xuhao: string): string;", O,
     "交易类型(一口价,货到付款,分销,step=万人团,auction=拍卖.注意一口价订单直接打印空,只打印特殊类型)"},
    {"function MyInvoiceInfo(const top_xuhao: string; const AutoMerger: Boolean = True): string;", O, "发票信息"},
    {"function MyCustomMemo(const top_xuhao: string; const AutoMerger: Boolean = True): string;", O, "自定义区"},
    {"function MyBuyerDiZhi(const top_xuhao: string): string;", O, "买家省市区详细地址(自动去除重复字符)"},
    {"function MyTidList(const top_xuhao: string): string;", O, "订单号列表"},
    {"function MyTradePaymentSumBySelectEdTid(): Currency;", N, "总实付金额(所有选中的订单)"},
    {"function MyPostFeeSumBySelectEdTid(): Currency;", N, "总邮费(所有选中的订单)"},
    {"function MyNumSumBySelectEdTid(): Integer;", N, "总数量(所有选中的订单)"},
    {"function MyTradeDiscountFeeSumBySelectEdTid(): Currency;", N, "总系统优惠金额(所有选中的订单)"},
    {"function MySfTypeCn(): string;", SF, "业务类型(标准快递,电商特惠等)"},
    {"function MySfPayCn(): string;", SF, "付款方式(寄方付,收方付等)"},
    {"function MySfJiCode(): string;", SF, "寄件方区号"},
    {"function MySfShouCode(): string;", SF, "收件方区号"},
    {"function MySfCusTid(): string;", SF, "客户月结卡号"},
    {"function GetPackageText():String;", SF, "获取当前打印的包裹序列号"},
    {"function GetPrintExtAttr(APath:String):String;", SF, "获取当前打印的扩展属性"},
    {"function GetParentLogisticsNo():String;", M, "获取当前打印的母单号"},
    {"function GetCurrentLogisticsNo():String;", M, "获取当前打印的物流单号"},
    {"function GetPackageIndex():Integer;", M, "获取当前打印的包裹序号"},
    {"function GetPackageCount():Integer;", M, "获取当前打印的包裹总数"},
};

// Arguments as the declarations give their kinds; missing ones as empty, 0 or False.
QString Str(const QVariantList &a, int i)
{
    // An index beyond the list is checked first, so a call with too few arguments yields an empty
    // text instead of reading outside the list.
    return i < a.size() && !a[i].isNull() ? a[i].toString() : QString();
}
int Int(const QVariantList &a, int i)
{
    // toInt returns 0 for a value that is no number, so such an argument acts like a missing one.
    return i < a.size() ? a[i].toInt() : 0;
}
bool Bool(const QVariantList &a, int i, bool def)
{
    // The default applies only to an argument that was not given or is invalid. An explicit False
    // stays False even where the default is True.
    return i < a.size() && a[i].isValid() ? ReportValueBool(a[i]) : def;
}
// A group number as a template passes it; a text that is no integer names no group.
qint64 GroupArg(const QVariantList &a, int i)
{
    // The flag is needed because toLongLong also returns 0 on failure. " 12 " gives group 12,
    // while "12a" and an empty text give NoGroup.
    bool ok = false;
    const qint64 group = Str(a, i).trimmed().toLongLong(&ok);
    return ok ? group : TPrintGroup::NoGroup;
}
QVariant Money(const Currency &value)
{
    // The sums are made in Currency and turned into a double only here, at the border to the
    // report engine.
    return value.ToDouble();
}

using THandler = QVariant (*)(TPrintApi &, const QVariantList &);

// Maps lower-case function names to handlers. Lambdas without captures convert to the plain
// function pointer type, so each one gets the print object as a parameter instead of capturing it.
const QHash<QString, THandler> &Handlers()
{
    // Built once, on the first call, and shared by all print objects afterwards. Handlers must
    // therefore keep no state of a particular job.
    static const QHash<QString, THandler> handlers = [] {
        QHash<QString, THandler> h;
        // Names are stored in lower case, because Pascal names ignore case and MyUserFunAddFrx
        // lowers the name before looking it up. Inserting a name twice would replace the earlier
        // handler.
        auto add = [&h](const char *name, THandler handler) { h.insert(QString::fromLatin1(name).toLower(), handler); };
        // A missing amount becomes an invalid variant, which reads as 0.0.
        add("MyMoneyToCn", [](TPrintApi &, const QVariantList &a) -> QVariant { return TPrintApi::MyMoneyToCn(a.value(0).toDouble()); });
        add("MyStrRep", [](TPrintApi &, const QVariantList &a) -> QVariant { return TPrintApi::MyStrRep(Str(a, 0), Str(a, 1), Str(a, 2)); });
        add("MyLeftStr", [](TPrintApi &, const QVariantList &a) -> QVariant { return TPrintApi::MyLeftStr(Str(a, 0), Int(a, 1)); });
        add("MyRightStr", [](TPrintApi &, const QVariantList &a) -> QVariant { return TPrintApi::MyRightStr(Str(a, 0), Int(a, 1)); });
        add("MyYinCang", [](TPrintApi &, const QVariantList &a) -> QVariant { return TPrintApi::MyYinCang(Str(a, 0), Str(a, 1)); });
        // From here the text functions are const members, so they go through the print object,
        // although they read none of its fields.
        add("Base62Encode", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.Base62Encode(Str(a, 0)); });
        add("RegexReplace", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.RegexReplace(Str(a, 0), Str(a, 1), Str(a, 2)); });
        // Argument 3 is the declared count; it is handed on to keep the signature, but DeleteRight
        // does not use it.
        add("DeleteRight", [](TPrintApi &p, const QVariantList &a) -> QVariant {
            return p.DeleteRight(Str(a, 0), Str(a, 1), Bool(a, 2, false), Int(a, 3));
        });
        add("DeleteLeft", [](TPrintApi &p, const QVariantList &a) -> QVariant {
            return p.DeleteLeft(Str(a, 0), Str(a, 1), Bool(a, 2, false), Int(a, 3));
        });
        // Functions over a group take its number as text, and GroupArg turns that into the integer
        // the members expect.
        add("MySellerFlag", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MySellerFlag(GroupArg(a, 0)); });
        add("MySellerFlagByTid", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MySellerFlagByTid(Str(a, 0)); });
        // The True here repeats the default in the declaration; a template that omits the second
        // argument gets merged messages.
        add("MyBuyerMessage", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyBuyerMessage(GroupArg(a, 0), Bool(a, 1, true)); });
        add("MyBuyerMessageByTid", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyBuyerMessageByTid(Str(a, 0)); });
        add("MySellerMemo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MySellerMemo(GroupArg(a, 0), Bool(a, 1, true)); });
        add("MySellerMemoByTid", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MySellerMemoByTid(Str(a, 0)); });
        add("MyNumSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyNumSum(GroupArg(a, 0)); });
        // Here the declared default is False, so without a second argument the order lines are not
        // merged.
        add("MyOrderList", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyOrderList(GroupArg(a, 0), Bool(a, 1, false)); });
        // Each function declared as Currency is wrapped in Money; the Integer and string results
        // convert to a variant directly.
        add("MyPostFeeSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyPostFeeSum(GroupArg(a, 0))); });
        add("MyTradePlusOrderDiscountFeeSum", [](TPrintApi &p, const QVariantList &a) -> QVariant {
            return Money(p.MyTradePlusOrderDiscountFeeSum(GroupArg(a, 0)));
        });
        add("MyAdjustFeeSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyAdjustFeeSum(GroupArg(a, 0))); });
        add("MyYouHuiSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyYouHuiSum(GroupArg(a, 0))); });
        add("MyPriceTimesNumSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyPriceTimesNumSum(GroupArg(a, 0))); });
        add("MyTradeDiscountFeeSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyTradeDiscountFeeSum(GroupArg(a, 0))); });
        add("MyOrderDiscountFeeSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyOrderDiscountFeeSum(GroupArg(a, 0))); });
        add("MyTradePaymentSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyTradePaymentSum(GroupArg(a, 0))); });
        add("MyDaiShouSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyDaiShouSum(GroupArg(a, 0))); });
        add("MyOrderPaymentSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyOrderPaymentSum(GroupArg(a, 0))); });
        // The second argument is the custom switch of the declaration, which is False unless the
        // template gives it.
        add("MyDaTouBi", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyDaTouBi(GroupArg(a, 0), Bool(a, 1, false)); });
        add("MyFullDaTouBi", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyFullDaTouBi(GroupArg(a, 0)); });
        add("MyLogisticsKind", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyLogisticsKind(GroupArg(a, 0)); });
        // The argument is passed on as text rather than as a group number.
        add("MyZhanDian", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyZhanDian(Str(a, 0)); });
        add("MyOrderRecordCount", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyOrderRecordCount(GroupArg(a, 0)); });
        add("MyItemMealId", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemMealId(GroupArg(a, 0)); });
        add("MyGiftItemName", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyGiftItemName(GroupArg(a, 0)); });
        // The second argument of this function is the item title, whereas the SKU picture
        // functions below take the SKU code in that place.
        add("MyItemImg", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemImg(Str(a, 0), Str(a, 1)); });
        add("MyItemSkuImg", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemSkuImg(Str(a, 0), Str(a, 1)); });
        add("PlatformItemSkuImage", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.PlatformItemSkuImage(Str(a, 0), Str(a, 1)); });
        add("MyItemOrSkuImg", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemOrSkuImg(Str(a, 0), Str(a, 1)); });
        add("MyFileExist", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyFileExist(Str(a, 0)); });
        add("MyLocationCode", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyLocationCode(Str(a, 0), Str(a, 1)); });
        add("MyItemTitle", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemTitle(Str(a, 0)); });
        add("MyBarCode", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyBarCode(Str(a, 0), Str(a, 1)); });
        add("MyItemSupply", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemSupply(Str(a, 0), Str(a, 1)); });
        add("MyItemSupplyIsd", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemSupplyIsd(Str(a, 0), Str(a, 1)); });
        // The item code comes first and the SKU code second, as in the other catalogue functions
        // that take both.
        add("MyAvgInPrice", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyAvgInPrice(Str(a, 0), Str(a, 1))); });
        add("MyItemWeightSum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyItemWeightSum(GroupArg(a, 0))); });
        add("MyTotalVolume", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyTotalVolume(GroupArg(a, 0))); });
        add("MyItemWeight", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyItemWeight(Str(a, 0), Str(a, 1))); });
        add("MyItemVolume", [](TPrintApi &p, const QVariantList &a) -> QVariant { return Money(p.MyItemVolume(Str(a, 0), Str(a, 1))); });
        add("MyItemMemo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemMemo(Str(a, 0), Str(a, 1)); });
        add("MyItemSkuMemo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemSkuMemo(Str(a, 0), Str(a, 1)); });
        add("MyItemOrSkuMemo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemOrSkuMemo(Str(a, 0), Str(a, 1)); });
        add("MyItemNum", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyItemNum(Str(a, 0), Str(a, 1)); });
        add("MySellerNick", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MySellerNick(GroupArg(a, 0)); });
        add("MyTypeToCn", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyTypeToCn(GroupArg(a, 0)); });
        add("MyInvoiceInfo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyInvoiceInfo(GroupArg(a, 0), Bool(a, 1, true)); });
        add("MyCustomMemo", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyCustomMemo(GroupArg(a, 0), Bool(a, 1, true)); });
        add("MyBuyerDiZhi", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyBuyerDiZhi(GroupArg(a, 0)); });
        add("MyTidList", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.MyTidList(GroupArg(a, 0)); });
        // The selection totals take no arguments, because the selected orders are found through
        // the user's id.
        add("MyTradePaymentSumBySelectEdTid", [](TPrintApi &p, const QVariantList &) -> QVariant { return Money(p.MyTradePaymentSumBySelectEdTid()); });
        add("MyPostFeeSumBySelectEdTid", [](TPrintApi &p, const QVariantList &) -> QVariant { return Money(p.MyPostFeeSumBySelectEdTid()); });
        add("MyNumSumBySelectEdTid", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MyNumSumBySelectEdTid(); });
        add("MyTradeDiscountFeeSumBySelectEdTid", [](TPrintApi &p, const QVariantList &) -> QVariant {
            return Money(p.MyTradeDiscountFeeSumBySelectEdTid());
        });
        // These read the settings or the state of the job being printed, so the same call can give
        // another result for the next parcel.
        add("MySfTypeCn", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MySfTypeCn(); });
        add("MySfPayCn", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MySfPayCn(); });
        add("MySfJiCode", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MySfJiCode(); });
        add("MySfShouCode", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MySfShouCode(); });
        add("MySfCusTid", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.MySfCusTid(); });
        add("GetPackageText", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.GetPackageText(); });
        add("GetPrintExtAttr", [](TPrintApi &p, const QVariantList &a) -> QVariant { return p.GetPrintExtAttr(Str(a, 0)); });
        add("GetParentLogisticsNo", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.GetParentLogisticsNo(); });
        add("GetCurrentLogisticsNo", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.GetCurrentLogisticsNo(); });
        add("GetPackageIndex", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.GetPackageIndex(); });
        add("GetPackageCount", [](TPrintApi &p, const QVariantList &) -> QVariant { return p.GetPackageCount(); });
        return h;
    }();
    return handlers;
}

// ASCII letters compared without case, everything else exactly.
bool SameAsciiCase(QStringView a, QStringView b, bool ignoreCase)
{
    // Texts of different length can never match, and checking this first keeps the loop inside
    // both.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (ignoreCase) {
            // Only code units below 128 are lowered. "É" and "é" therefore stay different even
            // with ignoreCase, while "A" equals "a".
            if (x.unicode() < 128)
                x = QChar(QLatin1Char(char(std::tolower(x.unicode()))));
            if (y.unicode() < 128)
                y = QChar(QLatin1Char(char(std::tolower(y.unicode()))));
        }
        if (x != y)
            return false;
    }
    return true;
}

bool IsHexDigit(QChar c)
{
    // isDigit also accepts digits outside ASCII. Such a run passes here, and if it cannot be
    // converted, Base62Encode copies it unchanged.
    return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Returns the catalogue as the text of a JSON array with one object per function, in table order.
QString TPrintApi::GetFunJson()
{
    QStringList entries;
    for (const TCatalogueEntry &entry : FunctionCatalogue) {
        TJson item = TJson::Object();
        // The source texts are UTF-8 and contain Chinese, so fromUtf8 is required; a Latin-1
        // conversion would garble them.
        item.Add(QStringLiteral("FuncName"), TJson(QString::fromUtf8(entry.Declaration)));
        item.Add(QStringLiteral("Category"), TJson(QString::fromUtf8(entry.Category)));
        item.Add(QStringLiteral("Description"), TJson(QString::fromUtf8(entry.Description)));
        entries << item.ToString();
    }
    // Each entry is already finished JSON, so joining with commas inside brackets is enough to
    // make the array.
    return u'[' + entries.join(u',') + u']';
}

// The entry point for each function call of a template. Arguments are passed on unchecked, because
// the handlers fill in missing ones themselves.
QVariant TPrintApi::MyUserFunAddFrx(const QString &name, const QVariantList &arguments)
{
    const auto handler = Handlers().constFind(name.toLower());
    // A name without a handler gives an invalid variant, not an error. Both calls of Handlers()
    // return the same table, so the iterators can be compared.
    if (handler == Handlers().cend())
        return QVariant();
    return (*handler)(*this, arguments);
}

void TPrintApi::RegisterFunctions(TReportEngine &engine)
{
    // Registration goes through the same JSON that GetFunJson hands out, so the engine and other
    // readers of that text get one and the same list.
    const TJson catalogue = TJson::Parse(GetFunJson());
    for (int i = 0; i < catalogue.Count(); ++i)
        engine.RegisterFunction(catalogue[i].ValueByName(QStringLiteral("FuncName")),
                                catalogue[i].ValueByName(QStringLiteral("Category")),
                                catalogue[i].ValueByName(QStringLiteral("Description")));
    // One handler serves all functions and receives the name of the called one. It captures this,
    // so the print object must live as long as the engine may call the handler.
    engine.SetFunctionHandler([this](const QString &name, const QVariantList &arguments) {
        return MyUserFunAddFrx(name, arguments);
    });
}

// Writes an amount in Chinese capital numerals: it puts a digit and a unit for each place, then
// shortens the zeros by text replacement. 1234.50 gives "壹仟贰佰叁拾肆元伍角整".
QString TPrintApi::MyMoneyToCn(double amount)
{
    static const QString digits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    // Read from the right end: index 25 is 分, 24 is 角 and 23 is 元. The highest unit used is 万 at
    // index 11; the characters before it only fill the positions.
    static const QString units = QStringLiteral("零壹贰叁肆伍陆柒捌玖-万仟佰拾亿仟佰拾万仟佰拾元角分");
    // The amount is rounded to whole fen without its sign, so 0.126 becomes 13. The sign is put
    // back at the end.
    const double fen = std::round(std::fabs(amount) * 100);
    // Fifteen digits of fen are the most the unit text holds.
    if (!std::isfinite(fen) || fen >= 1e15)
        return QString();
    // The value is a whole number below 1e15, which a double holds exactly, and going through
    // qint64 prints it without an exponent.
    const QString number = QString::number(qint64(fen));
    const qsizetype n = number.size();
    QString text;
    for (qsizetype k = 1; k <= n; ++k) {
        text += digits[number[k - 1].digitValue()];
        // The last digit (k = n) gets index 25. For 123450 fen the first of six digits gets 25 - 5
        // = 20, which is 仟. Fifteen digits reach index 11, the lowest allowed.
        text += units[25 - (n - k)];
    }
    // The order matters, because each rule works on the output of those before it. For 1000.00 the
    // zeros first lose 佰 and 拾, then shrink to one and vanish before 元. The tail "零角零分" becomes
    // "零零分", then "零整", then "整", which leaves "壹仟元整".
    const std::pair<const char16_t *, const char16_t *> rules[] = {
        {u"零仟", u"零"}, {u"零佰", u"零"}, {u"零拾", u"零"}, {u"零零零", u"零"}, {u"零零", u"零"}, {u"零亿", u"亿"},
        {u"零万", u"万"}, {u"零元", u"元"}, {u"亿万", u"亿"}, {u"零角", u"零"}, {u"零分", u"整"}, {u"零整", u"整"}};
    for (const auto &[from, to] : rules)
        text.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    // The test on fen keeps the minus sign off an amount that rounds to zero, such as -0.001.
    return amount < 0 && fen > 0 ? QStringLiteral("负") + text : text;
}

QString TPrintApi::MyStrRep(const QString &text, const QString &from, const QString &to)
{
    // An empty search text must not reach replace, which would match it between all characters and
    // insert the new text everywhere.
    if (from.isEmpty())
        return text;
    return QString(text).replace(from, to, Qt::CaseSensitive);
}

QString TPrintApi::MyLeftStr(const QString &text, int count)
{
    // Qt returns the whole text for a negative count, so zero and below are caught here. A count
    // longer than the text returns all of it.
    return count <= 0 ? QString() : text.left(count);
}

QString TPrintApi::MyRightStr(const QString &text, int count)
{
    // The same guard as in MyLeftStr. Counts are in UTF-16 units, so a character outside the basic
    // plane counts as two.
    return count <= 0 ? QString() : text.right(count);
}

// Keeps the ends of a text and hides the middle. With "*", "ab" becomes "a*", "abc" becomes "a*c"
// and "abcd" becomes "a**d".
QString TPrintApi::MyYinCang(const QString &text, const QString &symbol)
{
    const qsizetype length = text.size();
    // There is nothing to hide in an empty text or a single character, so it comes back unchanged.
    if (length < 2)
        return text;
    if (length == 2)
        return text.left(1) + symbol;
    if (length == 3)
        return text.left(1) + symbol + text.right(1);
    if (length == 4)
        return text.left(1) + symbol + symbol + text.right(1);
    // From five characters on, two stay at the start and one at the end: "abcdef" becomes
    // "ab***f". A symbol of one character keeps the length of the text; a longer one makes the
    // result longer.
    return text.left(2) + symbol.repeated(length - 3) + text.right(1);
}

// Replaces each number inside the text by its base 62 form and copies everything else. The scan
// runs from left to right, and each round consumes either one whole number or one character.
QString TPrintApi::Base62Encode(const QString &text) const
{
    const TBaseConverter &base62 = GetBase62Converter();
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // A hexadecimal number: "$" or "0x" and at least one digit.
        qsizetype hexStart = -1;
        // Hexadecimal must be tested before decimal, otherwise the 0 of "0x1F" would be encoded
        // alone. The prefix counts only with a digit behind it, so a lone "$" is copied.
        if (c == u'$' && i + 1 < text.size() && IsHexDigit(text[i + 1]))
            hexStart = i + 1;
        else if (c == u'0' && i + 2 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') && IsHexDigit(text[i + 2]))
            hexStart = i + 2;
        // The prefix is dropped when the number is encoded, so "$1F" and "0x1F" both become the
        // code for 31. If the digits do not fit into 64 bits, the token is copied whole, prefix
        // included.
        if (hexStart >= 0) {
            qsizetype end = hexStart;
            while (end < text.size() && IsHexDigit(text[end]))
                ++end;
            bool ok = false;
            const quint64 value = text.mid(hexStart, end - hexStart).toULongLong(&ok, 16);
            out += ok ? base62.Encode(value) : text.mid(i, end - i);
            i = end;
            continue;
        }
        // A sign belongs to a number only if an ASCII digit follows directly. In "12-34" the
        // number 12 ends first, and "-34" is then taken as a signed number.
        const bool signedNumber = (c == u'-' || c == u'+') && i + 1 < text.size() && text[i + 1].isDigit() &&
                                  text[i + 1].unicode() < 128;
        if (signedNumber || (c.isDigit() && c.unicode() < 128)) {
            // The scan starts behind the sign, because the digit test would stop at it at once and
            // the loop would never move on.
            qsizetype end = signedNumber ? i + 1 : i;
            while (end < text.size() && text[end].unicode() < 128 && text[end].isDigit())
                ++end;
            const qsizetype digitsStart = signedNumber ? i + 1 : i;
            bool ok = false;
            const quint64 value = text.mid(digitsStart, end - digitsStart).toULongLong(&ok, 10);
            // A minus is written in front of the code and a plus is dropped. Leading zeros are
            // lost as well, since "007" is encoded as 7. Numbers too large for 64 bits stay as
            // written, sign included.
            if (ok)
                out += (c == u'-' ? QStringLiteral("-") : QString()) + base62.Encode(value);
            else
                out += text.mid(i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Returns the replacement text filled from the first match, not the input with the match
// exchanged: text around the match is not carried over. "a12b" with pattern "(\d+)" and
// replacement "<\1>" gives "<12>".
QString TPrintApi::RegexReplace(const QString &text, const QString &pattern, const QString &replacement) const
{
    const QRegularExpression regex(pattern);
    // A faulty pattern and a pattern without a match both give an empty text, so a template cannot
    // tell them apart.
    if (!regex.isValid())
        return QString();
    const QRegularExpressionMatch match = regex.match(text);
    if (!match.hasMatch())
        return QString();
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        // A backslash with one ASCII digit names a group, and \0 is the whole match. Only one
        // digit is read, so \12 is group 1 followed by "2". Any other backslash is copied.
        if (replacement[i] == u'\\' && i + 1 < replacement.size() && replacement[i + 1].isDigit() &&
            replacement[i + 1].unicode() < 128) {
            // A group that does not exist or did not take part in the match adds nothing.
            out += match.captured(replacement[i + 1].digitValue());
            ++i;
        } else {
            out += replacement[i];
        }
    }
    return out;
}

QString TPrintApi::DeleteLeft(const QString &text, const QString &prefix, bool ignoreCase, int count) const
{
    (void)count;  // every repetition goes, whatever the count
    // An empty prefix would match forever in the loop below, since removing it never shortens the
    // text.
    if (prefix.isEmpty() || prefix.size() > text.size())
        return text;
    QStringView rest(text);
    // The length test ends the loop once less than one prefix is left. "ababc" without "ab"
    // becomes "c", and "abab" becomes an empty text.
    while (rest.size() >= prefix.size() && SameAsciiCase(rest.left(prefix.size()), prefix, ignoreCase))
        rest = rest.mid(prefix.size());
    return rest.toString();
}

QString TPrintApi::DeleteRight(const QString &text, const QString &suffix, bool ignoreCase, int count) const
{
    (void)count;
    // The mirror of DeleteLeft: an empty suffix must leave here, as it would keep the loop running
    // without end.
    if (suffix.isEmpty() || suffix.size() > text.size())
        return text;
    // The view only moves its end over the caller's text, so nothing is copied until toString
    // builds the result.
    QStringView rest(text);
    // Repeated endings all go: "a.0.0" without ".0" becomes "a". With ignoreCase, ".JPG" also
    // matches ".jpg".
    while (rest.size() >= suffix.size() && SameAsciiCase(rest.right(suffix.size()), suffix, ignoreCase))
        rest.chop(suffix.size());
    return rest.toString();
}
