// The custom-area template editor on both backends with a print family of the test's own (a platform
// "Lay" whose waybill service builds a page of text boxes in a small XML of millimetres, as the
// Pinduoduo, JD, Douyin and Kuaishou services build theirs): a template without a provider is not
// designed, the surface is made from the page and read back, text boxes are numbered and deleted, the
// seller designs a box in the window (added, typed into, dragged) and saves it, and the local template
// server serves the saved file; the print settings, the defaults, the editing area and the library
// script.
#include "data/couriers/logistics_company_api.h"
#include "db_test.h"
#include "support/plain_platform.h"
#include "platform/helpers/ini_api.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/templates/waybill_custom_editor_form.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "runtime/http_pool.h"
#include "runtime/net_helpers.h"
#include "ui/widget_designer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// A memo of the test family's texts.
class TLayoutControl : public QPlainTextEdit, public IWaybillControl {
public:
    explicit TLayoutControl(QWidget *parent) : QPlainTextEdit(parent) {}
    QRect GetBounds() const override { return geometry(); }
    void SetBounds(const QRect &bounds) override { setGeometry(bounds); }
    // A fixed density keeps the pixel numbers the tests expect independent of the screen they run
    // on.
    int GetCurrentPPI() const override { return 96; }
};

// Millimetres: 25.4 units to the inch, from the page's corner.
class TLayoutText : public TWaybillBaseObject, public virtual IWaybillText {
public:
    TLayoutText() : TWaybillBaseObject(0, QStringLiteral("text"), QStringLiteral("text")) { FFont.Name = QStringLiteral("黑体"); FFont.Size = 9; }
    float GetHeight() const override { return FHeight; }
    void SetHeight(float value) override { FHeight = value; }
    float GetWidth() const override { return FWidth; }
    void SetWidth(float value) override { FWidth = value; }
    float GetLeft() const override { return FLeft; }
    void SetLeft(float value) override { FLeft = value; }
    float GetTop() const override { return FTop; }
    void SetTop(float value) override { FTop = value; }
    QString GetValue() const override { return FValue; }
    void SetValue(const QString &value) override { FValue = value; }
    TWaybillFont &GetFont() override { return FFont; }
    int GetAlign() const override { return FAlign; }
    void SetAlign(int value) override { FAlign = value; }
    // The vertical layout, the font scale and the object scale are constants here, and their
    // setters drop the value, so nothing of them reaches the XML.
    int GetLayout() const override { return Qt::AlignTop; }
    void SetLayout(int) override {}
    float GetFontScale() const override { return 1; }
    void SetFontScale(float) override {}
    QString GetTemplateSource() const override { return QString(); }
    IWaybillBaseObjectPtr GetParentObject() const override { return std::dynamic_pointer_cast<IWaybillBaseObject>(GetParent()); }
    // The widget becomes the memo's Qt parent and so deletes it. An owner that is not a widget
    // casts to null, and the memo then has no parent.
    IWaybillControl *CreateControl(QObject *owner) override { return new TLayoutControl(qobject_cast<QWidget *>(owner)); }
    // The object's own units already are millimetres, so the four conversions return their
    // argument; the step to pixels rests on GetScale and the control's PPI.
    float UnitsToLengthX(float value) const override { return value; }
    float UnitsToLengthY(float value) const override { return value; }
    float LengthToUnitsX(float value) const override { return value; }
    float LengthToUnitsY(float value) const override { return value; }
    QPointF GetObjectScale() const override { return QPointF(1, 1); }
    void SetObjectScale(const QPointF &) override {}
    // Pixels are millimetres × 96 / 25.4. A box at 1,1 of 60 × 8 mm starts at 3.78 pixels, cut to
    // 3, and its far edges at 61 and 9 mm fall on 230.55 and 34.02, which agrees with the 227 × 31
    // pixels the first test expects.
    QPointF GetScale() const override { return QPointF(25.4, 25.4); }
    void ApplyToControl(IWaybillControl *control) override
    {
        TWaybillBaseObject::ApplyToControl(control);
        if (auto *memo = dynamic_cast<TLayoutControl *>(control))
            memo->setPlainText(FValue);
    }
    // The counterpart of ApplyToControl: typed text lives in the memo until this copies it into
    // FValue, and the page's XML is written from FValue, so the controls must be read back before
    // the template is taken.
    void ReadFromControl(IWaybillControl *control) override
    {
        TWaybillBaseObject::ReadFromControl(control);
        if (auto *memo = dynamic_cast<TLayoutControl *>(control))
            FValue = memo->toPlainText();
    }

private:
    float FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    QString FValue;
    TWaybillFont FFont;
    int FAlign = Qt::AlignLeft;
};

