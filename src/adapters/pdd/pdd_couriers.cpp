// pdd_couriers.cpp — the Pinduoduo courier table: 130 entries in the marketplace's order, several ids under
// more than one code and several codes under more than one id (lookups answer the first in table order).
#include "adapters/pdd/pdd_platform_service.h"

#include "platform/couriers/logistics_company.h"

namespace {

// One courier as plain constants, so the table needs no code to run at start-up; the constructor
// below turns the texts into strings. The texts are read as UTF-8, so this source must keep that
// encoding. A field without a value has to be "" and not be left out: a missing trailing field
// becomes a null pointer, and the constructor reads the first character of shortName and traceCode
// without a null test.
struct TPddCourierRow {
    // Not unique: 120 stands on four rows, one for each code the marketplace uses for that
    // courier.
    qint64 id;
    // Registered in capitals, whatever the spelling here: "JopPayHot" becomes "JOPPAYHOT".
    const char *code;
    // Passed on exactly as written, so "Aramex" keeps its small letters. It often differs from the
    // marketplace's code, as with CHENGBANG, which is 3856 here.
    const char *internalCode;
    const char *fullName;
    const char *shortName;  // empty: derived from the full name
    const char *traceCode;  // empty: neither alias nor tags
    // Used only on rows that also have a trace code; without one the constructor does not read it.
    const char *waybillCode;
};

// The order of the rows carries meaning, because the first match wins: HTKY stands under 3 and
// again under 165, so moving the later row up would change which courier the code finds. A new row
// for a known code therefore belongs after the existing one unless it is meant to take over. The
// ids do not rise to the end, 367 follows 458, so a search must not assume they are sorted.
const TPddCourierRow PddCouriers[] = {
    {1, "STO", "STO", "申通快递", "申通", "shentong", ""},
    {3, "HTKY", "HTKY", "百世快递", "百世", "baishiwuliu", "HT"},
    {3, "HT", "HTKY", "百世快递", "百世", "baishiwuliu", "HT"},
    {44, "SF", "SF", "顺丰快递", "顺丰", "shunfeng", ""},
    {85, "YTO", "YTO", "圆通快递", "圆通", "yuantong", ""},
    {89, "SAD", "SAD", "赛澳递", "赛澳递", "", ""},
    {90, "CHENGBANG", "3856", "晟邦物流", "晟邦", "", ""},
    {115, "ZTO", "ZTO", "中通快递", "中通", "zhongtong", ""},
    {116, "QF", "QFKD", "全峰快递", "全峰", "quanfengkuaidi", ""},
    {117, "YS", "UC", "优速快递", "优速", "yousuwuliu", ""},
    {118, "EMS", "EMS", "邮政EMS", "EMS", "ems", ""},
    {118, "EYB", "EMS", "邮政EMS", "EMS", "ems", ""},
    {118, "GDEMS", "GDEMS", "邮政EMS", "EMS", "ems", ""},
    {119, "TT", "TT", "天天快递", "天天", "tiantian", "TT"},
    {119, "TTKDEX", "TT", "天天快递", "天天", "tiantian", "TT"},
    {120, "JD", "JD", "京东配送", "京东", "jd", ""},
    {120, "JopPayHot", "JD", "京东配送", "京东", "jd", ""},
    {120, "JopCodHot", "JD", "京东配送", "京东", "jd", ""},
    {120, "JopUserGet", "JD", "京东配送", "京东", "jd", ""},
    {121, "YUNDA", "YUNDA", "韵达快递", "韵达", "yunda", ""},
    {122, "KJ", "KJ", "快捷快递", "快捷", "kuaijiesudi", ""},
    {122, "FAST", "KJ", "快捷快递", "快捷", "kuaijiesudi", ""},
    {124, "GTO", "GTO", "国通快递", "国通", "guotongkuaidi", ""},
    {129, "ZJS", "ZJS", "宅急送快递", "宅急送", "zhaijisong", ""},
    {130, "RFD", "RFD", "如风达", "如风达", "", ""},
    {131, "DB", "DBKD", "德邦快递", "德邦", "debangwuliu", ""},
    {132, "YZXB", "POSTB", "邮政快递包裹", "邮政", "", ""},
    {132, "POSTB", "POSTB", "邮政快递包裹", "邮政", "youzhengguonei", ""},
    {132, "POST", "POST", "邮政快递包裹", "邮政", "youzhengguonei", ""},
    {133, "LBEX", "LB", "龙邦快递", "龙邦", "longbangwuliu", ""},
    {135, "FEDEX", "FEDEX", "联邦快递", "联邦", "lianbangkuaidi", ""},
    {136, "JIUYE", "JIUYE", "九曳供应链", "九曳", "", ""},
    {140, "NJCHENGBANG", "NJCHENGBANG", "南京晟邦", "晟邦", "", ""},
    {142, "WXWL", "WXWL", "万象物流", "万象", "wanxiangwuliu", ""},
    {143, "LJS", "LJS", "立即送", "立即送", "", ""},
    {144, "MDM", "MDM", "门对门", "门对门", "", ""},
    {148, "ADX", "ADX", "安达信", "安达信", "", ""},
    {149, "OVERSEA", "OVERSEA", "海外快递", "海外", "", ""},
    {150, "HZABC", "FYPS", "飞远物流", "飞远", "", ""},
    {152, "HFHW", "HFHW", "汇文快递", "汇文", "", ""},
    {154, "HMJ", "HMJ", "黄马甲", "黄马甲", "", ""},
    {155, "SURE", "SURE", "速尔快递", "速尔", "suer", ""},
    {156, "AMAZON", "AMAZON", "亚马逊物流", "亚马逊", "", ""},
    {157, "YCT", "YCT", "黑猫宅急便", "黑猫", "", ""},
    {161, "SAD", "SAD", "上海赛澳递", "赛澳递", "", ""},
    {162, "BJCS", "CITY100", "城市100", "城市100", "", ""},
    {163, "ZMKM", "ZMKM", "芝麻开门", "芝麻开门", "", ""},
    {164, "SJFD", "SJFD", "顺捷丰达", "顺捷丰达", "", ""},
    {165, "HTKY", "HTKY", "汇通小红马", "小红马", "baishiwuliu", ""},
    {180, "OTHER", "OTHER", "其他", "", "", ""},
    {183, "KuaYue", "KYE", "跨越速递", "跨越", "", ""},
    {183, "DISTRIBUTOR_13211725", "KYE", "跨越速递", "跨越", "", ""},
    {183, "CN7000001003751", "KYE", "跨越速递", "跨越", "", ""},
    {186, "USPS", "USPS", "USPS", "USPS", "usps", ""},
    {187, "AJ", "AJ", "青岛安捷", "安捷", "", ""},
    {195, "BH", "BH", "贝海国际速递", "贝海", "", ""},
    {197, "HQSY", "HQSY", "环球速运", "环球", "", ""},
    {201, "UAPEX", "UAPEX", "全一快递", "全一", "quanyikuaidi", ""},
    {205, "DISTRIBUTOR_12018382", "YCGKY", "远成快运", "远成", "", ""},
    {208, "2608021499_235", "ANE", "安能快递", "安能", "annengwuliu", ""},
    {209, "EPS", "EPS", "联众国际快运", "联众", "", ""},
    {210, "HOAU", "HOAU", "天地华宇", "华宇", "", ""},
    {211, "CNPEX", "CNPEX", "中邮速递", "中邮", "zhongyouwuliu", ""},
    {213, "EMSGJ", "EMSGJ", "EMS-国际件", "EMS", "", ""},
    {214, "ZhongTieWl", "ZT", "中铁物流", "中铁", "ztky", ""},
    {216, "XB", "XBWL", "新邦物流", "新邦", "xinbangwuliu", ""},
    {217, "FLASH", "FLASH", "Flash Express", "Flash", "", ""},
    {218, "NSF", "NSF", "新顺丰", "新顺丰", "", ""},
    {221, "DCS", "DCS", "DCS GLOBAL", "DCS", "", ""},
    {227, "RRS", "RRS", "日日顺物流", "日日顺", "", ""},
    {228, "SNWL", "SNWL", "苏宁快递", "苏宁", "", ""},
    {229, "BESTQJT", "BESTQJT", "百世快运", "百世", "baishiwuliu", ""},
    {230, "DEBANGWULIU", "DBL", "德邦物流", "德邦", "debangwuliu", ""},
    {230, "CN7000001009020", "DBL", "德邦快运", "德邦", "debangwuliu", ""},
    {231, "WTP", "WTP", "微特派", "微特派", "", ""},
    {232, "AAE", "AAE", "AAE全球专递", "AAE", "", ""},
    {233, "ARA", "Aramex", "Aramex国际专送", "ARA", "", ""},
    {236, "COE", "COE", "中国东方", "COE", "", ""},
    {238, "DHL", "DHL", "DHL全球", "DHL", "dhl", ""},
    {239, "DHL", "DHL", "DHL中国", "DHL", "", ""},
    {240, "EMSGJ", "EMSGJ", "EMS国际", "EMS", "", ""},
    {245, "TNT", "TNT", "TNT", "TNT", "", ""},
    {246, "UPS", "UPS", "ups", "UPS", "", ""},
    {257, "BFDF", "BFDF", "百福东方", "百福", "", ""},
    {262, "CXYH", "CXHY", "传喜物流", "传喜", "", ""},
    {263, "DTW", "DTW", "大田物流", "大田", "", ""},
    {264, "D4", "D4", "递四方", "递四方", "", ""},
    {267, "GZFY", "FYKD", "凡宇快递", "凡宇", "", ""},
    {268, "FeiBaoKd", "FBKD", "飞豹快递", "飞豹", "", ""},
    {269, "HZABC", "ABC", "飞远(爱彼西)配送", "飞远", "", ""},
    {273, "HLWL", "HLWL", "恒路物流", "恒路", "", ""},
    {274, "HQKD", "HQKD", "华企快运", "华企", "", ""},
    {275, "JiaYunMeiSuDi", "JYM", "加运美", "加运美", "jiayunmeiwuliu", ""},
    {276, "JIAJI", "CNEX", "佳吉快运", "佳吉", "jiajiwuliu", ""},
    {277, "JYWL", "JYWL", "佳怡物流", "佳怡", "", ""},
    {278, "JLDT", "JLDT", "嘉里大通", "嘉里", "", ""},
    {280, "JDY", "JDY", "筋斗云物流", "筋斗云", "", ""},
    {281, "SZKKE", "JGSD", "京广速递", "京广", "", ""},
    {285, "LHT", "LHT", "联昊通", "联昊通", "lianhaowuliu", ""},
    {290, "MB", "MB", "民邦快递", "民邦", "", ""},
    {291, "MH", "MH", "民航快递", "民航", "", ""},
    {292, "ML", "ML", "明亮物流", "明亮", "", ""},
    {297, "QRT", "QRT", "全日通", "全日通", "qrt", ""},
    {304, "SHA", "SHA", "圣安物流", "圣安", "", ""},
    {305, "SHENGF", "SHENGF", "盛丰物流", "盛丰", "", ""},
    {312, "WJWL", "WJWL", "万家物流", "万家", "", ""},
    {315, "XFWL", "XF", "信丰物流", "信丰", "xinfengwuliu", ""},
    {317, "AIR", "AIR", "亚风速递", "亚风", "", ""},
    {319, "YANWEN", "YANWEN", "燕文物流", "燕文", "", ""},
    {324, "POST", "POST", "邮政标准快递", "邮政", "", ""},
    {327, "YTKD", "YTKD", "运通中港快递", "运通", "", ""},
    {328, "QRT", "QRT", "增益速递", "增益", "zengyisudi", ""},
    {332, "ZT", "ZT", "中铁快运", "中铁", "", ""},
    {335, "YOUBANG", "YOUBANG", "优邦国际速运", "估邦", "", ""},
    {337, "FEIYKD", "FEIYKD", "飞洋快递", "飞洋", "", ""},
    {338, "BMWL", "BMWL", "斑马物联网", "斑马", "", ""},
    {339, "YIKEMAN", "YIKEMAN", "易客满", "易客满", "", ""},
    {340, "JD", "JD", "京东大件物流", "京东", "", ""},
    {341, "SUBIDA", "SUBIDA", "速必达", "速必达", "", ""},
    {343, "ZTOKY", "ZTO56", "中通快运", "中通", "", ""},
    {344, "DISTRIBUTOR_13421750", "YUNDA56", "韵达快运", "韵达", "", ""},
    {345, "ANKY", "ANE56", "安能快运", "安能", "", ""},
    {348, "2744832184_543", "YMDD", "壹米滴答", "壹米滴答", "", ""},
    {349, "DDCBPS", "DANGDANG", "当当网", "当当网", "", ""},
    {351, "CND", "CND", "承诺达", "承诺达", "", ""},
    {352, "AX", "AX", "安迅物流", "安迅", "", ""},
    {384, "JTSD", "JT", "极兔速递", "极兔", "", ""},
    {403, "FENGWANG", "FENGWANG", "丰网速运", "丰网", "", ""},
    {458, "YZDSBK", "YZDSBK", "邮政电商标快", "邮政", "", ""},
    {367, "YDGJ", "YDGJ", "韵达国际", "", "", ""},
};

// Stops the build when a row is added or removed without changing CourierCount in the header. It
// checks the number of rows only, not their contents or order.
static_assert(std::size(PddCouriers) == TPinDuoDuoLogisticsService::CourierCount);

} // namespace

