/*
 * Lays out two boxes, four command buttons and a tree, and hands the user's actions to the
 * controller. Run copies the boxes into the controller, calls one command and lets ShowTree copy
 * the result back. A click on a node selects it in the controller first and then fills the boxes
 * from there.
 */
#include "items/masters/item_kind_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// FController keeps a reference to FPrompts, so FPrompts has to stay declared before it in the
// class: members are built in declaration order.
TfrmAddEditItemKind::TfrmAddEditItemKind(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("TfrmAddEditItemKind"));
    setWindowTitle(TItemKindController::Caption);
    resize(420, 520);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FName = new QLineEdit(this);
    FName->setObjectName(QStringLiteral("TopKind_edt"));
    FXuhao = new QLineEdit(this);
    FXuhao->setObjectName(QStringLiteral("TopXuhao_edt"));
    // The validator limits typing, but Run reads the text as it stands, so a blank box still
    // reaches the controller, which has its own fallback.
    FXuhao->setValidator(new QIntValidator(0, 1000000, FXuhao));
    form->addRow(QStringLiteral("分类名称"), FName);
    form->addRow(QStringLiteral("排序序号"), FXuhao);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    const struct {
        const char *name;
        const char *caption;
        void (TItemKindController::*command)();
    } commands[] = {{"NewKind_btn", "新建大类", &TItemKindController::NewKind},
                    {"NewSubKind_btn", "新建子类", &TItemKindController::NewSubKind},
                    {"DeleteKind_btn", "删除分类", &TItemKindController::Delete},
                    {"EditKind_btn", "修改分类", &TItemKindController::Edit}};
    for (const auto &c : commands) {
        auto *button = new QPushButton(QString::fromUtf8(c.caption), this);
        button->setObjectName(QString::fromLatin1(c.name));
        // The member pointer is copied into the lambda because the commands array is gone once the
        // constructor returns.
        connect(button, &QPushButton::clicked, this, [this, command = c.command] { Run(command); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("ItemKind_tv"));
    FTree->setHeaderHidden(true);
    layout->addWidget(FTree, 1);
    connect(FTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // The tree has two levels, so an item with a parent is a sub-category.
        if (item->parent())
            FController.SelectSubKind(item->parent()->text(0), item->text(0));
        else
            FController.SelectKind(item->text(0));
        FName->setText(FController.Name);
        FXuhao->setText(FController.Xuhao);
    });
    NoDefaultButtons(*this);
}

void TfrmAddEditItemKind::showEvent(QShowEvent *event)
{
    // This has to come before ShowTree: it rereads the categories and drops the selection, and
    // ShowTree refills the tree only when none is selected.
    FController.Show();
    ShowTree();
    QDialog::showEvent(event);
}

void TfrmAddEditItemKind::Run(void (TItemKindController::*command)())
{
    FController.Name = FName->text();
    FController.Xuhao = FXuhao->text();
    (FController.*command)();
    ShowTree();
}

void TfrmAddEditItemKind::ShowTree()
{
    FName->setText(FController.Name);
    FXuhao->setText(FController.Xuhao);
    // A selection that survives a command means the command stopped at a check, so the tree still
    // matches and keeps its highlight and expansion. After a rebuild the selection is gone and the
    // tree is filled again.
    if (!FController.SelectedKind().isEmpty())
        return;
    FTree->clear();
    for (const auto &[kind, subs] : FController.Tree()) {
        auto *root = new QTreeWidgetItem(QStringList{kind});
        for (const QString &sub : subs)
            root->addChild(new QTreeWidgetItem(QStringList{sub}));
        FTree->addTopLevelItem(root);
    }
    FTree->expandAll();
}
