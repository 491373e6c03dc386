/*
 * Shows the area courier rules and the template precedence as grids whose rows stand at the same
 * index as in their controller's Rows(). In the area windows, buttons and popup entries send their
 * caption to one dispatcher, which asks for values in modal dialogs, calls the controller and
 * fills the grid again. The precedence window instead passes cell edits straight to its
 * controller. Changes go through the controllers, and the cells are rebuilt from them, so a grid
 * must be refilled after its rows change.
 */
#include "orders/pipeline/couriers/show_mark_company_names_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Leaves out the editable flag, so a double click cannot change the text behind the controller's
// back. Struck cells are grey and crossed out, which Fill uses for rows held by someone else. The
// grid takes ownership of the item once it is set.
QTableWidgetItem *AreaRulesCell(const QString &text, bool struck)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (struck) {
        QFont font = item->font();
        font.setStrikeOut(true);
        item->setFont(font);
        item->setForeground(Qt::gray);
    }
    return item;
}

} // namespace

// The controller gets a reference to FPrompts, so FPrompts has to stay declared before FController
// in the class: members are built in that order and destroyed in reverse.
TfrmShowMarkCompanyNames::TfrmShowMarkCompanyNames(QWidget *parent, TAreaRulesWindow window)
    : QDialog(parent), FPrompts(this), FController(FPrompts, window)
{
    setWindowTitle(FController.Caption());
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    FSearch = new QLineEdit(this);
    FSearch->setPlaceholderText(QStringLiteral("输入省、市、区搜索"));
    layout->addWidget(FSearch);
    FGrid = new QTableWidget(this);
    FGrid->setWordWrap(false);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(FGrid);
    auto *buttons = new QHBoxLayout;
    const bool defaults = window == TAreaRulesWindow::DefaultCouriers;
    // The caption is also the command key. Renaming a button here without the same change in
    // Command leaves it doing nothing but a refill.
    for (const QString &name : {QStringLiteral("按省份快速指定"), QStringLiteral("导出设置"), QStringLiteral("导入设置")}) {
        auto *button = new QPushButton(name, this);
        connect(button, &QPushButton::clicked, this, [this, name] { Command(name); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // textEdited fires for typing and not for setText, so setting the edit from code does not
    // start a search.
    connect(FSearch, &QLineEdit::textEdited, this, [this](const QString &text) {
        FController.Search(text);
        Fill();
    });
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // The tick is a drawn character and not a real check box, so a click in column 0 has to be
        // turned into a toggle here. The grid row is used directly as the controller's row index.
        if (column == 0) {
            FController.Toggle(row);
            Fill();
        }
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this, defaults](const QPoint &at) {
        QMenu menu(this);
        QStringList names{QStringLiteral("全选(&A)"), QStringLiteral("全不选(&W)"), QStringLiteral("选中阴影行(&F)"),
                          QStringLiteral("取消阴影行(&Q)")};
        // The popup differs by window kind, and the captions again serve as keys for Command,
        // including the "(&A)" style shortcut marks.
        if (defaults)
            names << QStringLiteral("设置指定快递") << QStringLiteral("启用精确模式") << QStringLiteral("启用包票模式")
                  << QStringLiteral("启用固定模式") << QStringLiteral("同时设置指定快递、识别模式");
        else
            names << QStringLiteral("指定快递(&Z)");
        for (const QString &name : names)
            menu.addAction(name, this, [this, name] { Command(name); });
        // A table reports the menu position in viewport coordinates. Mapping from the grid itself
        // would shift the menu by the headers.
        menu.exec(FGrid->viewport()->mapToGlobal(at));
    });
}

void TfrmShowMarkCompanyNames::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The window can be hidden and shown again with text still in the search edit, so the rows are
    // searched by that text before the grid is drawn.
    FController.Search(FSearch->text());
    Fill();
}

void TfrmShowMarkCompanyNames::done(int result)
{
    // Accept, reject and the window's close button all end in done, which makes this the one place
    // to close the controller.
    FController.Close();
    QDialog::done(result);
}