// The root of the design: its size follows from the custom area, so the width and height setters
// do nothing and the size changes through SetCustomArea or a loaded area attribute.
class TLayoutPage : public TWaybillBaseObject, public virtual IWaybillPageObject {
public:
    TLayoutPage() : TWaybillBaseObject(0, QStringLiteral("page"), QStringLiteral("page")) {}
    float GetHeight() const override { return float(FArea.height()); }
    void SetHeight(float) override {}
    float GetWidth() const override { return float(FArea.width()); }
    void SetWidth(float) override {}
    // The two number lists differ in meaning: area holds left, top, right, bottom, while rect
    // holds left, top, width, height. An area of 80 × 45 mm at 2.5,1.25 is written as
    // 2.5,1.25,82.5,46.25. FromString must keep to the same order.
    QString GetTemplateSource() const override
    {
        QString text;
        QXmlStreamWriter out(&text);
        out.writeStartElement(QStringLiteral("page"));
        out.writeAttribute(QStringLiteral("area"), QStringLiteral("%1,%2,%3,%4").arg(FArea.left()).arg(FArea.top()).arg(FArea.right()).arg(FArea.bottom()));
        for (int i = 0; i < GetCount(); ++i) {
            // The page's children have to be TLayoutText, the kind FromString adds; the cast gives
            // null for another kind.
            const auto t = std::dynamic_pointer_cast<TLayoutText>(GetItems(i));
            out.writeStartElement(QStringLiteral("text"));
            out.writeAttribute(QStringLiteral("name"), t->GetDisplayName());
            out.writeAttribute(QStringLiteral("rect"), QStringLiteral("%1,%2,%3,%4").arg(t->GetLeft()).arg(t->GetTop()).arg(t->GetWidth()).arg(t->GetHeight()));
            // The writer escapes markup characters in the text, and readElementText turns them
            // back when the file is loaded.
            out.writeCharacters(t->GetValue());
            out.writeEndElement();
        }
        out.writeEndElement();
        return text;
    }
    // Replaces the page's boxes with those in the text. An error in the XML also makes atEnd()
    // true, so the loop ends on malformed text and the page keeps the boxes read up to there.
    void FromString(const QString &text) override
    {
        Clear();
        QXmlStreamReader in(text);
        while (in.readNextStartElement() || !in.atEnd()) {
            if (in.isStartElement() && in.name() == QLatin1String("page")) {
                // An area without exactly four numbers leaves the present area in force.
                const QStringList a = in.attributes().value(QStringLiteral("area")).toString().split(u',');
                if (a.size() == 4)
                    FArea = QRectF(QPointF(a[0].toDouble(), a[1].toDouble()), QPointF(a[2].toDouble(), a[3].toDouble()));
                // The next pass has to start from here. Falling through to readNext() below would
                // step onto a text element that follows directly, and readNextStartElement() would
                // then move past it, losing the first box.
                continue;
            }
            if (in.isStartElement() && in.name() == QLatin1String("text")) {
                auto t = std::make_shared<TLayoutText>();
                t->SetName(in.attributes().value(QStringLiteral("name")).toString());
                // Attributes can be read only while the reader stands on the start tag, so name
                // and rect are taken before readElementText() moves it to the end tag. A rect
                // without four parts leaves the box at zero position and size.
                const QStringList r = in.attributes().value(QStringLiteral("rect")).toString().split(u',');
                if (r.size() == 4) {
                    t->SetLeft(r[0].toFloat());
                    t->SetTop(r[1].toFloat());
                    t->SetWidth(r[2].toFloat());
                    t->SetHeight(r[3].toFloat());
                }
                t->SetValue(in.readElementText());
                Add(t);
                // As with the page element, going on to readNext() would swallow the start tag of
                // a box that follows directly.
                continue;
            }
            if (in.atEnd())
                break;
            in.readNext();
        }
    }
    // A file that cannot be opened leaves the page unchanged, whereas an empty one clears its
    // boxes.
    void LoadFromFile(const QString &fileName) override
    {
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            FromString(QString::fromUtf8(file.readAll()));
    }
    void LoadFromStream(QIODevice &stream) override { FromString(QString::fromUtf8(stream.readAll())); }
    // Truncating matters when the new design is shorter than the stored one, since the old tail
    // would otherwise remain after the closing tag.
    void SaveToFile(const QString &fileName) override
    {
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            SaveToStream(file);
    }
    void SaveToStream(QIODevice &stream) override { stream.write(GetTemplateSource().toUtf8()); }
    QRectF GetCustomArea() const override { return FArea; }
    void SetCustomArea(const QRectF &value) override { FArea = value; }
    // The page is the top of the tree and has no widget of its own; the memos are made by its text
    // boxes.
    IWaybillBaseObjectPtr GetParentObject() const override { return nullptr; }
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    float UnitsToLengthX(float value) const override { return value; }
    float UnitsToLengthY(float value) const override { return value; }
    float LengthToUnitsX(float value) const override { return value; }
    float LengthToUnitsY(float value) const override { return value; }
    QPointF GetObjectScale() const override { return QPointF(1, 1); }
    void SetObjectScale(const QPointF &) override {}
    QPointF GetScale() const override { return QPointF(25.4, 25.4); }

private:
    // Given as two corners, so 70 × 40 mm. It holds for a template that brings no page, such as
    // PDD in these tests.
    QRectF FArea{QPointF(0, 0), QPointF(70, 40)};
};

