/*
 * Builds the dialog around TWaybillCustomEditorController: it creates the widgets, hands the
 * controller callbacks for prompts, fonts, links and selection, and turns button clicks into calls
 * on it. The design and code tabs show the same page, and TabChanged carries the state of the tab
 * being left over to the other. A timer switches the control designer on and off as the pointer
 * enters and leaves the design area; adding a text box switches it on too. The constructor adds no
 * tabs, so SetTemplateCode has to follow before the dialog is of use.
 */
#include "print_engine/templates/waybill_custom_editor_form.h"

#include "runtime/command_line.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "ui/message_dialog.h"
#include "ui/picture_ex.h"
#include "ui/widget_designer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// autoDefault is off so that Enter in a line edit does not press one of these buttons, as QDialog
// would otherwise do. The button starts without a parent and gets one when its layout is installed
// in the window.
QPushButton *EditorButton(QBoxLayout *layout, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

} // namespace

TfrmWaybillCustomEditor::TfrmWaybillCustomEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWaybillCustomEditor"));
    setWindowTitle(TWaybillCustomEditorController::CaptionPrefix);
    auto *layout = new QHBoxLayout(this);
    FTabs = new QTabWidget;
    FTabs->setObjectName(QStringLiteral("pcMain"));
    FDesignTab = new QWidget;
    auto *design = new QVBoxLayout(FDesignTab);
    FPreview = new QLabel;
    FPreview->setObjectName(QStringLiteral("imgPreview"));
    FPreview->setScaledContents(true);
    design->addWidget(FPreview);
    FDesignArea = new QWidget;
    FDesignArea->setObjectName(QStringLiteral("pnlDesignArea"));
    // Sits in the design area without a layout, because Relayout and the controller set its size
    // themselves.
    FCustomPanel = new QWidget(FDesignArea);
    FCustomPanel->setObjectName(QStringLiteral("pnlCustom"));
    FCustomPanel->setProperty("designContainer", true);
    FCustomPanel->setAutoFillBackground(true);
    design->addWidget(FDesignArea);
    design->addStretch();
    FCodeTab = new QWidget;
    auto *code = new QVBoxLayout(FCodeTab);
    FSource = new QPlainTextEdit;
    FSource->setObjectName(QStringLiteral("mmoSource"));
    FSource->setReadOnly(true);
    FSource->hide();
    FCode = new QPlainTextEdit;
    FCode->setObjectName(QStringLiteral("mmoCode"));
    code->addWidget(FSource);
    code->addWidget(FCode, 1);
    // None of the three pages is added to the tabs here; SetTemplateCode picks those that fit the
    // template.
    FUnsupportedTab = new QWidget;
    auto *unsupported = new QVBoxLayout(FUnsupportedTab);
    unsupported->addWidget(new QLabel(QStringLiteral("此模板不支持自定义区设计")));
    layout->addWidget(FTabs, 1);

    auto *side = new QVBoxLayout;
    auto *form = new QFormLayout;
    FPrinter = new QComboBox;
    FPrinter->setObjectName(QStringLiteral("cbbPrinter"));
    // Editable, so a name outside the list can be typed, but the controller stores it only when it
    // is a known printer.
    FPrinter->setEditable(true);
    form->addRow(QStringLiteral("打印机"), FPrinter);
    FXOffset = new QLineEdit;
    FXOffset->setObjectName(QStringLiteral("edtXOffset"));
    form->addRow(QStringLiteral("水平偏移量（正为右，负为左）"), FXOffset);
    FYOffset = new QLineEdit;
    FYOffset->setObjectName(QStringLiteral("edtYOffset"));
    form->addRow(QStringLiteral("垂直偏移量（正为下，负为上）"), FYOffset);
    side->addLayout(form);
    FTopLogo = new QCheckBox(QStringLiteral("需要打印模板上联的快递Logo"));
    FTopLogo->setObjectName(QStringLiteral("chkTopLogo"));
    FBottomLogo = new QCheckBox(QStringLiteral("需要打印模板下联的快递Logo"));
    FBottomLogo->setObjectName(QStringLiteral("chkBottomLogo"));
    side->addWidget(FTopLogo);
    side->addWidget(FBottomLogo);
    QPushButton *insert = EditorButton(side, "btnInsertVar", QStringLiteral("在光标处插入变量"));
    QPushButton *add = EditorButton(side, "btnAddText", QStringLiteral("添加文本框"));
    QPushButton *remove = EditorButton(side, "btnDeleteText", QStringLiteral("删除当前文本框"));
    QPushButton *font = EditorButton(side, "btnFont", QStringLiteral("设置文本框字体"));
    QPushButton *save = EditorButton(side, "btnSave", QStringLiteral("保 存 模 板（勿 忘）"));
    QPushButton *restore = EditorButton(side, "btnRestore", QStringLiteral("恢 复 默 认"));
    // The switch decides only whether the four buttons are visible; they are created and connected
    // either way.
    const bool debug = HasCommandSwitch(CurrentArguments(), QStringLiteral("Debug"));
    QPushButton *source = EditorButton(side, "btnSource", QStringLiteral("模板源码"));
    QPushButton *preview = EditorButton(side, "btnPreview", QStringLiteral("模板预览"));
    QPushButton *adjust = EditorButton(side, "btnAdjust", QStringLiteral("调整编辑区"));
    QPushButton *script = EditorButton(side, "btnScript", QStringLiteral("生成脚本"));
    for (QPushButton *b : {source, preview, adjust, script})
        b->setVisible(debug);
    auto *tutorial = new QLabel(QStringLiteral("<a href=\"#\">点此观看教程</a>"));
    side->addWidget(tutorial);
    side->addStretch();
    auto *buttons = new QHBoxLayout;
    QPushButton *ok = EditorButton(buttons, "btnOk", QStringLiteral("确定(&O)"));
    QPushButton *cancel = EditorButton(buttons, "btnCancel", QStringLiteral("取消(&C)"));
    side->addLayout(buttons);
    layout->addLayout(side);

    TWaybillCustomEditorController::THost host;
    host.Prompts = WidgetEditorPrompts(this);
    host.Debug = debug;
    // On cancel getFont returns the font it was given, so the flag is needed to tell a kept font
    // from a chosen one. Where dialogs cannot be shown, the choice counts as cancelled.
    host.ChooseFont = [this](QFont &chosen) {
        if (!CanShowDialogs())
            return false;
        bool accepted = false;
        chosen = QFontDialog::getFont(&accepted, chosen, this);
        return accepted;
    };
    // Design mode is switched on first, because the hook used in the next step comes from it.
    host.Select = [this](QWidget *control) {
        SetDesigning(true);
        FDesignerHook->Select(control);
    };
    host.OpenUrl = [](const QString &url) { Workers().Signal(QStringLiteral("System.OpenUrl"), TJson(url)); };
    // The panel must exist by now, since the controller builds its controls on it.
    FController = std::make_unique<TWaybillCustomEditorController>(std::move(host), FCustomPanel);

    auto *variables = new QMenu(this);
    variables->setObjectName(QStringLiteral("pmVar"));
    FillVariableMenu(*variables, [this](const QString &caption) { FController->InsertVariable(caption); });
    connect(insert, &QPushButton::clicked, this, [this, insert, variables] {
        // Checked before the menu opens, so no variable can be picked without a box to receive it.
        if (!FController->SelectedControl()) {
            WidgetEditorPrompts(this).Tell(TWaybillCustomEditorController::NoBoxSelected);
            return;
        }
        variables->popup(insert->mapToGlobal(insert->rect().bottomRight()));
    });
    connect(add, &QPushButton::clicked, this, [this] { FController->AddText(); });
    connect(remove, &QPushButton::clicked, this, [this] { FController->DeleteSelected(); });
    connect(font, &QPushButton::clicked, this, [this] { FController->ChooseFont(); });
    connect(save, &QPushButton::clicked, this, [this] { FController->Save(Options()); });
    connect(restore, &QPushButton::clicked, this, [this] {
        TCustomEditorPrintOptions options = Options();
        // The fields are refilled only after a yes; the ini receives the defaults when btnSave is
        // pressed.
        if (FController->RestoreDefaults(options))
            ShowOptions(options);
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        // Closes only when the file was written; a refused or failed save keeps the dialog open
        // with its edits. The print settings are not stored on this path.
        if (FController->SaveFileOnly(FTabs->currentWidget() == FCodeTab, FCode->toPlainText()))
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(source, &QPushButton::clicked, this, [this] {
        if (const IWaybillTemplatePtr t = FController->StandardTemplate()) {
            FSource->setPlainText(t->GetContent());
            FSource->show();
        }
    });
    connect(script, &QPushButton::clicked, this, [this] { FController->GenerateScript(FTabs->currentWidget() == FCodeTab, FCode->toPlainText()); });
    connect(adjust, &QPushButton::clicked, this, [this, adjust] {
        const TWaybillCustomEditorController::TEditorArea area = FController->EditorArea();
        // Owns its fields and lives until the end of the handler, so they can still be read after
        // exec() returns. As a popup it closes on a click outside, which counts as not accepted.
        QDialog drop(this, Qt::Popup);
        auto *grid = new QFormLayout(&drop);
        const auto number = [&](int value) {
            auto *edit = new QLineEdit(QString::number(value));
            edit->setFixedWidth(85);
            return edit;
        };
        grid->addRow(new QLabel(QStringLiteral("自定义区尺寸")));
        QLineEdit *width = number(area.Width), *height = number(area.Height);
        grid->addRow(QStringLiteral("宽   度"), width);
        grid->addRow(QStringLiteral("高   度"), height);
        grid->addRow(new QLabel(QStringLiteral("自定义区偏移")));
        auto *x = new QLineEdit(area.OffsetX), *y = new QLineEdit(area.OffsetY);
        grid->addRow(QStringLiteral("水平偏移"), x);
        grid->addRow(QStringLiteral("垂直偏移"), y);
        auto *box = new QDialogButtonBox;
        box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
        box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        grid->addRow(box);
        connect(box, &QDialogButtonBox::accepted, &drop, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &drop, &QDialog::reject);
        drop.move(adjust->mapToGlobal(adjust->rect().bottomLeft()));
        if (drop.exec() == QDialog::Accepted) {
            FController->ApplyEditorArea(width->text().toInt(), height->text().toInt(), x->text().toDouble(), y->text().toDouble());
            // Applying the area changes the page, so the code view is refilled to match it.
            FCode->setPlainText(FController->TemplateText());
        }
    });
    connect(preview, &QPushButton::clicked, this, [this] {
        const IWaybillTemplatePtr t = FController->StandardTemplate();
        // Without a standard template or a preview picture to load, the button does nothing.
        if (!t || t->GetPreviewUrl().isEmpty())
            return;
        TPictureEx picture;
        picture.LoadFromURL(t->GetPreviewUrl());
        if (picture.IsEmpty())
            return;
        QDialog window(this, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
        // Cuts the fixed prefix off the caption, which leaves the template's name.
        window.setWindowTitle(QStringLiteral("模板预览-") + FController->Caption().mid(TWaybillCustomEditorController::CaptionPrefix.size()));
        auto *scroll = new QScrollArea(&window);
        auto *label = new QLabel;
        label->setPixmap(QPixmap::fromImage(picture.Image()));
        scroll->setWidget(label);
        (new QVBoxLayout(&window))->addWidget(scroll);
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
        // The dialog's own size cancels out, so the window takes the picture's size, limited to
        // the screen: 1000 × 3000 on 1920 × 1040 gives 1000 × 1040, and the rest is reached by
        // scrolling.
        window.resize((size() + picture.Image().size() - size()).boundedTo(screen.size()));
        window.move(screen.center() - window.rect().center());
        window.exec();
    });
    // The link in the label has no real target; it only makes the text clickable, and the signal
    // does the opening.
    connect(tutorial, &QLabel::linkActivated, this, [] {
        Workers().Signal(QStringLiteral("System.OpenUrl"), TJson(QStringLiteral("https://www.velmora.net/read.php?tid=custom-area")));
    });
    connect(FTabs, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
    // Design mode follows the pointer: on over the design area of the active window's design tab.
    FIdle = new QTimer(this);
    FIdle->setInterval(150);
    // Ticks nearly seven times a second, which costs little because SetDesigning returns at once
    // when the state is unchanged.
    connect(FIdle, &QTimer::timeout, this, [this] {
        if (!isActiveWindow() || FTabs->currentWidget() != FDesignTab)
            return SetDesigning(false);
        SetDesigning(FDesignArea->rect().contains(FDesignArea->mapFromGlobal(QCursor::pos())));
    });
    FIdle->start();
}

TfrmWaybillCustomEditor::~TfrmWaybillCustomEditor()
{
    // The hook's callbacks reach into FController and the panel, so it goes while both still
    // exist: members and child widgets are destroyed only after this body.
    FDesignerHook.reset();
}

void TfrmWaybillCustomEditor::SetTemplateCode(const QString &code)
{
    // Ends design mode first, because loading deletes the controls the designer works on.
    SetDesigning(false);
    FController->SetTemplateCode(code);
    setWindowTitle(FController->Caption());
    // Removing tabs changes the current one. If that were signalled, TabChanged could take the
    // code tab as left and put its old text into the page just loaded. The block lasts until the
    // method ends.
    const QSignalBlocker quiet(FTabs);
    // removeTab does not delete the page widget, so the same pages can be added again for the next
    // template.
    while (FTabs->count() > 0)
        FTabs->removeTab(0);
    if (FController->Supported()) {
        FTabs->addTab(FDesignTab, QStringLiteral("设计"));
        FTabs->addTab(FCodeTab, QStringLiteral("代码"));
    } else {
        FTabs->addTab(FUnsupportedTab, QStringLiteral("不支持的模板"));
    }
    // Set by hand, since the blocked signal did not reach TabChanged.
    FLastTab = FTabs->currentIndex();
    const QString picture = FController->PreviewPictureFile();
    QImage image;
    // A missing picture passes silently; only a file that exists but cannot be read is logged. In
    // both cases the preview ends up empty.
    if (QFileInfo::exists(picture) && !image.load(picture))
        TLog::Error(QStringLiteral("自定义区模板"), QStringLiteral("加载母版图片 %1.png 失败：%2").arg(code, QStringLiteral("不是可读的图片")));
    FPreview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    FCode->setPlainText(FController->Supported() ? FController->TemplateText() : QString());
    FPrinter->clear();
    // Filled before the options are shown, because adding entries to an emptied combo box selects
    // the first one and would replace the printer set earlier.
    FPrinter->addItems(FController->Printers());
    ShowOptions(FController->LoadOptions());
    Relayout();
}

void TfrmWaybillCustomEditor::Relayout()
{
    const QSize area = FController->EditorAreaSize();
    FCustomPanel->setGeometry(0, 0, area.width(), area.height());
    FDesignArea->setFixedSize(area);
    const QPixmap picture = FPreview->pixmap();
    // Keeps the picture's proportions: 800 × 1200 at a width of 270 gives 1200 * 270 / 800 = 405.
    // Without a picture the height is 0 and the label takes no room.
    FPreview->setFixedSize(area.width(), picture.isNull() ? 0 : picture.height() * area.width() / qMax(1, picture.width()));
}

void TfrmWaybillCustomEditor::ShowOptions(const TCustomEditorPrintOptions &options)
{
    FPrinter->setCurrentText(options.Printer);
    FXOffset->setText(options.XOffset);
    FYOffset->setText(options.YOffset);
    FTopLogo->setChecked(options.TopLogo);
    FBottomLogo->setChecked(options.BottomLogo);
}

TCustomEditorPrintOptions TfrmWaybillCustomEditor::Options() const
{
    TCustomEditorPrintOptions options;
    options.Printer = FPrinter->currentText();
    options.XOffset = FXOffset->text();
    options.YOffset = FYOffset->text();
    options.TopLogo = FTopLogo->isChecked();
    options.BottomLogo = FBottomLogo->isChecked();
    return options;
}

void TfrmWaybillCustomEditor::SetDesigning(bool on)
{
    // The timer asks for the same state again and again; without this check each tick over the
    // area would start another designer.
    if (on == Designing())
        return;
    if (!on) {
        EndControlDesigner(FDesignerHook);
        return;
    }
    // The callbacks read FDesignerHook when they run, so the selection one must not fire before
    // this assignment is done.
    FDesignerHook = StartControlDesigner(
        this, FCustomPanel, {},
        [this](QMenu &menu) {
            BuildTextBoxMenu(menu, {.Add = [this] { FController->AddText(); },
                                    .Delete = [this] { FController->DeleteSelected(); },
                                    .Font = [this] { FController->ChooseFont(); },
                                    .Insert = [this](const QString &caption) { FController->InsertVariable(caption); }});
        },
        [this](IDesignControl *control) { FController->SetSelectedControl(FDesignerHook->WidgetOf(control)); });
    // Typing edits a memo: the plain arrows and Delete are no design commands here.
    FDesignerHook->Hook().SetCanKeyPress(true);
    // Makes the controller drop the control's entry and, if it was the selected one, the
    // selection.
    FDesignerHook->Hook().OnDelete = [this](IDesignControl *control) { FController->ControlRemoved(FDesignerHook->WidgetOf(control)); };
    FDesignerHook->Hook().OnDbClick = [this](IDesignControl *) { FController->ChooseFont(); };
}

void TfrmWaybillCustomEditor::TabChanged(int index)
{
    // FLastTab still names the tab being left, so it is read before it is overwritten; -1 stands
    // for no tab. Going from code (1) to design (0), the text is parsed and the controls rebuilt;
    // the other way, the controls are written out as text.
    const QWidget *left = FLastTab >= 0 ? FTabs->widget(FLastTab) : nullptr;
    FLastTab = index;
    if (left == FCodeTab)
        FController->SetTemplateText(FCode->toPlainText());
    else if (left == FDesignTab)
        FCode->setPlainText(FController->TemplateText());
}

void TfrmWaybillCustomEditor::closeEvent(QCloseEvent *event)
{
    // Stopped first, so that no later tick can switch design mode on again.
    FIdle->stop();
    SetDesigning(false);
    QDialog::closeEvent(event);
}

void ShowWaybillCustomEditor(const QString &templateCode, QWidget *parent)
{
    // Checked before the form is built, so a user without the right sees only the message.
    if (!TGlobalApi::HasRight(TRight::templateEdt)) {
        WidgetEditorPrompts(parent).Tell(QString::fromUtf8(NoRightMessage));
        return;
    }
    TfrmWaybillCustomEditor form(parent);
    form.SetTemplateCode(templateCode);
    // Blocks until the dialog is closed, which is why the form can live on the stack.
    form.exec();
}
