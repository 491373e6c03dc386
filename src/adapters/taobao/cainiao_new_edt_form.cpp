/*
 * Puts the custom-area designer on screen and passes its edits to a controller that does the
 * loading, storing and printing. Loading a template code sets the sizes and picture, and showing
 * it then fills the option fields and builds one text edit per stored box. From then on the
 * widgets hold the working state: saving, printing and applying to all read boxes and options back
 * from them. Design mode exists while the designer hook does, and it follows the mouse between the
 * picture and the option panel. The button commands act on the last selected box, which outlives a
 * lost selection.
 */
#include "adapters/taobao/cainiao_new_edt_form.h"

#include "runtime/workers.h"
#include "ui/widget_designer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The printer list asked of the print client when it drops down.
class TPrinterCombo : public QComboBox {
public:
    TPrinterCombo(TCaiNiaoNewEdtController &controller, QWidget *parent) : QComboBox(parent), FController(controller) {}
    // Asks for the printers on each opening, so the list is current. An empty answer leaves the
    // old entries in place, the controller having told the user why.
    void showPopup() override
    {
        // Kept because clear() also empties the edit line and addItems() then picks the first
        // printer. Putting the text back keeps a chosen name even if it is not among the reported
        // ones.
        const QString current = currentText();
        const QStringList printers = FController.GetPrinters();
        if (!printers.isEmpty()) {
            clear();
            addItems(printers);
            setCurrentText(current);
        }
        QComboBox::showPopup();
    }

private:
    TCaiNiaoNewEdtController &FController;
};

QPushButton *Button(QBoxLayout *layout, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    // In a dialog push buttons are auto-default, so Enter in an offset field would otherwise press
    // one of them.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

// Gives the horizontal flag only. A text other than "center" or "right", an empty one included,
// counts as left.
Qt::Alignment AlignmentOf(const QString &align)
{
    return align == QLatin1String("center") ? Qt::AlignHCenter : align == QLatin1String("right") ? Qt::AlignRight : Qt::AlignLeft;
}

// The reverse of AlignmentOf, read from the document option that ApplyBoxLook sets. A flag that is
// neither centre nor right comes back as "left".
QString AlignOf(const QPlainTextEdit *box)
{
    const Qt::Alignment a = box->document()->defaultTextOption().alignment();
    return a & Qt::AlignHCenter ? QStringLiteral("center") : a & Qt::AlignRight ? QStringLiteral("right") : QStringLiteral("left");
}

// The look holds for the whole box, not for single paragraphs, which is why Boxes() can read it
// back from the widget. FontSize must be above zero, as QFont refuses other point sizes.
void ApplyBoxLook(QPlainTextEdit *edit, const TCaiNiaoBox &box)
{
    QFont font(box.FontFamily);
    font.setPointSize(box.FontSize);
    font.setBold(box.Bold);
    edit->setFont(font);
    // The option is copied, changed and put back, so its other settings, such as the wrap mode,
    // stay as they were.
    QTextOption option = edit->document()->defaultTextOption();
    option.setAlignment(AlignmentOf(box.Align));
    edit->document()->setDefaultTextOption(option);
}

} // namespace

// TfrmCaiNiaoFont

