// The report-template designer without a screen, over the shipped packing list: objects dragged in whole
// millimetres (4 pixels) and sized with their handles, bands sized but never moved, objects added, deleted
// and undone, the properties read and refused, the tree of the design's print data with the user functions
// by category, and the save that keeps every member the engine does not understand; a foreign file is
// refused and never run.
#include "platform/model/shop_exception.h"
#include "print_engine/templates/report_designer.h"
#include "report/report_templates.h"
#include "runtime/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ReportDesignerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The shipped packing list with members of a newer program at every level.
        TJson json;
        ASSERT_TRUE(json.TryParse(DefaultReportTemplate(QStringLiteral("TopOrderInvoice/Default.fr3"))));
        json.Add(QStringLiteral("x-designer"), QStringLiteral("kept"));
        // Script text of another tool: kept as it is, never run.
        json.Add(QStringLiteral("script"), QStringLiteral("begin ShowMessage('x'); end."));
        json.ForcePath(QStringLiteral("pages[0].x-paper")) = TJson(7);
        json.ForcePath(QStringLiteral("pages[0].bands[1].x-band")) = TJson(true);
        json.ForcePath(QStringLiteral("pages[0].bands[1].objects[0].x-hint")) = TJson(QStringLiteral("sharp"));
        file = dir.filePath(QStringLiteral("Default.fr3"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(json.ToUtf8(true));
        out.close();
        host.Inform = [this](const QString &text) { told << text; };
        host.Prepare = [this](TReportEngine &engine, const TReportTemplate &edited) {
            engine.Template() = edited;
            engine.RegisterFunction(QStringLiteral("function MyNumSum(const top_xuhao: string): Integer;"), QStringLiteral("订单"),
                                    QStringLiteral("订单的商品总数"));
            engine.RegisterFunction(QStringLiteral("function MyBuyerMessage(const top_xuhao: string): string;"), QStringLiteral("订单"),
                                    QStringLiteral("买家留言"));
            engine.RegisterFunction(QStringLiteral("function MyItemImg(const num_iid: string): string;"), QStringLiteral("图片"),
                                    QStringLiteral("商品主图的文件"));
            TReportRows rows;
            rows.Columns = {QStringLiteral("订单号"), QStringLiteral("快递单号")};
            rows.Values = {{QStringLiteral("T1"), QStringLiteral("YT1000")}};
            engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("订单"), rows));
            engine.SetVariable(QStringLiteral("xuhao"), QStringLiteral("1"));
            engine.Prepare(false);
            ++prepared;
            return std::shared_ptr<void>();
        };
        host.ShowPreview = [this](TReportEngine &engine) { previewed = engine.PreparedPageCount(); };
        designer = std::make_unique<TReportDesignerController>(host);
        designer->Open(file);
    }
    // A press on the node, a move by (dx, dy) on the screen and the release.
    void Drag(IDesignControl *node, int dx, int dy)
    {
        const QPoint from = node->MapToGlobal(QPoint(1, 1));
        designer->MouseDown(node, Qt::NoModifier, QPoint(1, 1));
        designer->MouseMove(node, Qt::NoModifier, from + QPoint(dx, dy));
        designer->MouseUp(node, from + QPoint(dx, dy));
    }
    TReportObject *Object(const QString &name)
    {
        return designer->ObjectOf(designer->NodeOfObject(name));
    }
    TJson Saved() const
    {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        TJson json;
        EXPECT_TRUE(json.TryParse(in.readAll()));
        return json;
    }

    QTemporaryDir dir;
    QString file;
    TReportDesignerHost host;
    std::unique_ptr<TReportDesignerController> designer;
    QStringList told;
    int prepared = 0;
    int previewed = -1;
};

TEST_F(ReportDesignerTest, ThePageIsLaidOutAtFourPixelsAMillimetreWithItsBandsStacked)
{
    // 148 × 210 mm; margins of 10 mm; the bands follow each other from the top margin.
    EXPECT_EQ(designer->Surface().Bounds(), QRect(0, 0, 592, 840));
    ASSERT_EQ(designer->Surface().ChildControls().size(), 5u);
    EXPECT_EQ(designer->NodeOfBand(0)->Bounds(), QRect(40, 40, 512, 48));
    EXPECT_EQ(designer->NodeOfBand(1)->Bounds(), QRect(40, 88, 512, 88));
    EXPECT_EQ(designer->NodeOfBand(2)->Bounds(), QRect(40, 176, 512, 38));
    EXPECT_EQ(designer->NodeOfObject(QStringLiteral("mmReceiver"))->Bounds(), QRect(0, 40, 512, 20));
    // A flat line is two pixels high to be taken hold of; its model stays flat.
    EXPECT_EQ(designer->NodeOfObject(QStringLiteral("lnHead"))->Bounds(), QRect(0, 64, 512, 2));
    EXPECT_EQ(Object(QStringLiteral("lnHead"))->Height, 0);
    EXPECT_EQ(designer->Caption(), QStringLiteral("报表设计 - Default.fr3"));
}

