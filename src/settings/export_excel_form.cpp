/*
 * Runs the modal export window: a check list picks the columns, a grid shows the staged rows, and
 * a footer keeps the sums under their columns. ShowExport sets the mode and user before the window
 * opens; showing it ticks the stored columns and starts staging shortly after. The controller does
 * the work and owns the grid's model, while the window calls it through ExportGuarded and then
 * Rebind, which brings widths, empty note, saved layout and footer back in line with the model. An
 * action that changes rows or columns must therefore end in Rebind.
 */
#include "settings/export_excel_form.h"

#include "accounts/security_verify.h"
#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "data/table_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/model/shop_exception.h"
#include "platform/session/captcha_usage.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "settings/settings_guard.h"
#include "ui/check_list_box.h"
#include "ui/grid_layout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Column widths of the export grid by label.
int ExportColumnWidth(const QString &label)
{
    // The width depends on the label alone, so a renamed label falls to the default: 商品标题 gets
    // 350, 买家留言 200, 商品数量 100, and a label found in no list 150.
    if (label == u"商品标题") return 350;
    if (label == u"卖家详址") return 250;
    static const QStringList wide{QStringLiteral("买家留言"), QStringLiteral("卖家备注"), QStringLiteral("发票信息"), QStringLiteral("自定义区")};
    if (wide.contains(label)) return 200;
    static const QStringList narrow{QStringLiteral("旗帜颜色"), QStringLiteral("买家城市"), QStringLiteral("买家邮编"),
                                    QStringLiteral("商品单价"), QStringLiteral("商品数量"), QStringLiteral("卖家城市"),
                                    QStringLiteral("应付金额"), QStringLiteral("实付金额"), QStringLiteral("优惠金额"),
                                    QStringLiteral("分摊邮费")};
    return narrow.contains(label) ? 100 : 150;
}

void ExportGuarded(QWidget *parent, const std::function<void()> &work)
{
    RunSettingsGuarded(parent, QStringLiteral("订单导出"), work);
}

}  // namespace

// The sum row under the grid: each money column's sum centred under its column, following the columns'
// widths, order and the grid's horizontal scrolling.
class TExportGridFooter : public QWidget {
public:
    // Connects to the header and scroll bar only to move existing labels. Their texts change in
    // Refresh alone, so new rows need that call.
    TExportGridFooter(QTableView *grid, const TExportExcelController &controller)
        : FGrid(grid), FController(controller)
    {
        setObjectName(QStringLiteral("TopExportExcelShowFooter"));
        setFixedHeight(fontMetrics().height() + 8);
        QHeaderView *header = grid->horizontalHeader();
        connect(header, &QHeaderView::sectionResized, this, [this] { Place(); });
        connect(header, &QHeaderView::sectionMoved, this, [this] { Place(); });
        connect(header, &QHeaderView::geometriesChanged, this, [this] { Place(); });
        connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Place(); });
    }
    // The sums anew, after the grid's rows changed.
    void Refresh()
    {
        // Column numbers may mean other fields after a rebuild, so the labels are made anew. The
        // list is emptied at once because a header signal can run Place, which would touch deleted
        // labels.
        qDeleteAll(FSums);
        FSums.clear();
        for (int column = 0; column < FGrid->model()->columnCount(); ++column)
            if (const QString sum = FController.FooterText(column); !sum.isEmpty()) {
                auto *label = new QLabel(sum, this);
                label->setAlignment(Qt::AlignCenter);
                // Columns without a sum get no label, so a label's place in FSums is not its
                // column. With sums in columns 3 and 5 the list has two entries, and this property
                // holds 3 and 5.
                label->setProperty("column", column);
                FSums << label;
            }
        // Also makes the new labels visible: a child added to a widget already on screen stays
        // hidden until it is shown explicitly.
        Place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        Place();
    }
    void paintEvent(QPaintEvent *) override
    {
        // The line takes the top pixel row; Place starts the labels at y = 1 to leave it free.
        QPainter painter(this);
        painter.setPen(palette().mid().color());
        painter.drawLine(rect().topLeft(), rect().topRight());
    }

