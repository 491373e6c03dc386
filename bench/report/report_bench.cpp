// report_bench — the shipped ordinary waybill template: 1,000 groups prepared with append and written to
// one PDF, and the first page of a preview (load, prepare, the page at screen resolution, the window).
#include "report/report_engine.h"
#include "report/report_fonts.h"
#include "report/report_preview.h"
#include "report/report_templates.h"
#include "runtime/memory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Times a waybill report engine in three ways: 1,000 groups exported to PDF, a first preview page
// as an image, and the preview window drawn. All three build a TWaybillRun, which loads the
// template and feeds it made-up rows, then call PrepareGroup before using the prepared pages. The
// alias strings are lists of column=caption pairs used twice: whole as the dataset's aliases, and
// cut at the equals sign as its column names. Their order is therefore the order of the values in
// each row.
const QString ShopAliases = QStringLiteral(
    "top_seller_state=省份,top_seller_city=城市,top_seller_district=地区,top_seller_name=姓名,top_seller_phone=电话,"
    "top_seller_mobile=手机,top_seller_address=详细地址,top_seller_nick=旺旺,top_shop_name=名称,top_seller_zip=邮编,top_shop_url=网址");
// Fourteen pairs for the fourteen values of the order row below; a pair added, dropped or moved
// here needs the same change there, since values are matched by position.
const QString OrderAliases = QStringLiteral(
    "top_xuhao=序号,top_tid=订单号,top_pay_time=付款时间,top_buyer_nick=旺旺,top_plain_recv_name=姓名,top_receiver_state=省份,"
    "top_receiver_city=城市,top_receiver_district=地区,top_plain_recv_addr=详细地址,top_receiver_zip=邮编,"
    "top_plain_recv_mobile=手机,top_company_name=快递类型,top_out_sid=快递单号,top_day_no=打印编号");

// The print window's set-up: the two query datasets over the group being printed and the functions.
struct TWaybillRun {
    // The order dataset's lambda holds a pointer to this object, so a run has to stay where it was
    // built and outlive the use of its engine.
    TReportEngine Engine;
    // The group being printed; the order dataset reads it when its rows are asked for, not when
    // the dataset is added.
    int Group = 0;

    TWaybillRun()
    {
        Engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("店铺"), [] {
            // The pattern removes everything from the equals sign on, so "top_seller_zip=邮编"
            // becomes "top_seller_zip".
            return TReportRows{ShopAliases.split(',').replaceInStrings(QRegularExpression(QStringLiteral("=.*")), QString()),
                               {{QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("王小二"),
                                 QStringLiteral("0571-88886666"), QStringLiteral("13900001111"), QStringLiteral("文一西路998号"),
                                 QStringLiteral("维摩拉旗舰店"), QStringLiteral("维摩拉旗舰店"), QStringLiteral("311100"), QString()}}};
        }, ShopAliases));
        Engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("订单"), [this] {
            // Numbers are padded with zeros to a fixed width, so the texts keep their length from
            // group to group: group 7 gets order 3301234500000007, mobile 13600000007 and waybill
            // ZT4400000000007.
            return TReportRows{OrderAliases.split(',').replaceInStrings(QRegularExpression(QStringLiteral("=.*")), QString()),
                               {{qint64(Group), QStringLiteral("33012345%1").arg(Group, 8, 10, QChar('0')),
                                 QStringLiteral("2026-12-01 09:15:30"), QStringLiteral("tb_买家%1").arg(Group),
                                 QStringLiteral("收件人%1").arg(Group), QStringLiteral("广东省"), QStringLiteral("深圳市"),
                                 QStringLiteral("南山区"), QStringLiteral("科技园南区深南大道%1号").arg(Group), QStringLiteral("518057"),
                                 QStringLiteral("136%1").arg(Group, 8, 10, QChar('0')), QStringLiteral("中通快递"),
                                 QStringLiteral("ZT44%1").arg(Group, 11, 10, QChar('0')), QString::number(Group)}}};
        }, OrderAliases));
        for (const char *declaration : {"function MyOrderList(const top_xuhao: string; const AutoMerge: Boolean=true): string;",
                                        "function MyBuyerMessage(const top_xuhao: string; const AutoMerge: Boolean=true): string;",
                                        "function MySellerMemo(const top_xuhao: string; const AutoMerge: Boolean=true): string;"})
            Engine.RegisterFunction(QString::fromLatin1(declaration));
        // One handler answers for all three functions. MyOrderList builds its last quantity from
        // the length of its first argument, so "7" gives 鞋*1 and "1000" gives 鞋*4; MySellerMemo
        // falls through to an empty text.
        Engine.SetFunctionHandler([](const QString &name, const QVariantList &arguments) -> QVariant {
            if (name == QStringLiteral("MyOrderList"))
                return QStringLiteral("T恤*2，袜子*1，鞋*%1").arg(arguments[0].toString().size());
            return name == QStringLiteral("MyBuyerMessage") ? QStringLiteral("请尽快发货") : QString();
        });
        Engine.AddBeforePrint(FitBarcodeWidths);
        Engine.LoadFromText(DefaultReportTemplate(QStringLiteral("TopLogisticsCompany/PuTongDan.fr3")), QStringLiteral("PuTongDan.fr3"));
    }

    // Group is set before Prepare so that the dataset gives this group's row, and the variables of
    // the previous group are cleared first. Passing true appends to the pages already prepared,
    // which is how 1,000 calls build up one document.
    void PrepareGroup(int group)
    {
        Group = group;
        Engine.ClearVariables();
        Engine.SetVariable(QStringLiteral("xuhao"), QString::number(group));
        Engine.Prepare(true);
    }
};

void BM_WaybillPagesToPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        // A new run each round starts with no prepared pages; loading the template is thus part of
        // the measured time.
        TWaybillRun run;
        for (int group = 1; group <= 1000; ++group)
            run.PrepareGroup(group);
        // One page per group is expected. With any other count the export is not attempted and the
        // benchmark reports an error.
        if (run.Engine.PreparedPageCount() != 1000 || !run.Engine.ExportToPdf(dir.filePath(QStringLiteral("waybills.pdf"))))
            state.SkipWithError("the pages were not written");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WaybillPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Measures the whole way to the first page, from building the run to the image of page 0.
// DoNotOptimize keeps the compiler from treating the unused image as dead work.
void BM_FirstPreviewPage(benchmark::State &state)
{
    for (auto _ : state) {
        TWaybillRun run;
        run.PrepareGroup(1);
        TReportPreviewController preview(run.Engine);
        benchmark::DoNotOptimize(preview.PageImage(0));
    }
}
BENCHMARK(BM_FirstPreviewPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// show alone only asks for the window; processEvents lets Qt handle the pending events, and grab
// renders the widget, so painting is included in the time. The window uses the run's engine and is
// declared after it, so it goes first.
void BM_PreviewWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        TWaybillRun run;
        run.PrepareGroup(1);
        TfrmReportPreview window(run.Engine);
        window.show();
        QApplication::processEvents();
        window.grab();
    }
}
BENCHMARK(BM_PreviewWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start-up.
    TuneMemoryAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's font database needs a living application object, so the fonts come after app.
    EnsureReportFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