TfrmCaiNiaoFont::TfrmCaiNiaoFont(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCaiNiaoFont"));
    setWindowTitle(QStringLiteral("设置样式"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FAlign = new QComboBox;
    FAlign->setObjectName(QStringLiteral("cbbAlign"));
    // These captions are also the values handed to CheckFont and ApplyFont, so a changed wording
    // here must be changed there too. The same goes for the weights below.
    FAlign->addItems({QStringLiteral("左对齐"), QStringLiteral("右对齐"), QStringLiteral("居中对齐")});
    FFamily = new QComboBox;
    FFamily->setObjectName(QStringLiteral("cbbFontFamily"));
    FFamily->setEditable(true);
    FFamily->addItems(QFontDatabase::families());
    FSize = new QLineEdit;
    FSize->setObjectName(QStringLiteral("edtFontSize"));
    FWeight = new QComboBox;
    FWeight->setObjectName(QStringLiteral("cbbFontWeight"));
    FWeight->addItems({QStringLiteral("标准"), QStringLiteral("加粗")});
    form->addRow(QStringLiteral("对齐方式"), FAlign);
    form->addRow(QStringLiteral("字体类型"), FFamily);
    form->addRow(QStringLiteral("字体大小"), FSize);
    form->addRow(QStringLiteral("字体粗细"), FWeight);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    QPushButton *ok = Button(buttons, "btn2", QStringLiteral("确 定"));
    QPushButton *quit = Button(buttons, "btn3", QStringLiteral("退 出"));
    layout->addLayout(buttons);
    // A failed check leaves the dialog open with the input as typed; accept() runs after a
    // complete choice only.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Confirm())
            accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before each exec(), because the dialog is reused and would otherwise show the choice
// made for the previous box. A centred bold box of size 12 shows as "居中对齐", "12" and "加粗".
void TfrmCaiNiaoFont::Take(const TCaiNiaoBox &box)
{
    FAlign->setCurrentText(box.Align == QLatin1String("right")    ? QStringLiteral("右对齐")
                           : box.Align == QLatin1String("center") ? QStringLiteral("居中对齐")
                                                                  : QStringLiteral("左对齐"));
    // The combo is editable, so it shows the box's family even when no installed font has that
    // name.
    FFamily->setCurrentText(box.FontFamily);
    FSize->setText(QString::number(box.FontSize));
    FWeight->setCurrentText(box.Bold ? QStringLiteral("加粗") : QStringLiteral("标准"));
}

// Passes the raw field texts and the families installed at this moment to CheckFont. An empty
// message means the choice is complete.
bool TfrmCaiNiaoFont::Confirm()
{
    const QString error = TCaiNiaoNewEdtController::CheckFont(FFamily->currentText(), QFontDatabase::families(), FSize->text(),
                                                              FAlign->currentText(), FWeight->currentText());
    if (error.isEmpty())
        return true;
    WidgetEditorPrompts(this).Tell(error);
    return false;
}

// Expects Confirm() to have passed, since ApplyFont takes a checked choice. Name, bounds and text
// of the box are not passed on, so the caller should hand in a filled box.
void TfrmCaiNiaoFont::ApplyTo(TCaiNiaoBox &box) const
{
    TCaiNiaoNewEdtController::ApplyFont(box, FFamily->currentText(), FSize->text(), FAlign->currentText(), FWeight->currentText());
}

// TfrmCaiNiaoNewEdt

TfrmCaiNiaoNewEdt::TfrmCaiNiaoNewEdt(TCaiNiaoNewEdtController::THost host, QWidget *parent)
    : QDialog(parent), FController([&] {
          // Without an Inform prompt the whole set of prompts is replaced by dialogs over this
          // window. Using "this" here is possible because the QDialog base is built before the
          // member.
          if (!host.Prompts.Inform)
              host.Prompts = WidgetEditorPrompts(this);
          return std::move(host);
      }())
{
    setObjectName(QStringLiteral("frmCaiNiaoNewEdt"));
    setWindowTitle(TCaiNiaoNewEdtController::Caption);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    FTools = new QWidget;
    FTools->setObjectName(QStringLiteral("pnl1"));
    auto *tools = new QHBoxLayout(FTools);
    QPushButton *insert = Button(tools, "btnInsertVar", QStringLiteral("在光标处插入变量"));
    QPushButton *remove = Button(tools, "btnDeleteBox", QStringLiteral("删除当前文本框"));
    QPushButton *font = Button(tools, "btnFont", QStringLiteral("设置文本框字体"));
    QPushButton *add = Button(tools, "btnAddBox", QStringLiteral("添加文本框"));
    leftLayout->addWidget(FTools);
    FDesignPanel = new QWidget;
    FDesignPanel->setObjectName(QStringLiteral("pnlDesignArea"));
    FPicture = new QLabel(FDesignPanel);
    FPicture->setObjectName(QStringLiteral("imgMuban"));
    // The picture is stretched to the label, which Layout() gives the editor's size, so image and
    // boxes share one pixel scale whatever the image's resolution.
    FPicture->setScaledContents(true);
    FCustom = new QWidget(FDesignPanel);
    FCustom->setObjectName(QStringLiteral("pnlCustom"));
    FCustom->setProperty("designContainer", true);
    FCustom->setAutoFillBackground(true);
    QPalette palette = FCustom->palette();
    // An alpha of 200 out of 255 is about 78 % opaque: the waybill shows faintly through the
    // design area while the boxes stay readable. The fill needs setAutoFillBackground, as a child
    // widget does not paint its background by itself.
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 200));
    FCustom->setPalette(palette);
    leftLayout->addWidget(FDesignPanel, 1);
    layout->addWidget(left, 1);

    FOptions = new QWidget;
    FOptions->setObjectName(QStringLiteral("pnlOptions"));
    FOptions->setFixedWidth(TCaiNiaoNewEdtController::OptionsPanelWidth);
    auto *options = new QVBoxLayout(FOptions);
    auto *form = new QFormLayout;
    FPrinter = new TPrinterCombo(FController, FOptions);
    FPrinter->setObjectName(QStringLiteral("cbbAssignPrinter"));
    // The list is empty until it first drops down. An editable combo can still show the stored
    // printer, where a fixed one would ignore setCurrentText.
    FPrinter->setEditable(true);
    form->addRow(QStringLiteral("打印机"), FPrinter);
    FOffsetTop = new QLineEdit;
    FOffsetTop->setObjectName(QStringLiteral("OffsetTop_edt"));
    form->addRow(QStringLiteral("垂直偏移量（正为下，负为上）"), FOffsetTop);
    form->addRow(QString(), new QLabel(QStringLiteral("毫米")));
    FOffsetLeft = new QLineEdit;
    FOffsetLeft->setObjectName(QStringLiteral("OffsetLeft_edt"));
    form->addRow(QStringLiteral("水平偏移量（正为右，负为左）"), FOffsetLeft);
    form->addRow(QString(), new QLabel(QStringLiteral("毫米")));
    options->addLayout(form);
    FLogoUp = new QCheckBox(QStringLiteral("需要打印模板上联的快递Logo"));
    FLogoUp->setObjectName(QStringLiteral("CpLogoUp_chk"));
    FLogoDown = new QCheckBox(QStringLiteral("需要打印模板下联的快递Logo"));
    FLogoDown->setObjectName(QStringLiteral("CpLogoDown_chk"));
    options->addWidget(FLogoUp);
    options->addWidget(FLogoDown);
    QPushButton *test = Button(options, "btnTestPrint", QStringLiteral("打 印 测 试"));
    QPushButton *save = Button(options, "btnSave", QStringLiteral("保 存 模 板（勿 忘）"));
    QPushButton *restore = Button(options, "btnRestore", QStringLiteral("恢 复 默 认"));
    QPushButton *import = Button(options, "btnImport", QStringLiteral("导 入 设 置"));
    QPushButton *exportButton = Button(options, "btnExport", QStringLiteral("导 出 设 置"));
    QPushButton *all = Button(options, "btnApplyAll", QStringLiteral("应用到所有菜鸟模板"));
    // The "#" only makes the text a link so that linkActivated fires; the handler supplies the
    // page itself.
    auto *tutorial = new QLabel(QStringLiteral("<a href=\"#\">点此观看教程</a>"));
    tutorial->setObjectName(QStringLiteral("lbl1"));
    options->addWidget(tutorial);
    options->addStretch();
    layout->addWidget(FOptions);

    FVariables = new QMenu(this);
    FVariables->setObjectName(QStringLiteral("pmVar"));
    FillVariableMenu(*FVariables, [this](const QString &caption) { InsertVariable(caption); });

    // The offset fields are filtered for their key presses, the widgets of the next loop for the
    // mouse entering them. Both go to eventFilter.
    for (QLineEdit *offset : {FOffsetTop, FOffsetLeft})
        offset->installEventFilter(this);
    // The cast gives the list one element type, without which the loop does not compile.
    for (QWidget *entering : {FOptions, FDesignPanel, static_cast<QWidget *>(FPicture), FTools})
        entering->installEventFilter(this);

    connect(add, &QPushButton::clicked, this, [this] { AddTextBox(); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteTextBox(); });
    connect(font, &QPushButton::clicked, this, [this] { ShowFontDialog(); });
    // Checked before the menu opens, so the user does not choose a variable for nothing. popup()
    // returns at once, and InsertVariable checks again because the box may be gone by the time an
    // entry is chosen.
    connect(insert, &QPushButton::clicked, this, [this, insert] {
        if (!FLastSelect) {
            FController.Tell(TCaiNiaoNewEdtController::NoBoxSelected);
            return;
        }
        FVariables->popup(insert->mapToGlobal(insert->rect().bottomRight()));
    });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    // ShowTemplate reads everything back from the store, so unsaved boxes and options in the
    // window are dropped.
    connect(restore, &QPushButton::clicked, this, [this] {
        FController.RestoreDefault();
        ShowTemplate();
    });
    // An empty name means the file dialog was cancelled. The options go along as they stand in the
    // window; the boxes are not handed over.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("配置文件 (*.ini)"));
        if (!file.isEmpty())
            FController.ExportSettings(file, Options());
    });
    // The window is rebuilt after a successful import only, so a cancelled or failed one keeps the
    // edits on screen.
    connect(import, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("配置文件 (*.ini)"));
        if (!file.isEmpty() && FController.ImportSettings(file))
            ShowTemplate();
    });
    connect(all, &QPushButton::clicked, this, [this] { FController.ApplyToAll(Options(), Boxes()); });
    connect(test, &QPushButton::clicked, this, [this] {
        // Keeps a second click or an edit out until TestPrint has returned.
        setEnabled(false);
        FController.TestPrint(Options(), Boxes());
        setEnabled(true);
    });
    connect(tutorial, &QLabel::linkActivated, this, [] {
        Workers().Signal(QStringLiteral("System.OpenUrl"), TJson(QStringLiteral("https://www.velmora.net/read.php?tid=687")));
    });
}

