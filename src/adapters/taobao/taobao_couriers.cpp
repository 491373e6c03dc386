// taobao_couriers.cpp — the Taobao courier table: 78 couriers in the marketplace's order, with Taobao's
// own codes, the codes shipments are sent with, batch sizes, waybill options and number patterns.
#include "adapters/taobao/taobao_platform_service.h"

#include "platform/couriers/logistics_company.h"

namespace {

// Each alternative carries its own ^ and $, because alternation binds looser than the anchors.
// [DD]{2} is a character class holding just D, taken twice, so that branch accepts DD, then 8 or
// 9, then fifteen digits.
const char *const PatternYto = "^[A-Za-z0-9]{2}[0-9]{10}$|^[A-Za-z0-9]{2}[0-9]{8}$|^[6-9][0-9]{17}$|^[DD]{2}[8-9][0-9]{15}$|^[Y][0-9]{12}$";
const char *const PatternSto =
    "^(268|888|588|688|368|468|568|668|768|868|968)[0-9]{9}$|^(11|22|40|268|888|588|688|368|468|568|668|768|868|968)[0-9]{10}$|^(STO)[0-9]{10}$|^(33)[0-9]{11}$|^(4)[0-9]{12}$|^(55)[0-9]{11}$|^(66)[0-9]{11}$|^(77)[0-9]{11}$|^(88)[0-9]{11}$|^(99)[0-9]{11}$";
const char *const PatternYunda = "^(10|11|12|13|14|15|16|17|19|18|50|55|58|80|88|66|31|77|39)[0-9]{11}$|^[0-9]{13}$";
// The SF and OTHER rows share this pattern, so a change made for one reaches the other.
const char *const PatternSf = "^[A-Za-z0-9-]{4,35}$";
const char *const PatternEms = "^[A-Z]{2}[0-9]{9}[A-Z]{2}$|^(10|11)[0-9]{11}$|^(50|51)[0-9]{11}$|^(95|97)[0-9]{11}$";
const char *const PatternZjs = "^[a-zA-Z0-9]{10}$|^(42|16)[0-9]{8}$|^A[0-9]{12}";
const char *const PatternHoau = "^[A-Za-z0-9]{8,9}$";
const char *const PatternAir = "^[0-9]{11}$";
const char *const PatternPost2 = "^(10)[0-9]{11}$|^(11)[0-9]{11}$";
// The {2} repeats the choice of a single letter, so the two letters may come from different
// brackets, as in GK. Nine digits follow, then two that must lie between 11 and 65: 11 to 19, 20
// to 59 or 60 to 65.
const char *const PatternPostb =
    "^([GA]|[KQ]|[PH]){2}[0-9]{9}([2-5][0-9]|[1][1-9]|[6][0-5])$|^[99]{2}[0-9]{11}$|^[96]{2}[0-9]{11}$|^[98]{2}[0-9]{11}$";
// Every alternative adds up to twelve digits: a three-digit prefix takes nine more, 5711 takes
// eight, 91 takes ten and a lone 4 takes eleven.
const char *const PatternZto =
    "^((010|768|765|778|779|719|828|618|680|518|688|880|660|805|988|628|205|717|718|728|738|761|762|763|701|757|751|359|358|100|200|118|128|689|738|528|852)[0-9]{9})$|^((5711|2008|2009|2010|2013)[0-9]{8})$|^((91|92|93|94|95|98|36|68|39|50|53|37)[0-9]{10})$|^(4)[0-9]{11}$|^(90)[0-9]{10}$|^(120)[0-9]{9}$|^(780)[0-9]{9}$|^(881)[0-9]{9}$|^(882|885)[0-9]{9}$|^(54|55|56)[0-9]{10}$|^(960)[0-9]{9}$|^(665|666)[0-9]{9}$|^(63)[0-9]{10}$|^(64)[0-9]{10}$|^(72)[0-9]{10}$";
// The length depends on the prefix: thirteen characters for the forms with a letter or a leading
// zero, twelve for 21 to 39, 61 and 63, fourteen for 50, 51, 6 and 7, sixteen for 58.
const char *const PatternHtky =
    "^((A|B|D|E)[0-9]{12})$|^(BXA[0-9]{10})$|^(K8[0-9]{11})$|^(02[0-9]{11})$|^(000[0-9]{10})$|^(C0000[0-9]{8})$|^((21|22|23|24|25|26|27|28|29|30|31|32|33|34|35|36|37|38|39|61|63)[0-9]{10})$|^((50|51)[0-9]{12})$|^7[0-9]{13}$|^6[0-9]{13}$|^58[0-9]{14}$";
// The couriers whose numbers Taobao does not publish get a plain length check of our own.
const char *const PatternPlain = "^[A-Za-z0-9]{8,20}$";
const char *const NoPattern = "";

// Bit flags: a row may combine them with | and the constructor tests them one by one with &. Being
// unscoped, they combine to a plain int, which must still fit the quint8 of a row.
enum Extra : quint8 { None = 0, Batch1 = 1, BothOptions = 2, PackageCountOnly = 4 };

// One line of the table, filled by position, so inserting or moving a field affects every row. The
// texts are UTF-8 and must not be null, since the constructor reads the first character of the
// optional ones to see whether they are empty. The id needs 64 bits, as 1216000000138647 shows.
// Neither code nor internalCode is unique: two rows have the code POST, and two the internal code
// ZTO56.
struct TCourierRow {
    const char *code;
    const char *internalCode;
    const char *fullName;
    const char *shortName;  // empty: derived from the full name
    qint64 id;
    quint8 extra;
    const char *pattern;
    const char *sendCode;   // empty: the code
    const char *aliasCode;  // empty: none
};

// 1 | 2 = 3, so such a row passes both the Batch1 and the BothOptions test: a batch size of one
// and both fetch options.
constexpr quint8 Heavy = Batch1 | BothOptions;

// Rows are registered from top to bottom. Some point at others: 3108002701_1011 is sent as
// DISTRIBUTOR_13222803, the code of an earlier row, and CN7000001021040 has the code of another
// row as both send code and alias. Changing a code therefore means searching the last two columns
// too.
const TCourierRow Couriers[] = {
    {"HOAU", "HOAU", "天地华宇", "华宇", 1191, Heavy, PatternHoau, "", ""},
    {"DTW", "DTW", "大田", "", 512, None, NoPattern, "", ""},
    {"HTKY", "HTKY", "百世汇通", "百世", 502, None, PatternHtky, "", ""},
    {"YTO", "YTO", "圆通速递", "圆通", 101, None, PatternYto, "", ""},
    {"STO", "STO", "申通快递", "申通", 100, None, PatternSto, "", ""},
    {"SF", "SF", "顺丰速运", "顺丰", 505, Batch1, PatternSf, "", ""},
    {"EMS", "EMS", "EMS", "邮政", 2, None, PatternEms, "", ""},
    {"ZJS", "ZJS", "宅急送", "宅急送", 103, None, PatternZjs, "", ""},
    {"YUNDA", "YUNDA", "韵达快递", "韵达", 102, None, PatternYunda, "", ""},
    {"ZTO", "ZTO", "中通快递", "中通", 500, None, PatternZto, "", ""},
    {"POST", "POST", "中国邮政", "邮政", 1, None, NoPattern, "", ""},
    {"OTHER", "OTHER", "其他", "", -1, None, PatternSf, "", ""},
    {"AIR", "AIR", "亚风", "", 507, None, PatternAir, "", ""},
    {"POST", "DISTRIBUTOR_1710055", "邮政标准快递", "邮政", 5000000178661, None, PatternPost2, "", ""},
    {"MGSD", "USEX", "美国速递", "", 21000007003, None, NoPattern, "", ""},
    {"BHWL", "GLOBEX", "保宏物流", "保宏", 21000053037, None, NoPattern, "", ""},
    {"UNIPS", "FINEEX", "发网", "", 1237, None, NoPattern, "", ""},
    {"YUD", "YUD", "长发", "", 513, None, NoPattern, "", ""},
    {"DISTRIBUTOR_13159132", "RRS", "菜鸟大件-日日顺配", "日日顺", 6000100034186, None, NoPattern, "", ""},
    // The marketplace's own list has the internal code and the full name of this row the wrong way round.
    {"YC", "YC", "远长", "", 1139, None, PatternPlain, "", ""},
    {"DISTRIBUTOR_13415300", "AST", "安世通快递", "安世通", 1216000000138647, None, NoPattern, "", ""},
    {"DISTRIBUTOR_13148625", "ZT", "菜鸟大件-中铁配", "中铁", 6000100034229, None, PatternPlain, "", ""},
    {"DISTRIBUTOR_13222803", "ZTO56", "中通快运", "中通", 1216000000125358, Heavy, NoPattern, "", ""},
    {"DFH", "COE", "东方汇", "", 1137, None, PatternPlain, "", ""},
    {"CYEXP", "CYEXP", "长宇", "", 511, None, NoPattern, "", ""},
    {"WND", "WND", "WnDirect", "", 21000127009, None, NoPattern, "", ""},
    {"GZLT", "FYPS", "飞远配送", "飞远", 200427, None, NoPattern, "", ""},
    {"PKGJWL", "PYWL", "派易国际物流", "派易", 21000038002, None, NoPattern, "", ""},
    {"BESTQJT", "BESTQJT", "百世快运", "百世", 105031, Heavy, NoPattern, "", ""},
    {"NEDA", "NEDA", "能达速递", "", 1192, None, PatternPlain, "", ""},
    {"YCT", "YCT", "黑猫宅急便", "黑猫", 1185, None, PatternPlain, "", ""},
    {"SURE", "SURE", "速尔", "", 201174, Heavy, PatternPlain, "", ""},
    {"DBKD", "DBKD", "德邦快递", "德邦", 5000000110730, None, PatternPlain, "", ""},
    {"DBL", "DBL", "德邦物流", "德邦", 107, None, PatternPlain, "", ""},
    {"UC", "UC", "优速快递", "优速", 1207, None, PatternPlain, "", ""},
    {"LTS", "LHT", "联昊通", "", 1214, None, PatternPlain, "", ""},
    {"ESB", "EMS", "E速宝", "", 200740, None, PatternPlain, "", ""},
    {"GTO", "GTO", "国通快递", "国通", 200143, None, PatternPlain, "", ""},
    {"LB", "LB", "龙邦速递", "龙邦", 1195, None, PatternPlain, "", ""},
    {"POSTB", "POSTB", "邮政快递包裹", "邮政", 200734, None, PatternPostb, "", ""},
    {"TTKDEX", "TT", "天天快递", "天天", 504, None, PatternPlain, "", ""},
    {"HZABC", "ABC", "飞远(爱彼西)配送", "飞远", 1121, None, PatternPlain, "", ""},
    {"EYB", "YZDSBK", "邮政电商标快", "EMS", 3, None, PatternEms, "", ""},
    {"CNEX", "CNEX", "佳吉快递", "佳吉", 1056, None, PatternPlain, "", ""},
    {"QFKD", "QFKD", "全峰快递", "全峰", 1216, None, PatternPlain, "", ""},
    {"GDEMS", "GDEMS", "广东EMS", "", 1269, None, PatternPlain, "", ""},
    {"FEDEX", "FEDEX", "联邦快递", "联邦", 106, None, PatternPlain, "", ""},
    {"QRT", "ZENY", "增益速递", "增益", 1208, None, PatternPlain, "", ""},
    {"UAPEX", "UAPEX", "全一快递", "全一", 1259, None, PatternPlain, "", ""},
    {"XB", "XBWL", "新邦物流", "新邦", 1186, None, PatternPlain, "", ""},
    {"BJRFD-001", "RFD", "如风达配送", "如风达", 100034107, None, PatternPlain, "", ""},
    {"XFWL", "XF", "信丰物流", "信丰", 202855, None, PatternPlain, "", ""},
    {"FAST", "KJ", "快捷快递", "快捷", 1204, None, PatternPlain, "", ""},
    {"SHQ", "HQ56", "华强物流", "华强", 108, None, PatternPlain, "", ""},
    {"BEST", "800BEST", "百世物流", "百世", 105, None, PatternPlain, "", ""},
    {"DISTRIBUTOR_13421750", "YUNDA56", "韵达物流", "韵达", 9000001, None, NoPattern, "", ""},
    {"2744832184_543", "YMDD", "壹米滴答", "壹米滴答", 9000002, Heavy, NoPattern, "", ""},
    {"5000000007756", "POST", "中国邮政", "邮政", 9000003, None, NoPattern, "", ""},
    {"2460304407_385", "YCGKY", "远成快运", "远成", 9000004, Heavy, NoPattern, "", ""},
    {"SNWL", "SNWL", "苏宁物流", "苏宁", 9000005, Heavy, NoPattern, "", ""},
    {"CN7000001017817", "STO56", "申通快运", "申通", 9000006, Heavy, NoPattern, "", ""},
    {"100004928", "RFD", "如风达", "", 9000007, None, NoPattern, "", ""},
    {"CN7000001009020", "DBL", "德邦快运", "德邦", 9000008, Heavy, NoPattern, "DBL", ""},
    {"3108002701_1011", "ZTO56", "中通快运", "中通", 9000009, Heavy, NoPattern, "DISTRIBUTOR_13222803", ""},
    {"CN7000001000869", "ANE56", "安能快运", "安能", 9000010, Heavy, NoPattern, "", ""},
    {"2383545689_32", "JIUYE", "九曳", "", 9000011, None, NoPattern, "", ""},
    {"CN7000001021040", "YUNDA56", "韵达快运", "韵达", 9000012, Heavy, NoPattern, "DISTRIBUTOR_13421750",
     "DISTRIBUTOR_13421750"},
    {"CN7000001003751", "KYE", "跨越速运", "跨越", 9000013, None, NoPattern, "DISTRIBUTOR_13211725",
     "DISTRIBUTOR_13211725"},
    {"100007887", "DEXP", "递速物流", "递速", 9000014, None, NoPattern, "", ""},
    {"2608021499_235", "ANE", "安能快递", "安能", 9000015, None, NoPattern, "DISTRIBUTOR_12017865", ""},
    {"CP468398", "CND", "圆通承诺达", "承诺达", 9000016, None, NoPattern, "", ""},
    {"DISTRIBUTOR_13419704", "ST", "速通物流", "速通", 1216000000139141, None, NoPattern, "", ""},
    {"CP471906", "SXJD", "顺心捷达", "", 1216000000158681, Heavy, NoPattern, "DISTRIBUTOR_13484485", ""},
    {"CP449455", "JGSD", "京广速递", "京广", 1216000000150966, None, NoPattern, "DISTRIBUTOR_13462882", ""},
    {"LE09252050", "FENGWANG", "丰网速运", "丰网", 90001111, None, NoPattern, "DISTRIBUTOR_30464910", ""},
    {"CP570969", "DNKD", "丹鸟快递", "丹鸟", 90001112, Batch1, NoPattern, "DISTRIBUTOR_13503931", ""},
    {"CP446881", "PADTFSY", "平安达腾飞", "平安", -100000, None, NoPattern, "DISTRIBUTOR_13468071", ""},
    {"CP446169", "JYM", "加运美速递", "加运美", -100001, Batch1 | PackageCountOnly, NoPattern,
     "DISTRIBUTOR_13468074", ""},
};

} // namespace