// Stores the custom area through the base class's file helpers unchanged and supplies the two
// kinds of object a design is built from.
class TLayoutWaybillService : public TBaseWaybillService {
public:
    using TBaseWaybillService::TBaseWaybillService;
    void SaveCustomAreaXml(const QString &fileName, const QString &body) override { WriteCustomAreaXml(fileName, body); }
    QString LoadCustomAreaXml(const QString &fileName) override { return ReadCustomAreaXml(fileName); }
    // Objects are asked for by interface id, so the editor need not know the family's classes.
    // Null is the answer for a kind this family does not have.
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override
    {
        if (iid == IWaybillPageObject::Iid())
            return std::make_shared<TLayoutPage>();
        if (iid == IWaybillText::Iid())
            return std::make_shared<TLayoutText>();
        return nullptr;
    }
};

class TLayoutPlatform : public TPlainPlatform {
public:
    // "Lay" is the value the templates of these tests carry as Provider in their extension, which
    // ties them to this platform.
    TLayoutPlatform() : TPlainPlatform(QStringLiteral("Lay"), QStringLiteral("版式测试")) {}

protected:
    IWaybillServicePtr CreateWaybillService() override
    {
        // shared_from_this() needs the platform to be held by a shared_ptr already, as the
        // make_shared in SetUp sees to; it could not be called from the constructor.
        return std::make_shared<TLayoutWaybillService>(std::dynamic_pointer_cast<IShopPlatformService>(shared_from_this()));
    }
};

// Both texts are named goods, which lets the first test see the second control come out as goods1.
const QString DefaultPage = QStringLiteral(R"(<page area="0,0,70,40"><text name="goods" rect="1,1,60,8">[物品明细]</text>)"
                                           R"(<text name="goods" rect="1,10,60,8">[卖家备注]</text></page>)");

