/*
 * Puts a grid, a search box and a context menu in front of the courier's area rows. Clicks, menu
 * entries and buttons become command names that one dispatcher maps to controller calls, after
 * which the grid is rebuilt from the controller's rows. Grid rows and controller rows share their
 * indexes, so the grid has to be refilled after each reload. Rows are loaded when the dialog is
 * shown, and the user's ticks are released when it finishes.
 */
#include "orders/pipeline/couriers/custom_da_tou_bi_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Leaving out the editable flag keeps a double click from opening the in-place editor, so it can
// start the matching command instead. Struck-out grey text marks a row held by another user.
QTableWidgetItem *DaTouBiCell(const QString &text, bool struck)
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

TfrmCustomDaTouBi::TfrmCustomDaTouBi(const QString &companyCode, const QString &companyName, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(FPrompts, companyCode, companyName)
{
    setWindowTitle(FController.Caption());
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    FSearch = new QLineEdit(this);
    layout->addWidget(FSearch);
    FGrid = new QTableWidget(this);
    FGrid->setWordWrap(false);
    // Without this policy the grid would not emit customContextMenuRequested, and the menu below
    // would never open.
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid);
    layout->addWidget(new QLabel(QStringLiteral("提示：请于下方列表中右键进行设置"), this));
    auto *buttons = new QHBoxLayout;
    for (const QString &name : {QStringLiteral("导出设置"), QStringLiteral("导入设置")}) {
        auto *button = new QPushButton(name, this);
        connect(button, &QPushButton::clicked, this, [this, name] { Command(name); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // textEdited reports typing but not setText. Each keystroke starts a new search, which also
    // releases the ticks set so far.
    connect(FSearch, &QLineEdit::textEdited, this, [this](const QString &text) {
        FController.Search(text);
        Fill();
    });
    // Column 0 shows a drawn tick, not a real check box, so the click has to be turned into a
    // toggle here.
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0) {
            FController.Toggle(row);
            Fill();
        }
    });
    // The column numbers follow the order in which Fill lays out the cells. The row is not passed
    // on, because Command takes the grid's current row.
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == 4)
            Command(QStringLiteral("单个指定自定义大头笔（鼠标双击也可）"));
        else if (column == 5)
            Command(QStringLiteral("单个指定自定义关键词（鼠标双击也可）"));
        else if (column == 6)
            Command(QStringLiteral("单个指定自定义中转站（鼠标双击也可）"));
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        // The caption doubles as the command key, including its ampersand and hint text. A caption
        // changed here has to be changed in Command too, or the entry does nothing but refill the
        // grid.
        for (const QString &name :
             {QStringLiteral("全选(&A)"), QStringLiteral("全不选(&W)"), QStringLiteral("单个指定自定义大头笔（鼠标双击也可）"),
              QStringLiteral("单个指定自定义关键词（鼠标双击也可）"), QStringLiteral("单个指定自定义中转站（鼠标双击也可）"),
              QStringLiteral("批量设置大头笔-----自定模式"), QStringLiteral("批量设置大头笔-----智能模式（点击后会有讲解）"),
              QStringLiteral("批量设置中转站")})
            menu.addAction(name, this, [this, name] { Command(name); });
        // The signal of a scrolling view gives the position relative to its viewport, so the
        // viewport does the mapping; the grid itself would be off by its headers.
        menu.exec(FGrid->viewport()->mapToGlobal(at));
    });
}

// Loads the rows at each showing and keeps the text already in the search box as the filter.
void TfrmCustomDaTouBi::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController.Search(FSearch->text());
    Fill();
}

// accept() and reject() both end here, so the ticks are released whichever way the dialog is
// finished.
void TfrmCustomDaTouBi::done(int result)
{
    FController.Close();
    QDialog::done(result);
}