TfrmCaiNiaoNewEdt::~TfrmCaiNiaoNewEdt()
{
    // The designer goes while the design area and its boxes still exist; those are children,
    // deleted later by the base class destructor.
    FDesignerHook.reset();
}

// Fills the designer's context menu with the same methods the buttons call, so both ways keep the
// same checks.
void TfrmCaiNiaoNewEdt::BuildMenu(QMenu &menu)
{
    BuildTextBoxMenu(menu, {.Add = [this] { AddTextBox(); },
                            .Delete = [this] { DeleteTextBox(); },
                            .Font = [this] { ShowFontDialog(); },
                            .Insert = [this](const QString &caption) { InsertVariable(caption); }});
}

// Layout() takes its sizes from the controller, so the template must be loaded first. The boxes on
// screen stay those of the former template until ShowTemplate() runs.
void TfrmCaiNiaoNewEdt::SetMyTemplateCode(const QString &code)
{
    FController.SetMyTemplateCode(code);
    setWindowTitle(FController.WindowCaption());
    Layout();
}

// Places the design area at the bottom edge of the picture. With an editor of 400 × 720 and an
// area 160 high it starts at 720 - 160 = 560; an area taller than the editor starts at 0.
void TfrmCaiNiaoNewEdt::Layout()
{
    const QSize editor = FController.EditorSize();
    const QSize area = FController.DesignAreaSize();
    FDesignPanel->setFixedSize(editor);
    FPicture->setGeometry(QRect(QPoint(0, 0), editor));
    // A template without a background gets an empty pixmap, which removes the picture of the one
    // shown before.
    FPicture->setPixmap(FController.Background().isNull() ? QPixmap() : QPixmap::fromImage(FController.Background()));
    // The custom area is the foot of the waybill.
    FCustom->setGeometry(0, qMax(0, editor.height() - area.height()), area.width(), area.height());
    // The height of the tool row is added to the controller's size. The size hint is used because
    // the row may not have been laid out before the first showing.
    resize(FController.ClientSize() + QSize(0, FTools->sizeHint().height()));
}