void TfrmShowMarkCompanyNames::Fill()
{
    // The window kind is not kept in a field; it is recognised by the controller's caption, here
    // and in Command. Changing that caption means changing both comparisons, or the default
    // courier window would show the five rural columns.
    const bool defaults = Controller().Caption() == QStringLiteral("省市区默认快递");
    const QStringList headers = defaults ? QStringList{QStringLiteral("选中"), QStringLiteral("省份"), QStringLiteral("城市"),
                                                       QStringLiteral("地区"), QStringLiteral("指定快递"),
                                                       QStringLiteral("自定义备注"), QStringLiteral("识别模式")}
                                         : QStringList{QStringLiteral("选中"), QStringLiteral("省份"), QStringLiteral("城市"),
                                                       QStringLiteral("地区"), QStringLiteral("乡镇村、自治区订单指定快递")};
    // clear() drops the headers and the selection along with the cells, so the labels are set
    // afterwards, and a command must read the selected rows before it refills.
    FGrid->clear();
    FGrid->setColumnCount(int(headers.size()));
    FGrid->setHorizontalHeaderLabels(headers);
    const auto &rows = FController.Rows();
    FGrid->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TAreaRuleRow &r = rows[size_t(i)];
        const bool struck = FController.HeldByOther(i);
        // A row is ticked when it has a LockUid and is not held by another. An empty LockUid gives
        // an open box; a row held by another gives an open box with struck text.
        const bool mine = !r.LockUid.isEmpty() && !struck;
        FGrid->setItem(i, 0, AreaRulesCell(mine ? QStringLiteral("☑") : QStringLiteral("☐"), struck));
        FGrid->setItem(i, 1, AreaRulesCell(r.State, struck));
        FGrid->setItem(i, 2, AreaRulesCell(r.City, struck));
        FGrid->setItem(i, 3, AreaRulesCell(r.District, struck));
        if (defaults) {
            FGrid->setItem(i, 4, AreaRulesCell(r.CompanyNames, struck));
            FGrid->setItem(i, 5, AreaRulesCell(r.AdminMemo, struck));
            FGrid->setItem(i, 6, AreaRulesCell(TAreaCompanyRulesController::JudgeModeDisplay(r.JudgeMode), struck));
        } else {
            FGrid->setItem(i, 4, AreaRulesCell(r.RuralCompany, struck));
        }
    }
}

// names is both the starting text and the answer. It is written only after OK, so a cancelled
// dialog leaves the caller's value as it was.
bool TfrmShowMarkCompanyNames::AskNames(const QString &title, QString &names)
{
    QDialog dialog(this);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("指定快递,如指定多个,请用英文状态逗号分隔,哪个写在前面优先哪个"), &dialog));
    auto *assist = new QLineEdit(FController.CourierNames().join(u','), &dialog);
    // Read-only text can still be selected and copied, which is the purpose of this line: the
    // known courier names are pasted from it into the edit below.
    assist->setReadOnly(true);
    assist->setToolTip(QStringLiteral("辅助输入(用于复制粘贴到下方)"));
    layout->addWidget(assist);
    auto *edit = new QLineEdit(names, &dialog);
    layout->addWidget(edit);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    names = edit->text();
    return true;
}

// Translates between the captions shown and the codes stored. The list cannot be edited, so an
// answer that is neither of the first two must be 固定模式, which is offered only with withFixed.
// Index 1 preselects 包票模式. On cancel mode keeps its value.
bool TfrmShowMarkCompanyNames::AskMode(QString &mode, bool withFixed)
{
    QStringList items{QStringLiteral("精确模式"), QStringLiteral("包票模式")};
    if (withFixed)
        items << QStringLiteral("固定模式");
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("识别模式"), QStringLiteral("识别模式"), items,
                                                 1, false, &ok);
    if (!ok)
        return false;
    mode = chosen == items[0] ? QStringLiteral("JingQue") : chosen == items[1] ? QStringLiteral("BaoPiao") : QStringLiteral("GuDing");
    return true;
}