// Gives each test a database with four templates, a printer list, no stored design for the two
// usable templates, and prompts that record what the user would see.
class WaybillCustomEditorTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skipped backend has no database to fill, so nothing below may run.
        if (IsSkipped())
            return;
        // Print settings saved by an earlier test would otherwise still be in the ini file when
        // this one reads it.
        QFile::remove(TIniApi::SetupFileName());
        // SetUp runs for every test on every backend, while the platform registry outlives them;
        // the static's initializer registers the family once per process.
        static const bool registered = [] {
            ShopPlatformServices().Register(std::make_shared<TLayoutPlatform>());
            return true;
        }();
        Q_UNUSED(registered);
        // The first function lists the printers and the second names a single one. The source is
        // shared by the whole program, so TearDown has to take it away again.
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("面单机A"), QStringLiteral("面单机B")}; },
                                    [] { return QStringLiteral("面单机A"); }});
        TJson exts = TJson::Object();
        exts.Add("Provider", "Lay");
        exts.Add("standard_template_url", "http://templates.example/lay/1");
        exts.Add("custom_template", DefaultPage);
        // The four rows differ in what the editor finds: a default page without an editing size,
        // an editing size without a page, a provider that no platform answers to, and an extension
        // that is not JSON.
        Template("30001", exts.ToString());
        Template("PDD", R"({"Provider":"Lay","Editor":{"Width":300,"Height":150}})");
        Template("NOPROVIDER", R"({"Provider":"Nobody"})");
        Template("BADJSON", "{not json");
        // A stored design would be opened in place of the default page, so one left by an earlier
        // test must go.
        for (const char *code : {"30001", "PDD"})
            QFile::remove(CustomAreaTemplateFile(CustomAreaTemplateDir(), QString::fromLatin1(code), QStringLiteral(".custom.xml")));
        prompts.Inform = [this](const QString &text) { told << text; };
        // The lambda reads answer when it is called, so a test can change the user's reply after
        // the editor has been made. The prompts capture the fixture, which must outlive the
        // editors that hold them.
        prompts.Ask = [this](const QString &, const QString &, const QString &, const QString &, const QString &) { return answer; };
        prompts.Copy = [this](const QString &text) { clipboard = text; };
    }
    void TearDown() override
    {
        TSystemPrinters::SetSource({});
        ShippedDbTest::TearDown();
    }
    // The extension goes into the row as plain text, which is how the unparsable one gets in. The
    // template's name is 模板 followed by its code, and the caption and script checks rely on that.
    void Template(const char *code, const QString &exts)
    {
        TLogisticsCompanyApi::Insert(QStringLiteral("1"), QStringLiteral("YTO"), QStringLiteral("圆通速递"), QString(), QString::fromLatin1(code),
                                     QStringLiteral("模板") + QString::fromLatin1(code), 1, 1, QString(), exts, &Db());
    }
    // The tests declare the panel before the editor, so the editor is destroyed first, while the
    // panel that carries its design controls still exists.
    std::unique_ptr<TWaybillCustomEditorController> Editor(QWidget *panel)
    {
        TWaybillCustomEditorController::THost host;
        host.Prompts = prompts;
        return std::make_unique<TWaybillCustomEditorController>(std::move(host), panel);
    }

    TEditorPrompts prompts;
    QStringList told;
    QString clipboard;
    bool answer = true;
};

