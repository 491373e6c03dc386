/*
 * Builds the windows for the batch setters and code tools and passes what the user picks to a
 * controller, which does the work and shows the messages. A setter window closes when its
 * controller's Ok returns true and stays open for another try when it returns false. Each window
 * resets its contents in showEvent, so one that is shown again starts from current data instead of
 * the last choice. A code tool runs inside the click on its start button and reports each row back
 * through two callbacks that fill the log and the progress bar.
 */
#include "items/catalogue/item_batch_forms.h"

#include "items/item_combo_box.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Only the quit button is wired here, to reject. The OK button goes back through ok, because each
// dialog has its own check to run before it may close. The row has no parent yet: the caller must
// add it to a layout, which then owns it.
QHBoxLayout *BatchButtons(QDialog *dialog, QPushButton **ok)
{
    auto *row = new QHBoxLayout;
    *ok = new QPushButton(QStringLiteral("确定"), dialog);
    (*ok)->setObjectName(QStringLiteral("Ok_btn"));
    auto *quit = new QPushButton(QStringLiteral("退出"), dialog);
    quit->setObjectName(QStringLiteral("Exit_btn"));
    QObject::connect(quit, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addStretch(1);
    row->addWidget(*ok);
    row->addWidget(quit);
    return row;
}

} // namespace

TfrmItemNameSetter::TfrmItemNameSetter(TItemNameSetterController::TKind kind, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(kind, FPrompts)
{
    const bool supplier = kind == TItemNameSetterController::TKind::Supplier;
    setObjectName(supplier ? QStringLiteral("TfrmMarkSupplyCompany") : QStringLiteral("TfrmMarkTopItemHouse"));
    setWindowTitle(FController.Caption());
    resize(360, 120);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FName = new TItemComboBox(this);
    FName->setObjectName(supplier ? QStringLiteral("TopSupplyCompany_cb") : QStringLiteral("TopItemHouse_cb"));
    FName->setMaxVisibleItems(20);
    // Runs on each refill, so names added elsewhere show up without a new dialog. The list is cut
    // to its first 1000 entries; a later name can still be typed, as Ok takes the text and not an
    // index.
    FName->Filler = [this] { return FController.Choices().mid(0, 1000); };
    form->addRow(supplier ? QStringLiteral("供应商") : QStringLiteral("商品仓库"), FName);
    layout->addLayout(form);
    QPushButton *ok = nullptr;
    layout->addLayout(BatchButtons(this, &ok));
    // A false result means the controller has already told the user why, so the dialog just stays
    // open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (FController.Ok(FName->currentText()))
            accept();
    });
    NoDefaultButtons(*this);
}

// Empties the box before refilling it, so a name from the previous use can't be applied by mistake
// to the items ticked now.
void TfrmItemNameSetter::showEvent(QShowEvent *event)
{
    FName->clear();
    FName->setEditText(QString());
    FName->Refill();
    QDialog::showEvent(event);
}

TfrmItemEditKind::TfrmItemEditKind(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("TfrmItemEditKind"));
    setWindowTitle(TItemEditKindController::Caption);
    resize(360, 420);
    auto *layout = new QVBoxLayout(this);
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("ItemKind_tv"));
    FTree->setHeaderHidden(true);
    layout->addWidget(FTree, 1);
    QPushButton *ok = nullptr;
    layout->addLayout(BatchButtons(this, &ok));
    // Without a current node both texts are empty, and the controller asks for a choice. For a
    // top-level node only the parent text is empty, which tells the controller to set the category
    // alone.
    connect(ok, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem *item = FTree->currentItem();
        const QString node = item ? item->text(0) : QString();
        const QString parentText = item && item->parent() ? item->parent()->text(0) : QString();
        if (FController.Ok(parentText, node))
            accept();
    });
    NoDefaultButtons(*this);
}

// Rebuilds the tree from the database on each show. Clearing deletes the old nodes, and the new
// ones belong to the tree once added, so nothing is freed by hand.
void TfrmItemEditKind::showEvent(QShowEvent *event)
{
    FTree->clear();
    for (const auto &[kind, subs] : FController.Tree()) {
        auto *root = new QTreeWidgetItem(QStringList{kind});
        for (const QString &sub : subs)
            root->addChild(new QTreeWidgetItem(QStringList{sub}));
        FTree->addTopLevelItem(root);
    }
    FTree->expandAll();
    QDialog::showEvent(event);
}

TfrmItemCodeTool::TfrmItemCodeTool(TItemCodeToolController::TKind kind, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(kind, FPrompts)
{
    setObjectName(kind == TItemCodeToolController::TKind::ShortTitle ? QStringLiteral("TfrmOutIidIsShortTitle")
                                                                     : QStringLiteral("TfrmOuterSidIsBarCode"));
    setWindowTitle(FController.Caption());
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(FController.Hint(), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("Log_mmo"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("Progress_pb"));
    layout->addWidget(FProgress);
    FStart = new QPushButton(QStringLiteral("开始执行"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    layout->addWidget(FStart);
    connect(FStart, &QPushButton::clicked, this, [this] {
        // The done callback below processes events while the run is going on. With the button
        // enabled, a second click would start another run inside this one.
        FStart->setEnabled(false);
        // Enables the button again in its destructor, so this also happens when Run throws.
        struct TEnable {
            QPushButton *Button;
            ~TEnable() { Button->setEnabled(true); }
        } enable{FStart};
        FLog->clear();
        FController.Run(
            [this](int total) {
                // A maximum of 0 would turn the bar into an endless busy indicator. With no rows
                // the range is 0 to 1 and the bar stays at 0.
                FProgress->setMaximum(std::max(total, 1));
                FProgress->setValue(0);
            },
            [this](int i, const QString &line) {
                FLog->appendPlainText(line);
                // i counts from 0, so for three rows the last call has i = 2 and sets 3, a full
                // bar.
                FProgress->setValue(i + 1);
                // The run blocks the event loop; without this call the log and the bar would not
                // repaint until the end.
                QCoreApplication::processEvents();
            });
    });
    NoDefaultButtons(*this);
}

void TfrmItemCodeTool::showEvent(QShowEvent *event)
{
    FLog->clear();
    FProgress->setValue(0);
    QDialog::showEvent(event);
}
