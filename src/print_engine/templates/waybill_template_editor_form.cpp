/*
 * Shows the controller's state in a modal dialog and passes the user's input back to it. ShowState
 * copies controller to widgets and Take copies the edits the other way; the controller holds the
 * state between the two. A combo change goes to the matching Select call and then through
 * ShowState, which rebuilds all three combos, with FFilling keeping the signals of that rebuild
 * from being handled as choices. Code that sets the controller from outside has to call ShowState
 * before the dialog runs.
 */
#include "print_engine/templates/waybill_template_editor_form.h"

#include "platform/session/progress_view.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Filling an empty combo makes Qt select its first item and emit currentIndexChanged, so this is
// called while FFilling is set. A current of -1 undoes that automatic selection.
void Refill(QComboBox *combo, const QStringList &items, int current)
{
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(current);
}

} // namespace

TfrmWaybillTemplateEditor::TfrmWaybillTemplateEditor(QWidget *parent)
    : QDialog(parent), FController(WidgetEditorPrompts(this))
{
    setObjectName(QStringLiteral("frmWaybillTemplateEditor"));
    setWindowTitle(QStringLiteral("编辑模板"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // The boxes and edits are created without a parent; the dialog becomes their owner once the
    // form is added to its layout.
    const auto combo = [&](const char *name, const QString &label) {
        auto *box = new QComboBox;
        box->setObjectName(QString::fromLatin1(name));
        form->addRow(label, box);
        return box;
    };
    const auto edit = [&](const char *name, const QString &label) {
        auto *line = new QLineEdit;
        line->setObjectName(QString::fromLatin1(name));
        form->addRow(label, line);
        return line;
    };
    FFamily = combo("cbbPlatform", QStringLiteral("电子面单平台:"));
    FCourier = combo("cbbCompany", QStringLiteral("快递公司:"));
    FTemplate = combo("cbbTemplate", QStringLiteral("官方模板:"));
    FName = edit("edtName", QStringLiteral("模板名称:"));
    FCode = edit("edtCode", QStringLiteral("模板代码:"));
    FWidth = edit("edtWidth", QStringLiteral("自定义区宽度:"));
    FHeight = edit("edtHeight", QStringLiteral("自定义区高度:"));
    layout->addLayout(form);
    FCustom = new QPlainTextEdit;
    FCustom->setObjectName(QStringLiteral("mmoCustom"));
    layout->addWidget(FCustom, 1);
    auto *buttons = new QHBoxLayout;
    // Has no text yet: ShowState sets the caption, which depends on whether the entry is new.
    FScript = new QPushButton;
    FScript->setObjectName(QStringLiteral("btnScript"));
    FDelete = new QPushButton(QStringLiteral("生成删除脚本"));
    FDelete->setObjectName(QStringLiteral("btnDeleteScript"));
    auto *close = new QPushButton(QStringLiteral("关闭"));
    buttons->addStretch();
    buttons->addWidget(FScript);
    buttons->addWidget(FDelete);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(FFamily, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FFilling)
            return;
        FController.SelectFamily(index);
        ShowState();
    });
    connect(FCourier, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FFilling)
            return;
        FController.SelectCourier(index);
        ShowState();
    });
    connect(FTemplate, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FFilling)
            return;
        // Saves the typed name and code first, because ShowState rewrites the edits from the
        // controller. SelectTemplate comes after, so its custom text and size replace the typed
        // ones.
        Take();
        FController.SelectTemplate(index);
        ShowState();
    });
    connect(FScript, &QPushButton::clicked, this, [this] {
        // The controller does not follow typing, so the edits are fetched just before the script
        // is built.
        Take();
        FController.GenerateScript();
    });
    connect(FDelete, &QPushButton::clicked, this, [this] {
        Take();
        FController.GenerateDeleteScript();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the family combo and the script caption, so a new entry can be started without further
    // setup.
    ShowState();
}

void TfrmWaybillTemplateEditor::Take()
{
    FController.Name = FName->text();
    FController.Code = FCode->text();
    FController.CustomText = FCustom->toPlainText();
    FController.WidthText = FWidth->text();
    FController.HeightText = FHeight->text();
}

void TfrmWaybillTemplateEditor::ShowState()
{
    // Stays set until all widgets are filled. Without it, the rebuild's own index changes would
    // reach the Select calls and reset the choices being shown.
    FFilling = true;
    Refill(FFamily, FController.FamilyNames(), FController.Family());
    Refill(FCourier, FController.CourierTexts(), FController.Courier());
    Refill(FTemplate, FController.TemplateNames(), FController.Template());
    FName->setText(FController.Name);
    FCode->setText(FController.Code);
    FCustom->setPlainText(FController.CustomText);
    FWidth->setText(FController.WidthText);
    FHeight->setText(FController.HeightText);
    FScript->setText(FController.ScriptCaption());
    FDelete->setVisible(FController.DeleteVisible());
    FFilling = false;
}

void ShowTemplateScriptEditor(const QString &code, const QString &name, const QString &companyCode, const QString &exts, QWidget *parent)
{
    // Shown before the controller is set up, because SetCompanyCode may ask several shops for
    // their templates.
    const IProgressViewPtr progress = CreateProgressView(parent);
    progress->ShowProgress(QStringLiteral("编辑模板") + name, QStringLiteral("正在获取模板信息……"));
    TfrmWaybillTemplateEditor form(parent);
    TWaybillTemplateEditorController &c = form.Controller();
    // Comes before SetCompanyCode, which looks up the family and the template URL in this data.
    c.SetExts(exts);
    c.SetCompanyCode(companyCode);
    c.SetTemplateCode(code);
    c.Name = name;
    // Without this the edits would stay blank, and the next Take would overwrite the name and code
    // with empty text.
    form.ShowState();
    // Hidden before exec, which returns only when the dialog is closed.
    progress->Hide();
    form.exec();
}

void ShowNewTemplateScriptEditor(QWidget *parent)
{
    TfrmWaybillTemplateEditor form(parent);
    form.exec();
}