// Turns the table into registered couriers, then adjusts SF. That step follows the loop because
// ByCode can find SF only once its row has been added; if the lookup or the cast gives null, the
// parcel limit is not set.
TTaobaoLogisticsService::TTaobaoLogisticsService()
{
    for (const TCourierRow &row : Couriers) {
        // The cast gives access to the setters used below. Only the code is put into upper case;
        // the internal code goes in as written, so its case in the table matters.
        const auto company = std::dynamic_pointer_cast<TBaseLogisticsCompany>(
            Add(row.id, QString::fromUtf8(row.code).toUpper(), QString::fromUtf8(row.internalCode),
                QString::fromUtf8(row.fullName)));
        // A null or differently typed entry gives null here; that row keeps just what Add
        // received, and the loop goes on with the next courier.
        if (!company)
            continue;
        if (*row.shortName)
            company->SetShortName(QString::fromUtf8(row.shortName));
        // Called for every row, NoPattern included, unlike the setters of the optional texts.
        company->SetValidRegex(QString::fromUtf8(row.pattern));
        if (row.extra & Batch1)
            company->SetBatchSize(1);
        // This branch and the PackageCountOnly one set the same property, so a row should carry at
        // most one of the two bits. The YMDD row has 3 and enters here; the JYM row has 1 | 4 = 5,
        // skips this and gets the package count alone.
        if (row.extra & BothOptions)
            company->SetWaybillFetchOptions(WaybillFetchOptions(
                {TWaybillFetchOption::wfoNeedBrandCode, TWaybillFetchOption::wfoNeedPackageCount}));
        if (row.extra & PackageCountOnly)
            company->SetWaybillFetchOptions(WaybillFetchOptions({TWaybillFetchOption::wfoNeedPackageCount}));
        // Needed where shipments use another code than the table's first column: LE09252050 is
        // sent as DISTRIBUTOR_30464910.
        if (*row.sendCode)
            company->SetSendCode(QString::fromUtf8(row.sendCode));
        if (*row.aliasCode)
            company->SetAliasCodes({QString::fromUtf8(row.aliasCode)});
    }
    // SF's "FW" brand takes one parcel per waybill.
    if (const auto sf = std::dynamic_pointer_cast<TBaseLogisticsCompany>(ByCode(QStringLiteral("SF"))))
        sf->SetMaxPackages(QStringLiteral("FW"), 1);
}

// The order is not examined: every call answers with an empty text, so the caller gets no
// suggestion from here.
QString TTaobaoLogisticsService::RecommendCompanyCode(const IOrderItemPtr &) const
{
    return QString();
}