// Registers the rows from top to bottom, which gives lookups their table order, then completes
// each company with its optional parts. For STO that means id 1, code and internal code STO, the
// alias and trace tag "shentong", and the short name from the row.
TPinDuoDuoLogisticsService::TPinDuoDuoLogisticsService()
{
    for (const TPddCourierRow &row : PddCouriers) {
        const ILogisticsCompanyPtr company = Add(row.id, QString::fromUtf8(row.code).toUpper(), QString::fromUtf8(row.internalCode),
                                                 QString::fromUtf8(row.fullName));
        // A row that yields no company is passed over before anything is set on it, and the rows
        // after it are still registered.
        if (!company)
            continue;
        // Tests the first character, so an empty text counts as no trace code. The alias and both
        // tags are set together or not at all.
        if (*row.traceCode) {
            const QString trace = QString::fromUtf8(row.traceCode);
            // Added to the aliases the company already has, since setting the list with the trace
            // code alone would lose them.
            company->SetAliasCodes(company->GetAliasCodes() + QStringList{trace});
            company->GetTags().SetValue(QStringLiteral("TraceCode"), trace);
            company->GetTags().SetValue(QStringLiteral("PddWaybillCode"), QString::fromUtf8(row.waybillCode));
        }
        // Set only when the row names one, so that an empty text does not overwrite the name
        // derived from the full name.
        if (*row.shortName)
            company->SetShortName(QString::fromUtf8(row.shortName));
        // The id alone is not enough, as 118 also covers GDEMS, which has the same full name but
        // must not get this keyword. The code is compared in capitals, as it was registered above.
        if (row.id == 118 && company->GetCode() == QLatin1String("EMS"))
            company->GetKeywords() << QStringLiteral("邮政");
    }
}