private:
    void Place()
    {
        QHeaderView *header = FGrid->horizontalHeader();
        // Until the layout adopts the footer it is a window of its own, and mapTo needs an
        // ancestor common to both widgets.
        if (FSums.isEmpty() || window() != FGrid->window())
            return;
        // The cells start where the grid's viewport does.
        const int left = FGrid->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
        for (QLabel *label : FSums) {
            const int column = label->property("column").toInt();
            label->setVisible(!header->isSectionHidden(column));
            // The header's viewport position already allows for moved columns and scrolling. With
            // left at 20, a section at 150 puts its label at x = 170; scrolled by 40, the section
            // is at 110 and the label at 130.
            label->setGeometry(left + header->sectionViewportPosition(column), 1, header->sectionSize(column), height() - 1);
        }
    }

    QTableView *FGrid;
    // Held by reference and read in Refresh, so the controller must still exist whenever the sums
    // are rebuilt.
    const TExportExcelController &FController;
    QList<QLabel *> FSums;
};

TfrmExportExcel::TfrmExportExcel(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmExportExcel"));
    setWindowTitle(TExportExcelController::Caption);
    resize(1200, 720);
    // The controller keeps a reference to the prompts. FPrompts is declared before FController, so
    // it is created first and destroyed last; keep that order in the class.
    FController = std::make_unique<TExportExcelController>(TfrmClientDm::Instance().MainConnection(), *FPrompts);
    FController->Hooks().AskCode = [] {
        // The answer comes back through this variable, so it stays empty unless the prompt fills
        // it, and an empty code ends the export.
        QString code;
        ImageCaptchaVerify(TVlmHelper::GetCurrent().GetUserName(), TCaptchaUsage::ceExport, TExportExcelController::VerifyHint, code);
        return code;
    };

    auto *layout = new QVBoxLayout(this);
    FColumns = new TCheckListBox;
    FColumns->setObjectName(QStringLiteral("FieldList_clb"));
    FColumns->SetItems(TExportExcelApi::CheckListLabels());
    // Nine columns of labels.
    FColumns->setFlow(QListView::TopToBottom);
    FColumns->setWrapping(true);
    FColumns->setResizeMode(QListView::Adjust);
    FColumns->setGridSize(QSize(120, 22));
    // With top-to-bottom flow the height decides how many labels stand in one column: six rows of
    // 22 pixels plus 24 spare make 156. Changing it changes the number of columns.
    FColumns->setFixedHeight(6 * 22 + 24);
    layout->addWidget(FColumns);
    auto *bar = new QHBoxLayout;
    FNotice = new QLabel(TExportExcelController::Notice);
    FNotice->setObjectName(QStringLiteral("Notice_lbl"));
    FNotice->setStyleSheet(QStringLiteral("color: red"));
    bar->addWidget(FNotice, 1);
    FExport = new QPushButton(QStringLiteral("导出 Excel"));
    FExport->setObjectName(QStringLiteral("Export_btn"));
    bar->addWidget(FExport);
    layout->addLayout(bar);
    FGrid = new QTableView;
    FGrid->setObjectName(QStringLiteral("TopExportExcelShow"));
    // The view does not take ownership; the model belongs to the controller.
    FGrid->setModel(&FController->Grid());
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setSortingEnabled(true);
    FGrid->setWordWrap(false);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid, 1);
    FFooter = new TExportGridFooter(FGrid, *FController);
    layout->addWidget(FFooter);
    // A child of the viewport, outside any layout, so it floats over the empty grid and has to be
    // positioned and sized by hand.
    FEmpty = new QLabel(QStringLiteral("没有任何数据"), FGrid->viewport());
    FEmpty->setObjectName(QStringLiteral("TopExportExcelShowEmpty"));
    FEmpty->setStyleSheet(QStringLiteral("color: #808080;"));
    FEmpty->move(12, 12);
    FLayout = new TTableViewLayout(FGrid, QStringLiteral("TfrmExportExcel"));

    connect(FColumns, &TCheckListBox::CheckedChanged, this, [this] {
        ExportGuarded(this, [this] { FController->SetChosenLabels(FColumns->CheckedTexts()); });
        Rebind();
    });
    connect(FExport, &QPushButton::clicked, this, [this] {
        // Off for the whole export, so that a click handled while it runs cannot start another.
        FExport->setEnabled(false);
        ExportGuarded(this, [this] { FController->Export(); });
        FExport->setEnabled(true);
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("TopExportExcelShowPm"));
        menu.addAction(QStringLiteral("保存表格布局"), this, [this] {
            if (TGridLayoutStore *store = TGridLayoutStore::Current())
                store->SaveGridLayout(*FLayout);
            FPrompts->Inform(QStringLiteral("操作成功"));
        });
        menu.addAction(QStringLiteral("恢复默认布局"), this, [this] {
            if (TGridLayoutStore *store = TGridLayoutStore::Current())
                store->ClearGridLayout(*FLayout);
            // Builds the grid again from the rows already staged. The stored layout is cleared
            // first and Rebind gets false, so the default widths stand.
            ExportGuarded(this, [this] { FController->BuildGrid(); });
            Rebind(false);
            FPrompts->Inform(QStringLiteral("操作成功"));
        });
        menu.addAction(QStringLiteral("导出特殊Excel（针对长字段不截断）"), this,
                       [this] { ExportGuarded(this, [this] { FController->ExportTabSeparated(); }); });
        menu.addAction(QStringLiteral("导出微软格式Excel（仅针对电脑上有Office的用户）"), this,
                       [this] { ExportGuarded(this, [this] { FController->Export(); }); });
        // For a scroll area such as the table, the requested position is in viewport coordinates,
        // not those of the view itself, hence the mapping through the viewport.
        menu.exec(FGrid->viewport()->mapToGlobal(at));
    });
}

