/*
 * Seeds a simulator with a ready seller: marketplace shops, order settings, courier templates with
 * their report files, delivery coverage and the trace age. The template library and the coverage
 * are computed from the courier table and the shared area table without touching the state; the
 * seeder then stores them under "waybillTemplates" and "logisticsCover", the members the service
 * methods page through. The library has to exist before the report files, because each file's name
 * and content follow from a library entry.
 */
#include "vendor_sim/seller_world.h"

#include "vendor_sim/services_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

namespace {

struct TWorldCourier {
    const char *code;
    const char *name;
    const char *shortName;
    // Whether its network reaches the remote western provinces.
    bool remote;
};

// The first row doubles as the fallback of WorldCourier, so moving another courier to the top
// changes what an unknown code resolves to.
constexpr TWorldCourier WorldCouriers[] = {
    {"YTO", "圆通速递", "圆通", true},   {"ZTO", "中通快递", "中通", false}, {"STO", "申通快递", "申通", false},
    {"YUNDA", "韵达快递", "韵达", false}, {"SF", "顺丰速运", "顺丰", true},   {"EMS", "EMS", "EMS", true},
};

// Province codes of Tibet, Qinghai and Xinjiang.
bool RemoteArea(const QString &code)
{
    // The first two digits name the province, so the test holds for a code of any level: 650102
    // counts as remote, 440106 does not.
    return code.startsWith(QLatin1String("54")) || code.startsWith(QLatin1String("63")) || code.startsWith(QLatin1String("65"));
}

TJson LibraryEntry(const QString &code, const QString &name, const TWorldCourier &courier, int createMethod, const TJson &exts)
{
    TJson entry = TJson::Object();
    entry.Add("code", code);
    entry.Add("name", name);
    entry.Add("cpCode", QString::fromLatin1(courier.code));
    entry.Add("cpName", QString::fromUtf8(courier.name));
    entry.Add("cpShortName", QString::fromUtf8(courier.shortName));
    entry.Add("regex", QString());
    entry.Add("createMethod", createMethod);
    // The library sends a template's extensions as their JSON text.
    entry.Add("exts", exts.ToString());
    return entry;
}

TJson PageExts(int width, int height)
{
    TJson exts = TJson::Object();
    TJson page = TJson::Object();
    page.Add("Width", width);
    page.Add("Height", height);
    exts.Add("Page", page);
    return exts;
}

TJson PrintProgramExts(const char *provider, const QString &standardUrl)
{
    TJson exts = PageExts(76, 130);
    exts.Add("Provider", QString::fromLatin1(provider));
    exts.Add("standard_template_url", standardUrl);
    return exts;
}

const TWorldCourier &WorldCourier(const char *code)
{
    for (const TWorldCourier &courier : WorldCouriers)
        if (qstrcmp(courier.code, code) == 0)
            return courier;
    return WorldCouriers[0];
}

QByteArray ShippedTemplate(const QString &code)
{
    QFile file(QStringLiteral(":/templates/TopLogisticsCompany/%1.fr3").arg(code));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The paper template of a courier: the ordinary waybill layout under the courier's template name.
QByteArray PaperTemplate(const QString &name)
{
    // Only the "name" member differs between couriers; if the shared layout is missing or is not a
    // JSON object, the result is empty and the courier gets no report file.
    TJson report = TJson::Parse(ShippedTemplate(QStringLiteral("PuTongDan")));
    if (!report.IsObject())
        return QByteArray();
    report.Set("name", name);
    return report.ToUtf8();
}

void SeedSellerWorld(TSimState &state)
{
    // The seller's shop at Taobao, offered on the login page, with its recent orders.
    TJson &accounts = state.data.ForcePath(QStringLiteral("accounts"));
    accounts.Set("loopbackLoginPage", true);
    TJson taobaoShops = TJson::Array();
    taobaoShops.Add(QString::fromUtf8(SimTaobao::Nick));
    accounts.ForcePath(QStringLiteral("marketplaceShops")).Set(QStringLiteral("taobao"), taobaoShops);
    // The seller's 1688 shop; authorised, it has orders of its own from the last day.
    accounts.ForcePath(QStringLiteral("marketplaceShops")).Set(QStringLiteral("ali1688"), TJson::Parse(QByteArray(R"(["velmora阿里店"])")));
    TJson &orders = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) + QStringLiteral(".orders"));
    orders.Set("count", SimSellerWorld::OrderCount);
    // The start is counted back from the simulator's clock: with 6 hours, a state at 15:00:00
    // gives 09:00:00 of the same day.
    orders.Set("start", state.Now().addSecs(-3600 * qint64(SimSellerWorld::OrdersSinceHours)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    // The vendor's courier template library and the report files of its store.
    const TJson library = SimSellerWorld::TemplateLibrary();
    state.data.Set("waybillTemplates", library);
    const QString folder = QString::fromLatin1(SimSellerWorld::StoreFolder);
    for (int i = 0; i < library.Count(); ++i) {
        const QString code = library[i].ValueByName("code");
        // Entries starting with "Pt" get the shared paper layout under their own name and "Jop"
        // ones a shipped file of their own; for other prefixes the report stays empty and no file
        // is stored, as those entries carry a standard template address. PtYTO, for example,
        // becomes a/template/logistics/PtYTO.fr3.
        QByteArray report;
        if (code.startsWith(QLatin1String("Pt")))
            report = PaperTemplate(library[i].ValueByName("name"));
        else if (code.startsWith(QLatin1String("Jop")))
            report = ShippedTemplate(code);
        if (!report.isEmpty())
            state.files.insert(folder + code + QStringLiteral(".fr3"), report);
    }

    // Every main courier's delivery coverage, for the address-library update.
    TJson &cover = state.data.ForcePath(QStringLiteral("logisticsCover"));
    // JD is not in this table, so this seeder gives it no coverage and LogisticsCoverGet then
    // answers an empty list for it.
    for (const TWorldCourier &courier : WorldCouriers)
        cover.Set(QString::fromLatin1(courier.code), SimSellerWorld::Coverage(QString::fromLatin1(courier.code)));

    // The parcels of the first day were handed over the day before their traces are asked.
    state.data.ForcePath(QStringLiteral("logisticsTrace")).Set(QStringLiteral("askedAge"), SimSellerWorld::TraceAgeSeconds);
}

} // namespace

TJson SimSellerWorld::TemplateLibrary()
{
    TJson library = TJson::Array();
    for (const TWorldCourier &courier : WorldCouriers)
        library.Add(LibraryEntry(QStringLiteral("Pt") + QString::fromLatin1(courier.code),
                                 QString::fromUtf8(courier.shortName) + QStringLiteral("普通面单"), courier, 1, PageExts(230, 127)));
    // The standard templates of the couriers' print programs, at the addresses their programs know.
    const struct {
        const char *prefix;
        const char *provider;
        const char *label;
        const char *courier;
        const char *url;
    } electronic[] = {
        {"C3", "CaiNiao", "菜鸟", "YTO", "http://cloudprint.cainiao.com/template/standard/101/3"},
        {"C3", "CaiNiao", "菜鸟", "ZTO", "http://cloudprint.cainiao.com/template/standard/201/2"},
        {"C3", "CaiNiao", "菜鸟", "SF", "http://cloudprint.cainiao.com/template/standard/301/5"},
        {"Pdd1", "Pdd", "拼多多", "YTO", "https://file-link.pinduoduo.com/yto_one"},
        {"Pdd1", "Pdd", "拼多多", "ZTO", "https://file-link.pinduoduo.com/zto_one"},
        {"Dy", "Dou", "抖音", "YTO", "https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/yuantong_76_130.xml"},
        {"Dy", "Dou", "抖音", "ZTO", "https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/zhongtong_76_130.xml"},
        {"Ks", "KuaiShou", "快手", "YTO", "https://s2-111422.kwimgs.com/kos/nlav111422/template/YTO_76_130.json"},
        {"Ks", "KuaiShou", "快手", "ZTO", "https://s2-111422.kwimgs.com/kos/nlav111422/template/ZTO_76_130.json"},
    };
    for (const auto &t : electronic) {
        // The courier must be a row of WorldCouriers, or the entry would silently take the YTO
        // names and code. The row Pdd1 with ZTO gives the code Pdd1ZTO and the name 拼多多中通一联单.
        const TWorldCourier &courier = WorldCourier(t.courier);
        library.Add(LibraryEntry(QString::fromLatin1(t.prefix) + QString::fromLatin1(courier.code),
                                 QString::fromUtf8(t.label) + QString::fromUtf8(courier.shortName) + QStringLiteral("一联单"), courier, 2,
                                 PrintProgramExts(t.provider, QString::fromLatin1(t.url))));
    }
    // JD's own waybills: paid online and cash on delivery, downloaded as a pair.
    const TWorldCourier jd{"JD", "京东快递", "京东", true};
    for (const auto &[code, name] : {std::pair{"JopPayHot", "京东在线支付【京东官方】"}, std::pair{"JopCodHot", "京东货到付款【京东官方】"}}) {
        TJson entry = LibraryEntry(QString::fromLatin1(code), QString::fromUtf8(name), jd, 2, PageExts(100, 113));
        // LibraryEntry has written JD here; each of the pair is filed under its own template code
        // instead, so JopPayHot has JopPayHot as its courier code too.
        entry.Set("cpCode", QString::fromLatin1(code));
        library.Add(entry);
    }
    // The standard templates of JD's print program, for JD Express and for a partner courier JD serves.
    library.Add(LibraryEntry(QStringLiteral("JdJD"), QStringLiteral("京东快递一联单【京东官方】"), jd, 2,
                             PrintProgramExts("Jdwl", QStringLiteral("https://template-content.jd.com/template-oss?tempCode=jdkd76x110"))));
    // The courier stays YTO while the provider is Jdwl, so a search by courier code also finds
    // this entry beside the Cainiao, Pinduoduo, Douyin and Kuaishou ones.
    library.Add(LibraryEntry(QStringLiteral("JdYTO"), QStringLiteral("京东圆通一联单【京东官方】"), WorldCourier("YTO"), 2,
                             PrintProgramExts("Jdwl", QStringLiteral("https://template-content.jd.com/template-oss?tempCode=yto76x130"))));
    return library;
}

TJson SimSellerWorld::Coverage(const QString &courierCode)
{
    // A code outside the courier table keeps this default and is treated as reaching the remote
    // provinces.
    bool remote = true;
    for (const TWorldCourier &courier : WorldCouriers)
        if (courierCode == QLatin1String(courier.code))
            remote = courier.remote;
    // The county level: the counties, and the cities without counties below them.
    const TJson &areas = DivisionAreas();
    // Holds the four-digit city prefixes that have a county. With 440106 in the table, 4401 is
    // noted and the city 440100 is left out below, while a 441900 with no county under 4419 stays
    // and stands for itself. It needs a pass of its own, since the table lists cities before their
    // counties.
    QSet<QString> citiesWithCounties;
    for (int i = 0; i < areas.Count(); ++i) {
        const QString code = areas[i].ValueByName("code");
        if (code.size() == 6 && !code.endsWith(QLatin1String("00")))
            citiesWithCounties.insert(code.left(4));
    }
    TJson list = TJson::Array();
    for (int i = 0; i < areas.Count(); ++i) {
        const QString code = areas[i].ValueByName("code");
        // Nine-digit townships and whole provinces are dropped here.
        if (code.size() != 6 || code.endsWith(QLatin1String("0000")))
            continue;
        if (code.endsWith(QLatin1String("00")) && citiesWithCounties.contains(code.left(4)))
            continue;
        TJson entry = TJson::Object();
        entry.Add("areaCode", code);
        // Three outcomes: a remote county the courier does not reach has an empty coverage text
        // and a refusal in the other; a remote one it does reach is delivered in town only; the
        // rest is covered in full. For 650102, ZTO takes the first and YTO the second.
        const bool far = RemoteArea(code);
        entry.Add("coverRemark", far && !remote ? QString() : far ? QStringLiteral("市区派送，乡镇自提") : QStringLiteral("全境派送"));
        entry.Add("uncoverRemark", far && !remote ? QStringLiteral("偏远地区暂不派送") : QStringLiteral("无"));
        list.Add(std::move(entry));
    }
    return list;
}

void AddSellerWorld(TVendorSim &sim)
{
    sim.AddSeeder(SeedSellerWorld);
}