TEST_P(WaybillCustomEditorTest, OnlyATemplateWhoseProviderBuildsObjectsIsDesigned)
{
    QWidget panel;
    auto editor = Editor(&panel);
    // Three different ways to fail: no such row, a provider without a platform, and an extension
    // that cannot be parsed. The same editor is used throughout, so a refused template must not
    // spoil the next one.
    for (const char *code : {"MISSING", "NOPROVIDER", "BADJSON"}) {
        editor->SetTemplateCode(QString::fromLatin1(code));
        EXPECT_FALSE(editor->Supported()) << code;
        EXPECT_EQ(editor->AddText(), nullptr) << code;
    }
    EXPECT_EQ(editor->Caption(), QStringLiteral("电子面单自定义模板设计-模板BADJSON"));

    // The default page: its two texts, the second name already taken so it gets a number.
    editor->SetTemplateCode(QStringLiteral("30001"));
    ASSERT_TRUE(editor->Supported());
    EXPECT_TRUE(editor->FileName().endsWith(QStringLiteral("Template/TopLogisticsCompany/30001.custom.xml")));
    QStringList names;
    for (QWidget *control : editor->DesignControls())
        names << control->objectName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("goods"), QStringLiteral("goods1")}));
    // 1 mm from the corner, 60 × 8 mm, at 96 pixels to the inch (whole pixels).
    EXPECT_EQ(editor->ControlOf(QStringLiteral("goods"))->geometry(), QRect(3, 3, 227, 31));
    // The extension of 30001 has no Editor entry, so this is the built-in size; PDD below brings
    // its own 300 × 150.
    EXPECT_EQ(editor->EditorAreaSize(), QSize(400, 180));
    EXPECT_EQ(editor->Printers(), (QStringList{QStringLiteral("面单机A"), QStringLiteral("面单机B")}));
    editor->SetTemplateCode(QStringLiteral("PDD"));
    EXPECT_EQ(editor->EditorAreaSize(), QSize(300, 150));
    // PDD has neither a stored file nor a default page, and the boxes of 30001 must be gone after
    // the switch.
    EXPECT_TRUE(editor->DesignControls().isEmpty());

    // New texts take the smallest free number; a deleted one's number is taken again.
    EXPECT_EQ(editor->AddText()->objectName(), QStringLiteral("text_1"));
    EXPECT_EQ(editor->AddText()->objectName(), QStringLiteral("text_2"));
    EXPECT_EQ(editor->Page()->GetCount(), 2);
    // The box added last is the selected one, so text_1 has to be selected explicitly to be the
    // one deleted.
    editor->SetSelectedControl(editor->ControlOf(QStringLiteral("text_1")));
    EXPECT_TRUE(editor->DeleteSelected());
    EXPECT_EQ(editor->Page()->GetCount(), 1);
    // Deleting leaves nothing selected, so a second delete is refused with a message and text_2
    // survives. Inserting a variable needs a selection as well and fails until AddText selects its
    // new box.
    EXPECT_FALSE(editor->DeleteSelected());
    EXPECT_EQ(told.last(), TWaybillCustomEditorController::NoBoxSelected);
    EXPECT_FALSE(editor->InsertVariable(QStringLiteral("[订单编号]")));
    EXPECT_EQ(editor->AddText()->objectName(), QStringLiteral("text_1"));
    EXPECT_TRUE(editor->InsertVariable(QStringLiteral("[订单编号]")));
    // The variable was put into the memo, so finding it here shows that the template text is taken
    // from the controls as they stand, before a save.
    EXPECT_TRUE(editor->TemplateText().contains(QStringLiteral("[订单编号]")));
    // Pins the number of variables offered; adding or removing one means changing this line.
    EXPECT_EQ(CustomAreaVariableCaptions().size(), 28);
}

