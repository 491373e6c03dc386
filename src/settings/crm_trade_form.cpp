/*
 * Shows the customer list as a modal window and turns clicks, typing and menu choices into calls
 * on TCrmTradeController, which runs the queries and owns the grid's model. Inputs travel one way:
 * the widgets' texts are copied into a TCrmFilter or passed as a keyword, and the controller
 * refills the model that the table displays directly. Menu actions pass row numbers of that same
 * model back to the controller. The window is built once and kept, so each show event blanks the
 * filters and reloads the drop-downs and the list. Two small modal windows, for the chart and for
 * the category, live only during their call.
 */
#include "settings/crm_trade_form.h"

#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "settings/settings_guard.h"
#include "ui/check_list_box.h"
#include "ui/grid_export.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives the database work of this window and its chart one shared caption, so a new action should
// go through here and not call the controller bare.
void CrmGuarded(QWidget *parent, const std::function<void()> &work)
{
    RunSettingsGuarded(parent, QStringLiteral("客户管理"), work);
}

// The bars of the chart window: one per value, its count as the height.
class TCrmBars : public QWidget {
public:
    // An empty list leaves the previous title and bars standing, so a distribution without values
    // does not blank the chart.
    void SetBars(const QString &title, const QList<QPair<QString, int>> &bars)
    {
        if (bars.isEmpty())
            return;
        FTitle = title;
        FBars = bars;
        update();
    }

protected:
    // Scales the bars to the largest count. With a height of 440 the bars have 400 - 36 = 364
    // pixels; if the largest count is 20, a count of 5 gets 364 * 5 / 20 = 91.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawText(QRect(0, 4, width(), 24), Qt::AlignCenter, FTitle);
        if (FBars.isEmpty())
            return;
        // Starting at 1 keeps the division below valid even if every count is 0.
        int most = 1;
        for (const auto &bar : FBars)
            most = std::max(most, bar.second);
        // Each value gets an equal slot inside margins of 10 pixels: width 900 with 8 bars gives
        // 880 / 8 = 110. The minimum of 1 keeps the slot from becoming 0 when there are more bars
        // than pixels.
        const int top = 36, bottom = height() - 40, slot = std::max(1, (width() - 20) / int(FBars.size()));
        for (int i = 0; i < FBars.size(); ++i) {
            const int h = (bottom - top) * FBars.at(i).second / most;
            // The bar takes two thirds of its slot and starts a sixth in, which centres it: slot
            // 110 gives a bar 73 wide, 18 pixels from the slot's left edge.
            const QRect bar(10 + i * slot + slot / 6, bottom - h, slot * 2 / 3, h);
            p.fillRect(bar, QColor(153, 209, 22));
            p.drawText(QRect(bar.left() - 10, bar.top() - 18, bar.width() + 20, 16), Qt::AlignCenter,
                       QString::number(FBars.at(i).second));
            p.drawText(QRect(10 + i * slot, bottom + 4, slot, 30), Qt::AlignHCenter | Qt::TextWordWrap,
                       FBars.at(i).first.isEmpty() ? QStringLiteral("（空）") : FBars.at(i).first);
        }
    }

private:
    QString FTitle;
    QList<QPair<QString, int>> FBars;
};

// The window is on the stack and exec blocks, so the controller and the window itself can be
// captured by reference in the buttons' handlers.
void ShowCrmChart(QWidget *parent, TCrmTradeController &c)
{
    QDialog window(parent);
    window.setObjectName(QStringLiteral("frmCrmTradeChart"));
    window.setWindowTitle(QStringLiteral("客户分布图"));
    window.resize(900, 520);
    auto *layout = new QVBoxLayout(&window);
    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    auto *bars = new TCrmBars;
    layout->addWidget(bars, 1);
    // Makes one button per distribution. The handler copies column and title because the
    // references passed to this lambda end with the call, long before a click.
    const auto add = [&](const QString &caption, const QString &column, const QString &title) {
        auto *button = new QPushButton(caption);
        buttons->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &window, [&c, bars, column, title, &window] {
            CrmGuarded(&window, [&] { bars->SetBars(title, c.Distribution(column)); });
        });
    };
    add(QStringLiteral("按省份分布统计"), QStringLiteral("top_receiver_state"), QStringLiteral("客户分布—(省份统计)"));
    add(QStringLiteral("按城市分布统计"), QStringLiteral("top_receiver_city"), QStringLiteral("客户分布—(城市统计)"));
    add(QStringLiteral("按来源分布统计"), QStringLiteral("top_trade_from"), QStringLiteral("客户分布—(交易来源统计)"));
    // Fills the chart before the window appears, with the same column and title as the first
    // button.
    CrmGuarded(&window, [&] { bars->SetBars(QStringLiteral("客户分布—(省份统计)"), c.Distribution(QStringLiteral("top_receiver_state"))); });
    window.exec();
}