// The design area owns the new edit. The object name carries the box's name, by which Boxes(),
// Box() and the font dialog find it again; the bounds count from the area's corner.
QPlainTextEdit *TfrmCaiNiaoNewEdt::NewBox(const TCaiNiaoBox &box)
{
    auto *edit = new QPlainTextEdit(FCustom);
    edit->setObjectName(box.Name);
    edit->setGeometry(box.Bounds);
    edit->setFrameShape(QFrame::Box);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ApplyBoxLook(edit, box);
    // Works on a copy, as replace() changes the string in place. The editor separates lines by LF,
    // so "A", CR LF, "B" goes in as "A", LF, "B", and Boxes() turns it back.
    QString text = box.Text;
    edit->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // A child added to a window already on screen stays hidden until it is shown.
    edit->show();
    return edit;
}

void TfrmCaiNiaoNewEdt::ShowTemplate()
{
    // Design mode ends before the boxes are deleted, so the designer holds none of them, and
    // starts again at the end over the new ones.
    SetDesignMode(false);
    const TCaiNiaoPrintOptions options = FController.LoadOptions();
    FPrinter->setCurrentText(options.Printer);
    FOffsetTop->setText(options.OffsetTop);
    FOffsetLeft->setText(options.OffsetLeft);
    FLogoUp->setChecked(options.TopLogo);
    FLogoDown->setChecked(options.BottomLogo);
    Layout();
    // Deleted at once rather than later: a box still waiting for deletion would be found beside
    // the new one of the same name.
    for (QPlainTextEdit *box : FCustom->findChildren<QPlainTextEdit *>(QString(), Qt::FindDirectChildrenOnly))
        delete box;
    FLastSelect = nullptr;
    for (const TCaiNiaoBox &box : FController.LoadBoxes())
        NewBox(box);
    SetDesignMode(true);
}

