/*
 * Shows the bundle's component list as a modal dialog and hands the edited text back through Run.
 * The controller owns the lines and the values of the three boxes; the handlers copy the boxes in
 * before an addition, and ShowLines and ShowBoxes copy the result out. Nothing reaches the caller
 * until the save button sets FSaved.
 */
#include "items/stock/zu_he_list_form.h"

#include "items/item_columns_model.h"
#include "ui/suggestion_popup.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TfrmZuHeList::TfrmZuHeList(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmZuHeList"));
    setWindowTitle(TZuHeListController::Caption);
    resize(760, 480);
    auto *layout = new QVBoxLayout(this);
    auto *boxes = new QHBoxLayout;
    const auto edit = [this, boxes](const char *name, const QString &label) {
        auto *form = new QFormLayout;
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        boxes->addLayout(form);
        return e;
    };
    FOuterIid = edit("TopOuterIid_edt", QStringLiteral("一级编码"));
    FOuterSid = edit("TopOuterSid_edt", QStringLiteral("二级编码"));
    FNum = edit("TopOutNum_edt", QStringLiteral("出库数量"));
    // Limits typing to whole numbers up to 1000000000. An empty box is still possible while
    // typing, and the controller's Add refuses it.
    FNum->setValidator(new QIntValidator(0, 1000000000, FNum));
    layout->addLayout(boxes);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("增加"), this);
    add->setObjectName(QStringLiteral("Add_btn"));
    auto *remove = new QPushButton(QStringLiteral("删除"), this);
    remove->setObjectName(QStringLiteral("Delete_btn"));
    auto *save = new QPushButton(QStringLiteral("确定保存"), this);
    save->setObjectName(QStringLiteral("Save_btn"));
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("Exit_btn"));
    for (QPushButton *b : {add, remove, save, quit})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("ListBox1"));
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FList, 1);

    FSuggestions = new TSuggestionPopup(FOuterIid, new TItemColumnsModel(FController.Suggestions(), TItemColumnsModel::SuggestionColumns(), this));
    FSuggestions->Grid()->setObjectName(QStringLiteral("ZuHeTipShowDbg"));
    FSuggestions->Controller().Search = [this](const QString &keyword) { return FController.Search(keyword); };
    FSuggestions->Controller().Take = [this](int row) {
        FSuggestions->Controller().Hide();
        // Without a usable row the boxes keep what was typed.
        if (!FController.Take(row))
            return;
        ShowBoxes();
        // The ids are filled in and the quantity stands at 1, so the quantity is the one value
        // left to adjust.
        FNum->setFocus();
    };

    connect(add, &QPushButton::clicked, this, [this] {
        FController.OuterIid = FOuterIid->text();
        FController.OuterSid = FOuterSid->text();
        FController.Num = FNum->text();
        // A refused addition has already shown its reason; the boxes are left as typed so they can
        // be corrected. After a successful one the controller's boxes are empty, and ShowBoxes
        // clears the widgets with them.
        if (FController.Add()) {
            ShowLines();
            ShowBoxes();
        }
    });
    // Shared by the button and the context menu, so both remove the list's current row.
    const auto removeLine = [this] {
        FController.Remove(FList->currentRow());
        ShowLines();
    };
    connect(remove, &QPushButton::clicked, this, removeLine);
    connect(FList, &QWidget::customContextMenuRequested, this, [this, removeLine](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("删除"), this, removeLine);
        menu.exec(FList->mapToGlobal(at));
    });
    connect(save, &QPushButton::clicked, this, [this] {
        // Set before accept ends the exec loop in Run, which then returns it.
        FSaved = FController.Save();
        FPrompts.Inform(ItemTexts::Finished);
        accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    NoDefaultButtons(*this);
}

// An empty optional means the dialog was left without saving, while a saved empty text means the
// bundle has no components left; callers must tell the two apart. The reset keeps an earlier run's
// result from being returned after a cancel.
std::optional<QString> TfrmZuHeList::Run(const QString &zuHeList, const QString &outerIid, const QString &outerSid)
{
    FSaved.reset();
    FController.Start(zuHeList, outerIid, outerSid);
    ShowBoxes();
    ShowLines();
    exec();
    return FSaved;
}

// Rebuilds the list in the order of Lines(), so row 2 on screen is index 2 in the controller.
// Remove relies on that, so the widget must not be sorted or filtered by itself.
void TfrmZuHeList::ShowLines()
{
    FList->clear();
    FList->addItems(FController.Lines());
}

void TfrmZuHeList::ShowBoxes()
{
    FOuterIid->setText(FController.OuterIid);
    FOuterSid->setText(FController.OuterSid);
    FNum->setText(FController.Num);
}