// "用户自定义类别": a category chosen or typed; false when the user left.
bool AskCustomKind(QWidget *parent, const QStringList &kinds, QString &kind)
{
    QDialog window(parent);
    window.setObjectName(QStringLiteral("frmMarkCustomKind"));
    window.setWindowTitle(QStringLiteral("用户自定义类别"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("选择或输入类别")));
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("TopCustomKind_cbb"));
    box->setEditable(true);
    box->addItems(kinds);
    // Filling an empty combo box selects its first item, so the text is blanked to keep an old
    // category from being taken by accident.
    box->setCurrentText(QString());
    layout->addWidget(box);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("退出"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    if (window.exec() != QDialog::Accepted)
        return false;
    // kind is written only on acceptance. A blank text is accepted too and reaches the caller as
    // an empty category with a result of true.
    kind = box->currentText().trimmed();
    return true;
}

}  // namespace

TfrmCrmTradeMain::TfrmCrmTradeMain(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmCrmTradeMain"));
    setWindowTitle(TCrmTradeController::Caption);
    resize(1280, 760);
    // The controller keeps a reference to the prompts, so FPrompts has to exist first; it is also
    // declared before FController and therefore destroyed after it.
    FController = std::make_unique<TCrmTradeController>(TfrmClientDm::Instance().MainConnection(), *FPrompts);
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    layout->addLayout(left);
    auto *form = new QFormLayout;
    left->addLayout(form);
    // The boxes are editable so that they can be blank or hold a text outside their list; the
    // filter reads the text, not the index.
    const auto combo = [](const QString &name, const QString &hint) {
        auto *box = new QComboBox;
        box->setObjectName(name);
        box->setEditable(true);
        box->lineEdit()->setPlaceholderText(hint);
        box->setMinimumWidth(160);
        return box;
    };
    FShop = combo(QStringLiteral("TopSellerNick_cbb"), QStringLiteral("卖出店铺"));
    FStatus = combo(QStringLiteral("TopStatus_cbb"), QStringLiteral("订单状态"));
    // Only the label goes into the box; the controller gets that label back as StatusLabel, so the
    // texts must stay those of StatusLabels().
    for (const auto &status : TCrmTradeController::StatusLabels())
        FStatus->addItem(status.second);
    FKind = combo(QStringLiteral("TopCustomKind_cbb"), QStringLiteral("用户自定义类别"));
    // op and edit are references to the member pointers, so one call both builds the row and sets
    // the two members.
    const auto numberRow = [form](const QString &caption, QComboBox *&op, QLineEdit *&edit) {
        auto *row = new QHBoxLayout;
        op = new QComboBox;
        // The blank entry at index 0 stands for no operator chosen; ClearInputs relies on it being
        // first.
        op->addItem(QString());
        op->addItems(TCrmTradeController::Operators());
        edit = new QLineEdit;
        // Lets only digits or nothing be typed: 12 goes in, but the point of 1.5 is refused, so
        // amounts are entered as whole numbers.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        row->addWidget(op);
        row->addWidget(edit);
        form->addRow(caption, row);
    };
    form->addRow(QStringLiteral("卖出店铺"), FShop);
    form->addRow(QStringLiteral("订单状态"), FStatus);
    numberRow(QStringLiteral("购买次数"), FCountOp, FCount);
    FCountOp->setObjectName(QStringLiteral("TradeCountOp_cbb"));
    FCount->setObjectName(QStringLiteral("TradeCount_edt"));
    numberRow(QStringLiteral("实付金额"), FAmountOp, FAmount);
    FAmountOp->setObjectName(QStringLiteral("PaymentOp_cbb"));
    FAmount->setObjectName(QStringLiteral("Payment_edt"));
    form->addRow(QStringLiteral("类别"), FKind);
    FProvinces = new TCheckListBox;
    FProvinces->setObjectName(QStringLiteral("Province_clb"));
    FProvinces->SetItems(TCrmTradeController::Provinces());
    left->addWidget(FProvinces, 1);
    auto *links = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("全选"));
    auto *none = new QPushButton(QStringLiteral("全不选"));
    links->addWidget(all);
    links->addWidget(none);
    left->addLayout(links);
    auto *filter = new QPushButton(QStringLiteral("客户筛选"));
    filter->setObjectName(QStringLiteral("Filter_btn"));
    left->addWidget(filter);
    auto *clear = new QPushButton(QStringLiteral("清空筛选条件"));
    clear->setObjectName(QStringLiteral("ClearFilter_btn"));
    left->addWidget(clear);

    auto *right = new QVBoxLayout;
    layout->addLayout(right, 1);
    auto *bar = new QHBoxLayout;
    right->addLayout(bar);
    auto *import = new QPushButton(QStringLiteral("从订单导入客户"));
    import->setObjectName(QStringLiteral("Import_btn"));
    bar->addWidget(import);
    auto *chart = new QPushButton(QStringLiteral("来源分布"));
    chart->setObjectName(QStringLiteral("Chart_btn"));
    bar->addWidget(chart);
    bar->addStretch();
    FKeyword = new QLineEdit;
    FKeyword->setObjectName(QStringLiteral("Keyword_edt"));
    FKeyword->setPlaceholderText(QStringLiteral("输入关键词搜索"));
    FKeyword->setMinimumWidth(240);
    bar->addWidget(FKeyword);
    auto *search = new QPushButton(QStringLiteral("搜索"));
    search->setObjectName(QStringLiteral("Search_btn"));
    bar->addWidget(search);
    FGrid = new QTableView;
    FGrid->setObjectName(QStringLiteral("CrmTradeShowDbg"));
    // The table shows the controller's model with no proxy between them, so a row number in the
    // view is also the row number the controller expects.
    FGrid->setModel(&FController->Grid());
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting by a header rearranges the rows of the model itself. Row numbers are therefore valid
    // only until the next sort or reload and must not be stored.
    FGrid->setSortingEnabled(true);
    FGrid->setWordWrap(false);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGrid->horizontalHeader()->setDefaultSectionSize(110);
    right->addWidget(FGrid, 1);

    connect(all, &QPushButton::clicked, FProvinces, &TCheckListBox::CheckAll);
    connect(none, &QPushButton::clicked, FProvinces, &TCheckListBox::UncheckAll);
    connect(filter, &QPushButton::clicked, this, [this] {
        TCrmFilter f;
        f.SellerNick = FShop->currentText();
        f.StatusLabel = FStatus->currentText();
        f.CountOperator = FCountOp->currentText();
        f.Count = FCount->text();
        f.AmountOperator = FAmountOp->currentText();
        f.Amount = FAmount->text();
        f.CustomKind = FKind->currentText();
        f.Provinces = FProvinces->CheckedTexts();
        CrmGuarded(this, [&] { FController->Filter(f); });
    });
    // Blanks the inputs only; the grid keeps its present rows until the next filter, search or
    // reload.
    connect(clear, &QPushButton::clicked, this, [this] {
        ClearInputs();
        FPrompts->Inform(QStringLiteral("清空成功"));
    });
    connect(import, &QPushButton::clicked, this, [this] {
        CrmGuarded(this, [this] {
            // The list is reloaded before the message, so the new customers are already visible
            // behind it. The count is 0 when no order was new.
            const int added = FController->ImportOrders();
            FController->ShowAll();
            FPrompts->Inform(QStringLiteral("导入成功,共导入订单: %1 单").arg(added));
        });
    });
    connect(chart, &QPushButton::clicked, this, [this] { ShowCrmChart(this, *FController); });
    const auto runSearch = [this] { CrmGuarded(this, [this] { FController->Search(FKeyword->text()); }); };
    connect(search, &QPushButton::clicked, this, runSearch);
    // textEdited fires on the user's typing but not on setText, so every keystroke searches while
    // a change made by code does not.
    connect(FKeyword, &QLineEdit::textEdited, this, runSearch);
    // The menu is built anew for each click and lives on the stack; exec blocks until it closes,
    // so its actions run while it still exists.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("全选(&C)"), FGrid, &QTableView::selectAll);
        menu.addAction(QStringLiteral("批量删除选中订单"), this, [this] {
            CrmGuarded(this, [this] { FController->DeleteCustomers(SelectedRows()); });
        });
        menu.addAction(QStringLiteral("单个删除订单"), this, [this] {
            // Works on the current cell's row, which can differ from the selected rows. The index
            // is invalid when there is no current cell, as in an empty grid.
            if (FGrid->currentIndex().isValid())
                CrmGuarded(this, [this] { FController->DeleteCustomers({FGrid->currentIndex().row()}); });
        });
        menu.addAction(QStringLiteral("导出Excel表"), this, [this] { ExportGridWithDialog(this, *FGrid); });
        menu.addAction(QStringLiteral("导出手机号码"), this, [this] {
            CrmGuarded(this, [this] { FController->ExportMobiles(SelectedRows()); });
        });
        menu.addAction(QStringLiteral("批量自定义归类"), this, [this] {
            CrmGuarded(this, [this] {
                const QList<int> rows = SelectedRows();
                if (rows.isEmpty()) {
                    // Called with no rows just to have the controller show its message, before the
                    // user is asked for a category in vain.
                    FController->MarkCustomKind(rows, QString());
                    return;
                }
                QString kind;
                if (AskCustomKind(this, FController->CustomKinds(), kind))
                    FController->MarkCustomKind(rows, kind);
            });
        });
        menu.addAction(QStringLiteral("清空所有订单"), this, [this] { CrmGuarded(this, [this] { FController->ClearAll(); }); });
        // For a scroll area such as the table, the position comes in viewport coordinates, so it
        // must be mapped from the viewport and not from the table, whose origin includes the
        // headers.
        menu.exec(FGrid->viewport()->mapToGlobal(at));
    });
}