void TfrmCustomDaTouBi::Fill()
{
    // Taken before the rebuild, since clearing the grid would lose it. clear() also removes the
    // header labels, which is why they are set again each time.
    const int current = FGrid->currentRow();
    FGrid->clear();
    FGrid->setColumnCount(7);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("选中"), QStringLiteral("省份"), QStringLiteral("城市"),
                                      QStringLiteral("地区"), QStringLiteral("自定义大头笔"),
                                      QStringLiteral("自定义大头笔关键词"), QStringLiteral("自定义中转站")});
    const auto &rows = FController.Rows();
    FGrid->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TPartnerRow &r = rows[size_t(i)];
        const bool struck = FController.HeldByOther(i);
        // Three states come from the lock: no owner gives an empty box, this user a ticked box,
        // and another user an empty box in struck-out text.
        const bool mine = !r.LockUid.isEmpty() && !struck;
        int column = 0;
        for (const QString &text : {mine ? QStringLiteral("☑") : QStringLiteral("☐"), r.State, r.City, r.District,
                                    r.DaTouBi, r.KeyValue, r.ZhanDian})
            FGrid->setItem(i, column++, DaTouBiCell(text, struck));
    }
    // Restores the position by index, not by record, so after a new search another area may stand
    // there. If the list has become shorter than that, no row is made current.
    if (current >= 0 && current < FGrid->rowCount())
        FGrid->setCurrentCell(current, 0);
}

// Single-row commands need a current row and do nothing when currentRow() is -1. Batch commands go
// by the ticks and ignore the current row.
void TfrmCustomDaTouBi::Command(const QString &name)
{
    const int row = FGrid->currentRow();
    QString text;
    if (name == QStringLiteral("全选(&A)") || name == QStringLiteral("全不选(&W)")) {
        FController.SelectShown(name == QStringLiteral("全选(&A)"));
    } else if (name.startsWith(QStringLiteral("单个指定自定义大头笔"))) {
        // The input is asked for only when a row is current, and a cancelled input stops the
        // command before anything is written.
        if (row >= 0 && FPrompts.Input(QStringLiteral("指定大头笔"), QStringLiteral("输入大头笔"), text))
            FController.SetDaTouBi(row, text);
    } else if (name.startsWith(QStringLiteral("单个指定自定义关键词"))) {
        if (row >= 0)
            EditKeywords(row);
    } else if (name.startsWith(QStringLiteral("单个指定自定义中转站"))) {
        if (row >= 0 && FPrompts.Input(QStringLiteral("指定中转站"), QStringLiteral("输入中转站"), text))
            FController.SetZhanDian(row, text);
    } else if (name == QStringLiteral("批量设置大头笔-----自定模式")) {
        // Checked before the prompt so that the user does not type a value for nothing; the
        // controller checks once more when it runs.
        if (!FController.Api().MyCheckXuanZhongExist())
            FPrompts.Inform(TCustomDaTouBiController::NoSelection);
        else if (FPrompts.Input(QStringLiteral("指定大头笔"), QStringLiteral("输入大头笔"), text))
            FController.BatchDaTouBi(text);
    } else if (name.startsWith(QStringLiteral("批量设置大头笔-----智能模式"))) {
        if (!FController.Api().MyCheckXuanZhongExist())
            FPrompts.Inform(TCustomDaTouBiController::NoSelection);
        else
            Smart();
    } else if (name == QStringLiteral("批量设置中转站")) {
        if (!FController.Api().MyCheckXuanZhongExist())
            FPrompts.Inform(TCustomDaTouBiController::NoSelection);
        else if (FPrompts.Input(QStringLiteral("指定中转站"), QStringLiteral("输入中转站"), text))
            FController.BatchZhanDian(text);
    } else if (name == QStringLiteral("导出设置")) {
        FController.Export();
    } else if (name == QStringLiteral("导入设置")) {
        FController.Import();
    }
    // Runs after cancelled commands as well, which keeps the grid in step with whatever the
    // controller has reloaded.
    Fill();
}

