/*
 * Builds a dialog of three like groups, each scrambling the text of its source box into its result
 * box. The constructor takes titles, numbers and object names from one table and stores the
 * widgets in arrays under the group's index; the button passes that index to the scrambling step.
 * Showing the dialog empties the boxes first, so nothing typed earlier reappears.
 */
#include "orders/workspace/commands/mi_ma_ji_suan_form.h"

#include "platform/helpers/mi_ma_api.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct TGroupNames {
    const char *Title;
    const char *Number;
    const char *Source;
    const char *Result;
    const char *Button;
};
// The row position is the group index used by the widget arrays and the accessors, so reordering
// the rows changes which boxes an index returns.
const TGroupNames Groups[3] = {
    {"密钥随机碰撞法", "①", "YuanMiYao_edt", "HouMiYao_edt", "MiYao_btn"},
    {"字符MD5冒泡法", "②", "YuanMaoPao_edt", "HouMaoPao_edt", "MaoPao_btn"},
    {"字符随机移位法", "③", "YuanYiWei_edt", "HouYiWei_edt", "YiWei_btn"},
};

} // namespace

TfrmMiMaJiSuan::TfrmMiMaJiSuan(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMiMaJiSuan"));
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QLabel(PanelText, this);
    panel->setWordWrap(true);
    layout->addWidget(panel);
    for (int group = 0; group < 3; ++group) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromUtf8(Groups[group].Number), this));
        auto *box = new QGroupBox(QString::fromUtf8(Groups[group].Title), this);
        auto *form = new QFormLayout(box);
        FSource[group] = new QLineEdit(box);
        FSource[group]->setObjectName(QString::fromLatin1(Groups[group].Source));
        FResult[group] = new QLineEdit(box);
        FResult[group]->setObjectName(QString::fromLatin1(Groups[group].Result));
        // Read-only still lets the user select and copy the result.
        FResult[group]->setReadOnly(true);
        FButton[group] = new QPushButton(QStringLiteral("加密"), box);
        FButton[group]->setObjectName(QString::fromLatin1(Groups[group].Button));
        form->addRow(QStringLiteral("原字符"), FSource[group]);
        form->addRow(QStringLiteral("加密后"), FResult[group]);
        form->addRow(QString(), FButton[group]);
        // The index is captured by value because the loop variable is gone by the time of a click.
        connect(FButton[group], &QPushButton::clicked, this, [this, group] { Scramble(group); });
        row->addWidget(box, 1);
        layout->addLayout(row);
    }
}

void TfrmMiMaJiSuan::Scramble(int group)
{
    // A fresh scrambler for each click; the three groups share the key scrambler.
    FResult[group]->setText(TMiMaApi().JiaMiByMiYao(FSource[group]->text().trimmed()));
}

void TfrmMiMaJiSuan::ClearBoxes()
{
    for (int group = 0; group < 3; ++group) {
        FSource[group]->clear();
        FResult[group]->clear();
    }
}

void TfrmMiMaJiSuan::showEvent(QShowEvent *event)
{
    // Cleared before the base class handles the event, so the boxes are already empty when the
    // dialog appears.
    ClearBoxes();
    QDialog::showEvent(event);
}