// Asking for the present state does nothing, which matters because each mouse entry calls this. A
// change to off discards the designer with its selection.
void TfrmCaiNiaoNewEdt::SetDesignMode(bool on)
{
    if (on == Designing())
        return;
    if (!on) {
        EndControlDesigner(FDesignerHook);
        return;
    }
    FDesignerHook = StartControlDesigner(
        this, FCustom, {}, [this](QMenu &menu) { BuildMenu(menu); },
        [this](IDesignControl *control) {
            // A selection that is no text box leaves FLastSelect alone, so the buttons still know
            // their box after it is deselected.
            if (auto *box = qobject_cast<QPlainTextEdit *>(FDesignerHook->WidgetOf(control)))
                FLastSelect = box;
        });
    // Typing goes into the boxes; the Delete command is asked for by its button.
    FDesignerHook->Hook().SetCanKeyPress(true);
    // Forgets the box right away; the QPointer would clear itself only when the widget is really
    // destroyed.
    FDesignerHook->Hook().OnDelete = [this](IDesignControl *control) {
        if (FDesignerHook->WidgetOf(control) == FLastSelect)
            FLastSelect = nullptr;
    };
    FDesignerHook->Hook().OnDbClick = [this](IDesignControl *) { ShowFontDialog(); };
}

// Reads the widgets as they are now, unsaved changes and empty boxes included.
std::vector<TCaiNiaoBox> TfrmCaiNiaoNewEdt::Boxes() const
{
    std::vector<TCaiNiaoBox> boxes;
    for (QPlainTextEdit *edit : FCustom->findChildren<QPlainTextEdit *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Marked boxes are waiting for their deletion and are still children of the area, so they
        // must be left out here.
        if (edit->property("designFreed").toBool())
            continue;
        TCaiNiaoBox box;
        box.Name = edit->objectName();
        box.Bounds = edit->geometry();
        box.Text = edit->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
        box.Align = AlignOf(edit);
        box.FontFamily = edit->font().family();
        // Yields a real point size because ApplyBoxLook sets the font in points; for a font set in
        // pixels it would be -1.
        box.FontSize = edit->font().pointSize();
        box.Bold = edit->font().bold();
        boxes.push_back(box);
    }
    return boxes;
}