// The list belongs to the dialog, so the returned pointer is valid only as long as the caller's
// dialog lives. Both province dialogs read the ticks from it themselves.
QListWidget *TfrmShowMarkCompanyNames::ProvinceList(QDialog &dialog, QVBoxLayout *layout)
{
    auto *list = new QListWidget(&dialog);
    for (const QString &province : TAreaCompanyRulesController::Provinces()) {
        auto *item = new QListWidgetItem(province, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows no check box until it has been given a check state; the flag alone is not
        // enough.
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list);
    auto *row = new QHBoxLayout;
    const auto tick = [list](const std::function<Qt::CheckState(QListWidgetItem *)> &state) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(state(list->item(i)));
    };
    // Each action maps an item to its new state. 江浙沪 adds to the ticks: other provinces keep their
    // state. Its three names are compared with the item text exactly, so they must be spelled as
    // Provinces() spells them.
    const QList<QPair<QString, std::function<Qt::CheckState(QListWidgetItem *)>>> actions{
        {QStringLiteral("江浙沪"), [](QListWidgetItem *i) {
             return QStringList{QStringLiteral("江苏省"), QStringLiteral("浙江省"), QStringLiteral("上海")}.contains(i->text())
                        ? Qt::Checked : i->checkState(); }},
        {QStringLiteral("全选"), [](QListWidgetItem *) { return Qt::Checked; }},
        {QStringLiteral("全不选"), [](QListWidgetItem *) { return Qt::Unchecked; }},
        {QStringLiteral("反选"), [](QListWidgetItem *i) { return i->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked; }}};
    for (const auto &[caption, state] : actions) {
        auto *button = new QPushButton(caption, &dialog);
        // tick and state are captured by value because both end with this function, while the
        // buttons live on with the dialog.
        connect(button, &QPushButton::clicked, &dialog, [tick, state] { tick(state); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    return list;
}

bool TfrmShowMarkCompanyNames::AskProvinces(QStringList &provinces)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("按省份指定快递"));
    auto *layout = new QVBoxLayout(&dialog);
    QListWidget *list = ProvinceList(dialog, layout);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The old content goes only after OK. OK with nothing ticked still returns true, with an empty
    // list.
    provinces.clear();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            provinces << list->item(i)->text();
    return true;
}

void TfrmShowMarkCompanyNames::RuralByProvinces()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("TfrmStateMarkRuralCompany"));
    dialog.setWindowTitle(TAreaCompanyRulesController::RuralByProvinceCaption);
    auto *layout = new QVBoxLayout(&dialog);
    QListWidget *list = ProvinceList(dialog, layout);
    layout->addWidget(new QLabel(QStringLiteral("上面选中省份的乡镇村订单指定快递"), &dialog));
    auto *courier = new QComboBox(&dialog);
    courier->setEditable(true);
    courier->addItems(FController.CourierNames());
    // Adding items to a combo box selects the first one. Resetting the index and text makes the
    // user choose, so no courier is applied by accident.
    courier->setCurrentIndex(-1);
    courier->setEditText(QString());
    layout->addWidget(courier);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, &dialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK is not connected to accept, which is what keeps the dialog open for another round.
    // Capturing the locals by reference works because exec() below does not return until the
    // dialog is closed.
    connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
        QStringList provinces;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                provinces << list->item(i)->text();
        const auto marked = FController.MarkRuralByProvinces(provinces, courier->currentText());
        // A refused mark leaves the grid and the input alone for another try. Other results refill
        // the grid, and ClearTicks also empties the province ticks and the courier for the next
        // round.
        if (marked != TAreaCompanyRulesController::TProvinceMark::Refused)
            Fill();
        if (marked == TAreaCompanyRulesController::TProvinceMark::ClearTicks) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
            courier->setCurrentIndex(-1);
            courier->setEditText(QString());
        }
    });
    layout->addWidget(box);
    dialog.exec();
}