TEST_F(ReportDesignerTest, DraggingMovesByWholeMillimetresAndEveryStepUndoes)
{
    IDesignControl *tid = designer->NodeOfObject(QStringLiteral("mmTid"));
    Drag(tid, 83, 6);  // 20 mm and 1 mm, the rest of a step dropped at the release
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Left, 20);
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Top, 1);
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Width, 70);
    EXPECT_TRUE(designer->Modified());
    EXPECT_EQ(designer->Caption(), QStringLiteral("报表设计 - Default.fr3 *"));
    // Untouched neighbours keep their exact values.
    EXPECT_EQ(Object(QStringLiteral("mmColPic"))->Top, 16.5);

    // The band's right handle sizes the text; a band dragged stays in its place, its height from the handle.
    designer->SelectObject(QStringLiteral("mmTid"));
    TGrabHandle *right = nullptr;
    for (const auto &h : designer->Hook().GrabHandles().Handles())
        if (h->Direct() == TGrabHandleDirect::fdRight)
            right = h.get();
    ASSERT_NE(right, nullptr);
    const QPoint at = right->Control()->ParentControl()->MapToGlobal(right->Rect().center());
    designer->HandleDown(right, at);
    designer->HandleMove(right, at - QPoint(40, 0));
    designer->HandleUp(right);
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Width, 60);
    Drag(designer->NodeOfBand(2), 0, 40);
    EXPECT_EQ(designer->NodeOfBand(2)->Bounds().top(), 176);

    designer->Undo();
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Width, 70);
    designer->Undo();
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Left, 0);
    EXPECT_EQ(Object(QStringLiteral("mmTid"))->Top, 0);
    EXPECT_FALSE(designer->CanUndo());
}