TEST_P(WaybillCustomEditorTest, TheSellerDesignsABoxInTheWindowAndTheTemplateServerServesIt)
{
    TfrmWaybillCustomEditor form;
    form.SetTemplateCode(QStringLiteral("30001"));
    form.show();
    // The mouse events below need a window that is really on screen, with its layout done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TWaybillCustomEditorController &editor = form.Controller();
    form.findChild<QPushButton *>(QStringLiteral("btnAddText"))->click();
    ASSERT_TRUE(form.Designing());
    auto *memo = qobject_cast<QPlainTextEdit *>(editor.SelectedControl());
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->objectName(), QStringLiteral("text_1"));
    // The controller and the form's designer must agree on the selection, since one acts on the
    // box and the other drags it.
    EXPECT_EQ(form.Designer()->SelectedWidgets(), QList<QWidget *>{memo});
    memo->setPlainText(QStringLiteral("留言："));
    // setPlainText() leaves the cursor at the start, and the variable would land in front of the
    // text instead of after it.
    memo->moveCursor(QTextCursor::End);
    editor.InsertVariable(QStringLiteral("[买家留言]"));
    // Dragged 38 pixels (9.5 steps) right and 96 (a whole inch) down.
    QWidget *viewport = memo->viewport();
    // The events go to the viewport, because in a scrolling text widget that child is what
    // receives the mouse.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // For a move Qt has no changed button, hence NoButton, while the left button is listed as held
    // so that the move counts as part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(42, 100), viewport->mapToGlobal(QPointF(42, 100)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent() delivers before it returns, so the event may live on the stack and the box has
    // moved by the time the button is released.
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(42, 100));
    // The box comes to rest on a multiple of the four-pixel step, although 38 pixels is not a
    // whole number of steps.
    EXPECT_EQ(memo->pos(), QPoint(40, 100));
    // The print settings: a printer the program lists, an offset that is no number.
    form.findChild<QLineEdit *>(QStringLiteral("edtXOffset"))->setText(QStringLiteral("abc"));
    form.findChild<QLineEdit *>(QStringLiteral("edtYOffset"))->setText(QStringLiteral("-1.5"));
    form.findChild<QCheckBox *>(QStringLiteral("chkTopLogo"))->setChecked(true);
    ASSERT_TRUE(editor.Save(form.Options()));
    TIniApi ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("30001"), QStringLiteral("printer")), QStringLiteral("面单机A"));
    // The fallback of 9 tells a stored 0 from a missing key: the offset "abc" was written as 0,
    // not left out.
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("30001"), QStringLiteral("xOffset"), 9), 0);
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("30001"), QStringLiteral("yOffset")), -1.5);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("30001"), QStringLiteral("topLogo")));
    QFile file(editor.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept for the end of the test, where the server's reply is compared with these bytes.
    const QByteArray saved = file.readAll();
    // 40 and 100 pixels are 10.58 and 26.46 mm.
    EXPECT_TRUE(saved.contains(R"(<text name="text_1" rect="10.58,26.46,)")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("留言：[买家留言]").toUtf8()));
    // Closing hides the form but does not destroy it, so the controller reference stays valid for
    // the second save.
    form.close();

    // A printer text the program does not list writes no printer, the rest all the same.
    TCustomEditorPrintOptions options;
    options.Printer = QStringLiteral("别的打印机");
    options.XOffset = QStringLiteral("2");
    ASSERT_TRUE(editor.Save(options));
    // This is still the name from the first save, as the unknown printer did not overwrite it,
    // while the offset next to it did change.
    EXPECT_EQ(ini.ReadString(QStringLiteral("30001"), QStringLiteral("printer")), QStringLiteral("面单机A"));
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("30001"), QStringLiteral("xOffset")), 2);

    // What a print program fetches from the local template server.
    TWaybillTemplateServer server(FindFreeTcpPort(21000 + (QCoreApplication::applicationPid() % 20000)));
    THttpRequest request;
    request.method = "GET";
    request.url = server.GetUrl(QStringLiteral("30001"));
    const THttpReply reply = THttpPool::Shared().Send(request);
    EXPECT_EQ(reply.status, 200);
    // The second save rewrote the file from an unchanged design, so the bytes of the first save
    // must still match.
    EXPECT_EQ(reply.body, saved);
}