// The offsets are passed on as typed text, not converted to numbers here.
TCaiNiaoPrintOptions TfrmCaiNiaoNewEdt::Options() const
{
    TCaiNiaoPrintOptions options;
    options.Printer = FPrinter->currentText();
    options.OffsetTop = FOffsetTop->text();
    options.OffsetLeft = FOffsetLeft->text();
    options.TopLogo = FLogoUp->isChecked();
    options.BottomLogo = FLogoDown->isChecked();
    return options;
}

QPlainTextEdit *TfrmCaiNiaoNewEdt::LastSelect() const
{
    return FLastSelect;
}

QPlainTextEdit *TfrmCaiNiaoNewEdt::Box(const QString &name) const
{
    return FCustom->findChild<QPlainTextEdit *>(name, Qt::FindDirectChildrenOnly);
}

// Design mode comes first because FDesignerHook is null outside it. FLastSelect is set here as
// well, so it does not depend on the designer's callback.
void TfrmCaiNiaoNewEdt::Select(QPlainTextEdit *box)
{
    SetDesignMode(true);
    FDesignerHook->Select(box);
    FLastSelect = box;
}

// Returns null, without a message, when no name is free. With velmora0 and velmora2 in use the new
// box becomes velmora1; the name of a box marked as deleted is free again.
QPlainTextEdit *TfrmCaiNiaoNewEdt::AddTextBox()
{
    QStringList used;
    for (const TCaiNiaoBox &box : Boxes())
        used << box.Name;
    const QString name = TCaiNiaoNewEdtController::NextBoxName(used);
    if (name.isEmpty())
        return nullptr;
    TCaiNiaoBox box;
    box.Name = name;
    // At 4 pixels per mm this is 37.5 × 5.25 mm in the top-left corner. Font and alignment keep
    // the defaults of TCaiNiaoBox.
    box.Bounds = QRect(0, 0, 150, 21);
    QPlainTextEdit *edit = NewBox(box);
    Select(edit);
    return edit;
}

bool TfrmCaiNiaoNewEdt::DeleteTextBox()
{
    if (!FLastSelect) {
        FController.Tell(TCaiNiaoNewEdtController::NoBoxSelected);
        return false;
    }
    // The designer deletes its selection on the Delete key, which is the boxes' own while typing.
    SetDesignMode(true);
    // Design mode may have just restarted with nothing selected. If the box is already part of a
    // larger selection, that selection stays and the key applies to all of it.
    if (!FDesignerHook->SelectedWidgets().contains(FLastSelect))
        FDesignerHook->Select(FLastSelect);
    TDesignerHook &hook = FDesignerHook->Hook();
    // Key handling is switched over for this one simulated key and must be switched back, or
    // typing would no longer reach the boxes.
    hook.SetCanKeyPress(false);
    hook.DesignKeyDown(Qt::Key_Delete, Qt::NoModifier);
    hook.SetCanKeyPress(true);
    FLastSelect = nullptr;
    return true;
}

