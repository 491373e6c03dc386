/*
 * Builds the dialog in code and moves its settings between the widgets and FController, which
 * holds the state and does the saving. Refresh copies controller to widgets and ReadBack copies
 * widgets to controller; list row i and controller index i mean the same province in both. Showing
 * the dialog runs FController.FormShow and then Refresh, while saving runs ReadBack and then Save.
 * Edits stay in the widgets until one of the buttons reads them back.
 */
#include "orders/pipeline/download/comn_filter_form.h"

#include "ui/message_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmComnFilter::TfrmComnFilter(QWidget *parent, TIniFile *ini) : QDialog(parent), FController(ini)
{
    setWindowTitle(QStringLiteral("多平台共有项"));
    auto *layout = new QVBoxLayout(this);

    auto *provinces = new QGroupBox(QStringLiteral("省份过滤下载【淘宝、天猫、分销、拍拍、京东、阿里巴巴、一号店、当当网】"), this);
    auto *provinceLayout = new QVBoxLayout(provinces);
    lstProvinces = new QListWidget(provinces);
    lstProvinces->setFlow(QListView::LeftToRight);
    lstProvinces->setWrapping(true);
    lstProvinces->setResizeMode(QListView::Adjust);
    for (const QString &province : TComnFilterController::Provinces()) {
        auto *item = new QListWidgetItem(province, lstProvinces);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    provinceLayout->addWidget(lstProvinces);
    auto *choices = new QHBoxLayout;
    // ReadBack has to run before the choice: Refresh afterwards rewrites all the widgets, so a
    // flag colour just typed would be lost, and an inversion would work on old ticks instead of
    // those on screen.
    auto addChoice = [&](const QString &caption, void (TComnFilterController::*choose)()) {
        auto *button = new QPushButton(caption, provinces);
        connect(button, &QPushButton::clicked, this, [this, choose] {
            ReadBack();
            (FController.*choose)();
            Refresh();
        });
        choices->addWidget(button);
    };
    addChoice(QStringLiteral("全选"), &TComnFilterController::CheckAll);
    addChoice(QStringLiteral("全不选"), &TComnFilterController::CheckNone);
    addChoice(QStringLiteral("反选"), &TComnFilterController::Invert);
    choices->addStretch();
    provinceLayout->addLayout(choices);
    layout->addWidget(provinces);

    auto *flags = new QGroupBox(QStringLiteral("下载后自动插旗【仅淘宝、天猫、分销平台】"), this);
    auto *flagLayout = new QHBoxLayout(flags);
    chkAutoFlag = new QCheckBox(QStringLiteral("启用（慢）"), flags);
    cbxFlag = new QComboBox(flags);
    cbxFlag->setEditable(true);
    cbxFlag->setToolTip(QStringLiteral("选择旗帜颜色"));
    cbxFlag->addItems(TComnFilterController::FlagColours());
    flagLayout->addWidget(chkAutoFlag);
    flagLayout->addWidget(cbxFlag);
    flagLayout->addStretch();
    layout->addWidget(flags);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("保 存"), this);
    Button2 = new QPushButton(QStringLiteral("退 出"), this);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TfrmComnFilter::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 420);
}

void TfrmComnFilter::showEvent(QShowEvent *event)
{
    // FormShow comes first so that Refresh shows the state it leaves in the controller.
    FController.FormShow();
    Refresh();
    QDialog::showEvent(event);
}

void TfrmComnFilter::Refresh()
{
    for (int i = 0; i < lstProvinces->count(); ++i)
        lstProvinces->item(i)->setCheckState(FController.Checked(i) ? Qt::Checked : Qt::Unchecked);
    chkAutoFlag->setChecked(FController.AutoFlag());
    // The stored text need not be one of the offered colours. Clearing the index first drops the
    // list selection, and the text set next is what ReadBack takes through currentText.
    cbxFlag->setCurrentIndex(-1);
    cbxFlag->setEditText(FController.FlagText());
}

void TfrmComnFilter::ReadBack()
{
    for (int i = 0; i < lstProvinces->count(); ++i)
        FController.SetChecked(i, lstProvinces->item(i)->checkState() == Qt::Checked);
    FController.SetAutoFlag(chkAutoFlag->isChecked());
    FController.SetFlagText(cbxFlag->currentText());
}

void TfrmComnFilter::Button1Click()
{
    // Save works on the controller's state alone, so the widgets are read first. Its answer is
    // shown only where dialogs are allowed; the window closes either way.
    ReadBack();
    const QString said = FController.Save();
    if (CanShowDialogs())
        ShowMessageDialog(this, QStringLiteral("提示"), QString(), said);
    accept();
}