// Edits the pairs on a private copy of the row, so changes stay in memory until 确定保存 is pressed.
// The caller must pass a valid row, as the index is not checked here.
void TfrmCustomDaTouBi::EditKeywords(int row)
{
    TDaTouBiKeyValueController keywords(FPrompts, FController.Rows()[size_t(row)]);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("设置地址中关键词对应大头笔"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(keywords.Place(), &dialog));
    auto *keyword = new QLineEdit(&dialog);
    auto *code = new QLineEdit(&dialog);
    auto *add = new QPushButton(QStringLiteral("增加"), &dialog);
    auto *edits = new QHBoxLayout;
    edits->addWidget(keyword);
    edits->addWidget(code);
    edits->addWidget(add);
    layout->addLayout(edits);
    auto *list = new QListWidget(&dialog);
    layout->addWidget(list);
    const auto refill = [list, &keywords] {
        list->clear();
        list->addItems(keywords.Lines());
    };
    refill();
    // Capturing locals by reference works because exec() below blocks until the dialog ends, so
    // they outlive the clicks.
    connect(add, &QPushButton::clicked, &dialog, [&] {
        // When the input is refused, both edits and the button caption stay as they are and the
        // user can correct the text.
        if (keywords.Add(keyword->text(), code->text())) {
            keyword->clear();
            code->clear();
            add->setText(QStringLiteral("增加"));
            refill();
        }
    });
    // Loads the line into the edits; the changed caption shows that the next click replaces this
    // line instead of adding one.
    connect(list, &QListWidget::itemDoubleClicked, &dialog, [&] {
        QString k, c;
        keywords.Edit(list->currentRow(), k, c);
        keyword->setText(k);
        code->setText(c);
        add->setText(QStringLiteral("修改"));
    });
    auto *remove = new QPushButton(QStringLiteral("删除"), &dialog);
    connect(remove, &QPushButton::clicked, &dialog, [&] {
        keywords.Remove(list->currentRow());
        refill();
    });
    auto *save = new QPushButton(QStringLiteral("确定保存"), &dialog);
    auto *quit = new QPushButton(QStringLiteral("退出"), &dialog);
    connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(quit, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(remove);
    bottom->addWidget(save);
    bottom->addWidget(quit);
    layout->addLayout(bottom);
    // Leaving with 退出 or closing the window drops the edited pairs. Saving writes the joined text
    // and reloads the rows.
    if (dialog.exec() == QDialog::Accepted) {
        FController.SetKeyValue(row, keywords.Joined());
        FPrompts.Inform(QStringLiteral("操作完成"));
    }
}

// Offers the two address patterns with their choices and hands the result to SmartDaTouBi, which
// reports on its own when it has finished.
void TfrmCustomDaTouBi::Smart()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("批量智能指定大头笔"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("提示：通常地址有两种模式：1.省、市、区      2.省、市、二级市或县，所以针对这两种模式推出下面对应的批量指定大头笔设置"), &dialog));
    // The order has to match the cases in SmartCode, because position plus one is the choice
    // number: "市 区" is third in the first list, so it is sent as 3, which joins city and district.
    const QList<QStringList> choices{{QStringLiteral("省 市 区"), QStringLiteral("省 市"), QStringLiteral("市 区"), QStringLiteral("市")},
                                     {QStringLiteral("省 市 县"), QStringLiteral("省 市"), QStringLiteral("省 县"),
                                      QStringLiteral("市 县"), QStringLiteral("县")}};
    QCheckBox *ticks[2];
    QButtonGroup *groups[2];
    for (int g = 0; g < 2; ++g) {
        auto *box = new QGroupBox(&dialog);
        auto *inner = new QVBoxLayout(box);
        ticks[g] = new QCheckBox(g == 0 ? QStringLiteral("1.省、市、区") : QStringLiteral("2.省、市、二级市或县"), box);
        inner->addWidget(ticks[g]);
        groups[g] = new QButtonGroup(box);
        for (int c = 0; c < int(choices[g].size()); ++c) {
            auto *radio = new QRadioButton(choices[g][c], box);
            // Preselecting the first entry ensures that checkedId() returns a real choice and not
            // -1 for a ticked group.
            radio->setChecked(c == 0);
            // Ids start at 1 because 0 is reserved for a group that is to be left alone.
            groups[g]->addButton(radio, c + 1);
            inner->addWidget(radio);
        }
        layout->addWidget(box);
    }
    auto *bar = new QProgressBar(&dialog);
    layout->addWidget(bar);
    auto *start = new QPushButton(QStringLiteral("开始执行"), &dialog);
    layout->addWidget(start);
    connect(start, &QPushButton::clicked, &dialog, [&] {
        // Disabled for the duration of the run, after which the dialog closes, so one opening
        // allows one run.
        start->setEnabled(false);
        // An unticked group is sent as 0 whatever its radio buttons show, and its rows keep their
        // empty code.
        FController.SmartDaTouBi(ticks[0]->isChecked() ? groups[0]->checkedId() : 0,
                                 ticks[1]->isChecked() ? groups[1]->checkedId() : 0, [bar](int done, int count) {
                                     // The row total is known only inside the controller, so the
                                     // maximum is set along with each step. With no matching rows
                                     // the bar is never touched.
                                     bar->setMaximum(count);
                                     bar->setValue(done);
                                 });
        dialog.accept();
    });
    dialog.exec();
}