bool TfrmCaiNiaoNewEdt::ShowFontDialog()
{
    if (!FLastSelect) {
        FController.Tell(TCaiNiaoNewEdtController::NoBoxSelected);
        return false;
    }
    // Made on first use and kept as a child of this window.
    if (!FFont)
        FFont = new TfrmCaiNiaoFont(this);
    TCaiNiaoBox box;
    // The name links the widget to its record, so names must differ within the area.
    for (const TCaiNiaoBox &b : Boxes())
        if (b.Name == FLastSelect->objectName())
            box = b;
    FFont->Take(box);
    if (FFont->exec() != QDialog::Accepted)
        return false;
    FFont->ApplyTo(box);
    // Changes the widget's look only; nothing is stored until the template is saved.
    ApplyBoxLook(FLastSelect, box);
    return true;
}

bool TfrmCaiNiaoNewEdt::InsertVariable(const QString &caption)
{
    if (!FLastSelect) {
        FController.Tell(TCaiNiaoNewEdtController::NoBoxSelected);
        return false;
    }
    // The caret goes behind what was put in.
    QTextCursor cursor = FLastSelect->textCursor();
    // Text selected in the box is replaced by the caption. The cursor is a copy, so it must be set
    // back for the visible caret to move.
    cursor.insertText(caption);
    FLastSelect->setTextCursor(cursor);
    // The click on the button or menu took the focus; typing should go on in the box.
    FLastSelect->setFocus();
    return true;
}

// Returns what the controller reports. A box holding only spaces or line breaks is not empty and
// stays.
bool TfrmCaiNiaoNewEdt::Save()
{
    setEnabled(false);
    // A box without text goes.
    for (QPlainTextEdit *edit : FCustom->findChildren<QPlainTextEdit *>(QString(), Qt::FindDirectChildrenOnly))
        if (edit->toPlainText().isEmpty()) {
            if (edit == FLastSelect)
                FLastSelect = nullptr;
            // deleteLater() acts only once control is back in the event loop, so the mark is what
            // keeps these boxes out of the Boxes() call below.
            edit->setProperty("designFreed", true);
            edit->hide();
            edit->deleteLater();
        }
    const bool saved = FController.SaveTemplateSettings(FController.MyTemplateCode(), true, Options(), Boxes());
    setEnabled(true);
    return saved;
}

bool TfrmCaiNiaoNewEdt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        // Over the options the widgets are for use; over the picture and its tools they are designed.
        SetDesignMode(watched != FOptions);
        // The event is watched, not consumed, so the widget still gets it.
        return false;
    }
    if (event->type() == QEvent::KeyPress && (watched == FOffsetTop || watched == FOffsetLeft)) {
        auto *edit = static_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Keys such as the arrows carry no text and go to the field unchecked; at(0) below needs
        // at least one character.
        if (text.isEmpty() || key->key() == Qt::Key_Backspace)
            return false;
        // Returning true swallows the refused character before the field sees it.
        if (!TCaiNiaoNewEdtController::OffsetKeyAllowed(edit->text(), text.at(0)))
            return true;
        // A sign goes in front.
        if (text.at(0) == u'-')
            edit->setCursorPosition(0);
        // The field inserts the character itself. With "12" and the caret at the end, "-" is put
        // in at position 0 and gives "-12".
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape ends the dialog as accepted instead of QDialog's usual rejection. It does not save.
void TfrmCaiNiaoNewEdt::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The window is kept for the next showing, so the designer must not stay active on it meanwhile;
// ShowTemplate() starts it again.
void TfrmCaiNiaoNewEdt::closeEvent(QCloseEvent *event)
{
    SetDesignMode(false);
    QDialog::closeEvent(event);
}

void ShowCaiNiaoNewEdt(const QString &templateCode, TCaiNiaoNewEdtController::THost host, QWidget *parent)
{
    // The QPointer turns null if the parent deletes the window, and the next call then builds a
    // new one. While it lives, the host and parent of later calls are not used.
    static QPointer<TfrmCaiNiaoNewEdt> shared;
    if (!shared)
        shared = new TfrmCaiNiaoNewEdt(std::move(host), parent);
    // The code must be loaded before ShowTemplate() reads the options and boxes stored under it.
    // exec() then blocks until the window is closed.
    shared->SetMyTemplateCode(templateCode);
    shared->ShowTemplate();
    shared->exec();
}