// Defined here because the header only forward-declares the prompts class, and unique_ptr needs
// the complete type to delete it.
TfrmCrmTradeMain::~TfrmCrmTradeMain() = default;

// Qt gives the selected rows in no fixed order, so they are sorted: choosing row 7 and then row 2
// returns 2, 7. The list is empty when nothing is selected.
QList<int> TfrmCrmTradeMain::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : FGrid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Leaves the keyword box alone. It is called both by the clear button and on each show event.
void TfrmCrmTradeMain::ClearInputs()
{
    FShop->setCurrentText(QString());
    FStatus->setCurrentText(QString());
    FCountOp->setCurrentIndex(0);
    FCount->clear();
    FAmountOp->setCurrentIndex(0);
    FAmount->clear();
    FKind->setCurrentText(QString());
    FProvinces->UncheckAll();
}

void TfrmCrmTradeMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ClearInputs();
    CrmGuarded(this, [this] {
        // The shops and the categories as the drop-downs list them.
        const QString shop = FShop->currentText();
        FShop->clear();
        FShop->addItems(FController->SellerNicks());
        // Refilling selects the first shop, which would silently become a filter; putting back the
        // saved text, blank after ClearInputs, prevents that.
        FShop->setCurrentText(shop);
        FKind->clear();
        FKind->addItems(FController->CustomKinds());
        FKind->setCurrentText(QString());
        FController->ShowAll();
    });
}

void TfrmCrmTradeMain::ShowCrm(QWidget *parent)
{
    // The pointer turns null when the parent deletes the window, so the next call builds a new one
    // instead of using a dead one. While the window lives, a later call's parent is ignored.
    static QPointer<TfrmCrmTradeMain> kept;
    if (!kept)
        kept = new TfrmCrmTradeMain(parent);
    kept->exec();
}