// Defined here because the header only forward-declares TWidgetPipelinePrompts, and unique_ptr
// needs the complete type to delete it.
TfrmExportExcel::~TfrmExportExcel() = default;

void TfrmExportExcel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The chosen columns ticked; the staging starts once the window is up.
    QStringList labels;
    for (const QString &field : FController->ChosenFields())
        labels << TExportExcelApi::LabelOfField(field);
    // Ticking the stored columns must not count as a click: a CheckedChanged here would store the
    // labels again and rebuild the grid before the new staging.
    const QSignalBlocker blocker(FColumns);
    FColumns->SetCheckedTexts(labels);
    // The delay lets the window be painted before the long work. With this as context, the call is
    // dropped if the window is destroyed first.
    QTimer::singleShot(50, this, [this] { StartStaging(); });
}

void TfrmExportExcel::StartStaging()
{
    // Staging replaces the user's rows while reporting progress, so the controls that would
    // rebuild the grid or export from half-replaced rows are off until Rebind is done.
    FColumns->setEnabled(false);
    FExport->setEnabled(false);
    const IProgressViewPtr progress = CreateProgressView(this);
    ExportGuarded(this, [&] { FController->Stage(progress.get()); });
    Rebind();
    FColumns->setEnabled(true);
    FExport->setEnabled(true);
}

void TfrmExportExcel::Rebind(bool restoreLayout)
{
    TExportGridModel &model = FController->Grid();
    // Default widths come first because the saved layout may override them; in the opposite order
    // they would wipe out the seller's own widths. The footer comes last, when columns and widths
    // are final.
    for (int column = 0; column < model.columnCount(); ++column)
        FGrid->setColumnWidth(column, ExportColumnWidth(model.Title(column)));
    FEmpty->setVisible(model.rowCount() == 0);
    FEmpty->adjustSize();
    // The seller's saved layout of the grid, once its rows are there.
    if (restoreLayout && FController->GridOpen())
        if (TGridLayoutStore *store = TGridLayoutStore::Current())
            store->RestoreGridLayout(*FLayout, true);
    FFooter->Refresh();
}

void TfrmExportExcel::ShowExport(QWidget *parent, const QString &mode)
{
    // One window serves all calls, and the parent matters only to the call that creates it. If
    // that parent deletes the window, QPointer turns null and the next call makes a new one.
    static QPointer<TfrmExportExcel> kept;
    if (!kept)
        kept = new TfrmExportExcel(parent);
    // Mode and user must be set before exec, since showing the window starts the staging that
    // depends on them.
    kept->Controller().SetMode(mode);
    kept->Controller().SetUserId(TableApiSession::CurrentUserId());
    kept->exec();
}
