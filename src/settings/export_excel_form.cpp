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

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Column widths of the export grid by label.
int ExportColumnWidth(const QString &label)
{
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

TfrmExportExcel::TfrmExportExcel(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmExportExcel"));
    setWindowTitle(TExportExcelController::Caption);
    resize(1200, 720);
    FController = std::make_unique<TExportExcelController>(TfrmClientDm::Instance().MainConnection(), *FPrompts);
    FController->Hooks().AskCode = [] {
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
    FGrid->setModel(&FController->Grid());
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setSortingEnabled(true);
    FGrid->setWordWrap(false);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid, 1);

    connect(FColumns, &TCheckListBox::CheckedChanged, this, [this] {
        ExportGuarded(this, [this] { FController->SetChosenLabels(FColumns->CheckedTexts()); });
        Rebind();
    });
    connect(FExport, &QPushButton::clicked, this, [this] {
        FExport->setEnabled(false);
        ExportGuarded(this, [this] { FController->Export(); });
        FExport->setEnabled(true);
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("导出特殊Excel（针对长字段不截断）"), this,
                       [this] { ExportGuarded(this, [this] { FController->ExportTabSeparated(); }); });
        menu.addAction(QStringLiteral("导出微软格式Excel（仅针对电脑上有Office的用户）"), this,
                       [this] { ExportGuarded(this, [this] { FController->Export(); }); });
        menu.exec(FGrid->viewport()->mapToGlobal(at));
    });
}

TfrmExportExcel::~TfrmExportExcel() = default;

void TfrmExportExcel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The chosen columns ticked; the staging starts once the window is up.
    QStringList labels;
    for (const QString &field : FController->ChosenFields())
        labels << TExportExcelApi::LabelOfField(field);
    const QSignalBlocker blocker(FColumns);
    FColumns->SetCheckedTexts(labels);
    QTimer::singleShot(50, this, [this] { StartStaging(); });
}

void TfrmExportExcel::StartStaging()
{
    FColumns->setEnabled(false);
    FExport->setEnabled(false);
    const IProgressViewPtr progress = CreateProgressView(this);
    ExportGuarded(this, [&] { FController->Stage(progress.get()); });
    Rebind();
    FColumns->setEnabled(true);
    FExport->setEnabled(true);
}

void TfrmExportExcel::Rebind()
{
    QStandardItemModel &model = FController->Grid();
    for (int column = 0; column < model.columnCount(); ++column)
        FGrid->setColumnWidth(column, ExportColumnWidth(model.headerData(column, Qt::Horizontal).toString()));
}

void TfrmExportExcel::ShowExport(QWidget *parent, const QString &mode)
{
    static QPointer<TfrmExportExcel> kept;
    if (!kept)
        kept = new TfrmExportExcel(parent);
    kept->Controller().SetMode(mode);
    kept->Controller().SetUserId(TableApiSession::CurrentUserId());
    kept->exec();
}