void TfrmShowMarkCompanyNames::Command(const QString &name)
{
    const bool defaults = Controller().Caption() == QStringLiteral("省市区默认快递");
    // Taken before a controller call or refill can disturb the selection. These highlighted rows
    // are separate from the ticked ones and serve only the two 阴影行 commands.
    QList<int> highlighted;
    for (const QModelIndex &index : FGrid->selectionModel()->selectedRows())
        highlighted << index.row();
    QString names;
    QString mode;
    QStringList provinces;
    if (name == QStringLiteral("全选(&A)") || name == QStringLiteral("全不选(&W)")) {
        FController.SelectShown(name == QStringLiteral("全选(&A)"));
    } else if (name == QStringLiteral("选中阴影行(&F)") || name == QStringLiteral("取消阴影行(&Q)")) {
        FController.SelectRows(highlighted, name == QStringLiteral("选中阴影行(&F)"));
    } else if (name == QStringLiteral("设置指定快递")) {
        // currentRow is -1 when no cell is current, and then the dialog starts empty. Otherwise it
        // starts with that row's names, although the command hands the controller no row.
        const int current = FGrid->currentRow();
        names = current >= 0 && current < int(FController.Rows().size()) ? FController.Rows()[size_t(current)].CompanyNames : QString();
        if (AskNames(QStringLiteral("指定快递"), names))
            FController.MarkCompanyNames(names);
    } else if (name == QStringLiteral("启用精确模式")) {
        FController.MarkJudgeMode(QStringLiteral("JingQue"));
    } else if (name == QStringLiteral("启用包票模式")) {
        FController.MarkJudgeMode(QStringLiteral("BaoPiao"));
    } else if (name == QStringLiteral("启用固定模式")) {
        FController.MarkJudgeMode(QStringLiteral("GuDing"));
    } else if (name == QStringLiteral("同时设置指定快递、识别模式")) {
        // The && chain stops at the first cancelled dialog, so the controller is called only with
        // both answers given.
        if (AskNames(name, names) && AskMode(mode, true))
            FController.MarkCompanyNamesJudgeMode(names, mode);
    } else if (name == QStringLiteral("按省份快速指定")) {
        if (defaults) {
            if (AskProvinces(provinces) && AskNames(QStringLiteral("按省份指定快递"), names) && AskMode(mode, true))
                FController.MarkByProvinces(provinces, names, mode);
        } else {
            RuralByProvinces();
        }
    } else if (name == QStringLiteral("指定快递(&Z)")) {
        bool ok = false;
        // The list is editable, so a courier that is not among the names offered can be typed as
        // well.
        const QString courier = QInputDialog::getItem(this, QStringLiteral("乡镇村订单指定快递"), QStringLiteral("请选择快递类型"),
                                                      FController.CourierNames(), 0, true, &ok);
        if (ok)
            FController.MarkRuralCompany(courier);
    } else if (name == QStringLiteral("导出设置")) {
        FController.Export();
    } else if (name == QStringLiteral("导入设置")) {
        FController.Import();
    }
    // Runs after a cancelled or unknown command too, which merely redraws the same rows.
    Fill();
}

// --- 软件自动识别设置

TfrmSetupCompanyEnabledPrecedence::TfrmSetupCompanyEnabledPrecedence(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("软件自动识别设置"));
    resize(900, 400);
    auto *layout = new QVBoxLayout(this);
    FGrid = new QTableWidget(this);
    FGrid->setColumnCount(10);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("启用"), QStringLiteral("优先级"), QStringLiteral("识别模式"),
                                      QStringLiteral("快递名称"), QStringLiteral("快递公司ID"), QStringLiteral("快递代码"),
                                      QStringLiteral("模板名称"), QStringLiteral("快递简称"), QStringLiteral("单号规则"),
                                      QStringLiteral("模板代码")});
    layout->addWidget(FGrid);
    // Every edit is stored as it is made, so nothing is pending when the window closes.
    connect(FGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // Filling the grid raises cellChanged as well. Without this test, drawing the rows would
        // store them again and call Fill from inside Fill.
        if (FFilling)
            return;
        QTableWidgetItem *item = FGrid->item(row, column);
        if (!item)
            return;
        // Only the first three columns are passed on. Text in the precedence column that is no
        // number arrives as 0, as toInt gives it.
        if (column == 0)
            FController.SetEnabled(row, item->checkState() == Qt::Checked);
        else if (column == 1)
            FController.SetPrecedence(row, item->text().toInt());
        else if (column == 2)
            FController.SetJudgeMode(row, item->text());
        Fill();
    });
}

void TfrmSetupCompanyEnabledPrecedence::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The rows are opened on each showing, before Fill reads them.
    FController.Open();
    Fill();
}

void TfrmSetupCompanyEnabledPrecedence::Fill()
{
    FFilling = true;
    const auto &rows = FController.Rows();
    FGrid->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TCompanyPrecedenceRow &r = rows[size_t(i)];
        auto *enabled = new QTableWidgetItem;
        enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        enabled->setCheckState(r.Enabled ? Qt::Checked : Qt::Unchecked);
        FGrid->setItem(i, 0, enabled);
        FGrid->setItem(i, 1, new QTableWidgetItem(QString::number(r.Precedence)));
        FGrid->setItem(i, 2, new QTableWidgetItem(TAreaCompanyRulesController::JudgeModeDisplay(r.JudgeMode)));
        // The texts run through columns 3 to 9 and must keep the order of the header labels. The
        // empty one holds column 8, 单号规则, so that the template code lands in column 9.
        int column = 3;
        for (const QString &text : {r.CompanyName, r.CompanyId, r.CompanyCode, r.TemplateName, r.ShortName, QString(), r.TemplateCode})
            FGrid->setItem(i, column++, AreaRulesCell(text, false));
    }
    FFilling = false;
}