TEST_F(ReportDesignerTest, AnObjectIsDrawnOnABandDeletedAndBroughtBack)
{
    // Drawn on the summary from (40, 8) to (80, 16) in mm, as the tool draws it.
    designer->BeginAdd(TReportDesignerController::TAddKind::Barcode);
    IDesignControl *summary = designer->NodeOfBand(3);
    const QPoint from = summary->MapToGlobal(QPoint(160, 32));
    designer->MouseDown(summary, Qt::NoModifier, QPoint(160, 32));
    designer->MouseMove(summary, Qt::NoModifier, from + QPoint(160, 32));
    designer->MouseUp(summary, from + QPoint(160, 32));
    EXPECT_EQ(designer->Adding(), TReportDesignerController::TAddKind::None);
    TReportObject *barcode = Object(QStringLiteral("Barcode1"));
    ASSERT_NE(barcode, nullptr);
    EXPECT_EQ(barcode->Kind, TReportObjectKind::Barcode);
    EXPECT_EQ(QRectF(barcode->Left, barcode->Top, barcode->Width, barcode->Height), QRectF(40, 8, 40, 8));
    EXPECT_EQ(barcode->Tag, 40);
    ASSERT_EQ(designer->Hook().ControlCount(), 1);
    EXPECT_EQ(designer->Hook().GetControls(0)->ControlName(), QStringLiteral("Barcode1"));

    EXPECT_TRUE(designer->SetProperty(QStringLiteral("data"), QStringLiteral("[订单.快递单号]")));
    EXPECT_FALSE(designer->SetProperty(QStringLiteral("top"), QStringLiteral("abc")));
    EXPECT_EQ(told.last(), QStringLiteral("“abc”不是有效的数值"));
    EXPECT_FALSE(designer->SetProperty(QStringLiteral("symbology"), QStringLiteral("ean13")));
    bool shown = false;
    for (const TReportDesignerProperty &p : designer->Properties())
        if (p.Key == QLatin1String("data")) {
            EXPECT_EQ(p.Value, QStringLiteral("[订单.快递单号]"));
            shown = true;
        }
    EXPECT_TRUE(shown);

    // The preview prepares the edited template with the design's data.
    EXPECT_TRUE(designer->Preview());
    EXPECT_EQ(previewed, 1);

    EXPECT_TRUE(designer->KeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(designer->NodeOfObject(QStringLiteral("Barcode1")), nullptr);
    designer->Undo();
    ASSERT_NE(Object(QStringLiteral("Barcode1")), nullptr);
    EXPECT_EQ(Object(QStringLiteral("Barcode1"))->Data, QStringLiteral("[订单.快递单号]"));
    // Of two objects of one name ("mmTitle" in the title and the data band) only the one selected goes.
    designer->SelectObject(QStringLiteral("mmTitle"));
    designer->DeleteSelection();
    int titles = 0;
    for (const TReportBand &band : designer->Template().Pages[0].Bands)
        for (const TReportObject &o : band.Objects)
            titles += o.Name == QLatin1String("mmTitle");
    EXPECT_EQ(titles, 1);
}

TEST_F(ReportDesignerTest, TheSaveKeepsWhatTheEngineDoesNotKnowAndTheTreeShowsTheCatalogue)
{
    // Saved unchanged, the document is the one loaded.
    TJson before = Saved();
    ASSERT_TRUE(designer->Save());
    EXPECT_EQ(Saved().ToString(), before.ToString());

    Drag(designer->NodeOfObject(QStringLiteral("mmTid")), 8, 0);
    designer->AddObject(TReportDesignerController::TAddKind::Text, 4, QRectF(0, 0, 30, 5));
    ASSERT_TRUE(designer->Save());
    EXPECT_FALSE(designer->Modified());
    const TJson after = Saved();
    EXPECT_EQ(after.ValueByName(QStringLiteral("x-designer")), QStringLiteral("kept"));
    EXPECT_EQ(after.ValueByName(QStringLiteral("script")), QStringLiteral("begin ShowMessage('x'); end."));
    const TJson &page = after[QStringLiteral("pages")][0];
    EXPECT_EQ(page.IntByName(QStringLiteral("x-paper")), 7);
    EXPECT_TRUE(page[QStringLiteral("bands")][1].BoolByName(QStringLiteral("x-band")));
    const TJson &tid = page[QStringLiteral("bands")][1][QStringLiteral("objects")][0];
    EXPECT_EQ(tid.ValueByName(QStringLiteral("x-hint")), QStringLiteral("sharp"));
    EXPECT_EQ(tid.FloatByName(QStringLiteral("left")), 2);
    EXPECT_EQ(page[QStringLiteral("bands")][4][QStringLiteral("objects")].Count(), 2);
    // What the engine reads of it again.
    TReportEngine engine;
    ASSERT_TRUE(engine.LoadFromFile(file));
    EXPECT_EQ(engine.Template().Pages[0].Bands[4].Objects[1].Name, QStringLiteral("Memo1"));

    const QList<TReportDesignerTreeItem> tree = designer->Tree();
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[0].Text, QStringLiteral("数据集"));
    ASSERT_FALSE(tree[0].Children.isEmpty());
    EXPECT_EQ(tree[0].Children[0].Text, QStringLiteral("订单"));
    EXPECT_EQ(tree[0].Children[0].Children[1].Insert, QStringLiteral("[订单.快递单号]"));
    EXPECT_EQ(tree[1].Children[0].Insert, QStringLiteral("[xuhao]"));
    ASSERT_EQ(tree[2].Children.size(), 2);
    EXPECT_EQ(tree[2].Children[0].Text, QStringLiteral("订单"));
    ASSERT_EQ(tree[2].Children[0].Children.size(), 2);
    EXPECT_EQ(tree[2].Children[0].Children[0].Insert, QStringLiteral("[MyNumSum(top_xuhao)]"));
    EXPECT_TRUE(tree[2].Children[0].Children[0].Description.startsWith(QStringLiteral("订单的商品总数")));
    EXPECT_EQ(tree[2].Children[1].Text, QStringLiteral("图片"));
}

TEST_F(ReportDesignerTest, AForeignFileIsRefusedAndAMissingOneStartsEmpty)
{
    const QString foreign = dir.filePath(QStringLiteral("Foreign.fr3"));
    QFile out(foreign);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<?xml version=\"1.0\"?><TfrxReport><Script>ShowMessage('x')</Script></TfrxReport>");
    out.close();
    TReportDesignerController other(host);
    try {
        other.Open(foreign);
        FAIL() << "opened a foreign file";
    } catch (const EShopException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("不是本系统的报表模板格式"))) << e.Message().toStdString();
    }

    TReportDesignerController fresh(host);
    fresh.Open(dir.filePath(QStringLiteral("New.fr3")));
    ASSERT_EQ(fresh.Template().Pages.size(), 1u);
    EXPECT_EQ(fresh.Template().Pages[0].Bands.size(), 1u);
    fresh.AddObject(TReportDesignerController::TAddKind::Line, 0, QRectF(5, 5, 0, 0));
    ASSERT_TRUE(fresh.Save());
    TReportEngine engine;
    EXPECT_TRUE(engine.LoadFromFile(dir.filePath(QStringLiteral("New.fr3"))));
    EXPECT_EQ(engine.Template().Pages[0].Bands[0].Objects[0].Width, 30);
}

} // namespace