TEST_P(WaybillCustomEditorTest, DefaultsTheEditingAreaAndTheLibraryScript)
{
    QWidget panel;
    auto editor = Editor(&panel);
    editor->SetTemplateCode(QStringLiteral("30001"));
    editor->AddText();
    TCustomEditorPrintOptions options;
    options.XOffset = QStringLiteral("3");
    options.TopLogo = true;
    // A refusal must leave everything alone: the page keeps its two default texts and the added
    // one.
    answer = false;
    EXPECT_FALSE(editor->RestoreDefaults(options));
    EXPECT_EQ(editor->Page()->GetCount(), 3);
    answer = true;
    ASSERT_TRUE(editor->RestoreDefaults(options));
    // The options are passed by reference and reset in place, so the form can show the defaults
    // afterwards.
    EXPECT_EQ(options.Printer, QStringLiteral("面单机A"));
    EXPECT_EQ(options.XOffset, QStringLiteral("0"));
    EXPECT_FALSE(options.TopLogo);
    EXPECT_EQ(editor->Page()->GetCount(), 2);
    EXPECT_FALSE(QFile::exists(editor->FileName()));  // nothing written before a save

    // The editing area: the custom area's size while the extension has none; taken back in pixels.
    TWaybillCustomEditorController::TEditorArea area = editor->EditorArea();
    EXPECT_EQ(area.Width, 70);
    EXPECT_EQ(area.Height, 40);
    EXPECT_EQ(area.OffsetX, QStringLiteral("0"));
    // In pixels 80 mm are 302.36 and 45 mm are 170.08, both cut to whole numbers for the
    // extension's Editor entry. The page's custom area keeps the millimetres exactly, with the far
    // corner at offset plus size.
    editor->ApplyEditorArea(80, 45, 2.5, 1.25);
    EXPECT_EQ(editor->TemplateExts()[QStringLiteral("Editor")].ToString(), QStringLiteral(R"({"Width":302,"Height":170})"));
    EXPECT_EQ(editor->Page()->GetCustomArea(), QRectF(QPointF(2.5, 1.25), QPointF(82.5, 46.25)));
    area = editor->EditorArea();
    EXPECT_EQ(area.Width, 79);  // 302 pixels are 79.9 mm, the fraction cut off
    // The offset is read from the custom area in millimetres, so unlike the width it comes back
    // without loss.
    EXPECT_EQ(area.OffsetY, QStringLiteral("1.25"));

    // The library's update of the extension: a backslash and a quote doubled in the literal.
    editor->SetSelectedControl(editor->ControlOf(QStringLiteral("goods")));
    qobject_cast<QPlainTextEdit *>(editor->SelectedControl())->setPlainText(QStringLiteral("C:\\it's"));
    ASSERT_TRUE(editor->GenerateScript(false, QString()));
    EXPECT_TRUE(clipboard.startsWith(QStringLiteral("//模板30001\r\nupdate waybill_template set exts='{\"Provider\":\"Lay\"")));
    // The text holds one backslash. JSON makes it two and the SQL literal doubles those to four;
    // the quote passes through JSON unchanged and is doubled by SQL. The box was never saved, so
    // the script too takes the text from the control.
    EXPECT_TRUE(clipboard.contains(QStringLiteral("C:\\\\\\\\it''s"))) << clipboard.toStdString();
    EXPECT_TRUE(clipboard.endsWith(QStringLiteral(" where code='30001';")));
    EXPECT_EQ(told.last(), QStringLiteral("代码已经复制到剪贴板，请在其它位置粘贴"));
}

// A stored file cut short (a crash while writing, a hand edit) opens with a message and is not saved over
// by the empty page; the defaults, once chosen, may replace it.
TEST_P(WaybillCustomEditorTest, ABrokenStoredFileIsToldAndNotSavedOver)
{
    const QString fileName = CustomAreaTemplateFile(CustomAreaTemplateDir(), QStringLiteral("30001"), QStringLiteral(".custom.xml"));
    // The text stops inside the first box, with neither the text nor the page element closed.
    const QByteArray broken = R"(<page area="0,0,70,40"><text name="goods" rect="1,1,60,8">[物品明细])";
    {
        // The folder may not exist yet, as no design has been saved at this point.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed at the end of this block, which flushes the bytes to disk before the
        // editor opens it.
        file.write(broken);
    }
    QWidget panel;
    auto editor = Editor(&panel);
    editor->SetTemplateCode(QStringLiteral("30001"));
    EXPECT_TRUE(editor->FileBroken());
    // Guards first() below, which must not be called on an empty list.
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.first(), TWaybillCustomEditorController::BrokenFileText.arg(fileName));

    TCustomEditorPrintOptions options;
    // Both ways of saving have to refuse, and the stored bytes are then compared to show that
    // neither touched them.
    EXPECT_FALSE(editor->Save(options));
    EXPECT_FALSE(editor->SaveFileOnly(false, QString()));
    EXPECT_EQ(told.last(), TWaybillCustomEditorController::SaveRefusedText);
    QFile kept(fileName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);
    // The same QFile is opened again below, which fails while it is still open.
    kept.close();

    answer = true;
    // Restoring the defaults lifts the block without writing; the broken file is replaced by the
    // Save that follows.
    ASSERT_TRUE(editor->RestoreDefaults(options));
    EXPECT_FALSE(editor->FileBroken());
    ASSERT_TRUE(editor->Save(options));
    EXPECT_EQ(told.last(), QStringLiteral("保存成功"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(kept.readAll()), editor->TemplateText());
}

// The TEST_P bodies above run only through an instantiation, which this line supplies for the
// suite.
VELMORA_DB_TEST_SUITE(WaybillCustomEditorTest);

} // namespace
