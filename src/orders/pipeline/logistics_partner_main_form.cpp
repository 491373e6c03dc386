/*
 * Three dialogs put the courier lookups on screen, while TLogisticsPartnerLookup does the queries
 * and the courier change; the dialogs themselves keep little more than an order number or the last
 * area hits. The area dialog goes from the typed text to grid rows, and from a clicked row to that
 * area's coverage text. The other two get their number through SetOrder and load in showEvent, so
 * SetOrder has to come before the window is shown.
 */
#include "orders/pipeline/logistics_partner_main_form.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

void LookupShowText(QPlainTextEdit *memo, const QString &text)
{
    memo->setPlainText(text);
    memo->moveCursor(QTextCursor::Start);
}

} // namespace

TfrmLogisticsPartnerMain::TfrmLogisticsPartnerMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("按地址查询快递派送范围"));
    resize(900, 600);
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("按省、市、区查询模式"), this));
    FArea = new QLineEdit(this);
    left->addWidget(FArea);
    FGrid = new QTableWidget(this);
    FGrid->setColumnCount(3);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("省份"), QStringLiteral("城市"), QStringLiteral("地区")});
    left->addWidget(FGrid);
    layout->addLayout(left);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo);
    // textEdited fires for the user's typing only, not for setText, so a text set by code starts
    // no search.
    connect(FArea, &QLineEdit::textEdited, this, &TfrmLogisticsPartnerMain::Search);
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        // A grid row is also the index into FAreas; the bounds test keeps a click from reading
        // past the last search result.
        if (row >= 0 && row < int(FAreas.size()))
            LookupShowText(FMemo, FLookup.CoverageText(FAreas[size_t(row)].TargetId, TLogisticsPartnerLookup::TStyle::ByAddress));
    });
}

// Replaces FAreas and the grid rows together and in the same order, which the click handler relies
// on. No hits give zero rows, while the memo keeps its last text until another row is clicked.
void TfrmLogisticsPartnerMain::Search(const QString &text)
{
    FAreas = FLookup.SearchAreas(text);
    FGrid->setRowCount(int(FAreas.size()));
    for (int i = 0; i < int(FAreas.size()); ++i) {
        FGrid->setItem(i, 0, new QTableWidgetItem(FAreas[size_t(i)].State));
        FGrid->setItem(i, 1, new QTableWidgetItem(FAreas[size_t(i)].City));
        FGrid->setItem(i, 2, new QTableWidgetItem(FAreas[size_t(i)].District));
    }
}

TfrmLogisticsPartnerMemoShow::TfrmLogisticsPartnerMemoShow(QWidget *parent) : QDialog(parent), FPrompts(this)
{
    setWindowTitle(QStringLiteral("派送范围文本方式显示"));
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    layout->addWidget(FMemo);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("修改快递为"), this));
    FCouriers = new QComboBox(this);
    FCouriers->setEditable(true);
    row->addWidget(FCouriers);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    row->addWidget(ok);
    row->addWidget(quit);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] {
        // The order is read again at the click, not kept from showEvent. The box is editable, so
        // the name may be free text; when ChangeCourier returns false the window stays open.
        if (FLookup.ChangeCourier(FPrompts, FLookup.OrderByTid(FTid), FCouriers->currentText()))
            accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLogisticsPartnerMemoShow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FCouriers->clear();
    FCouriers->addItems(FLookup.CourierNames());
    // Index -1 preselects no courier, so 确定 passes an empty name until the user picks or types
    // one.
    FCouriers->setCurrentIndex(-1);
    LookupShowText(FMemo, FLookup.CoverageText(FLookup.OrderByTid(FTid).TargetId, TLogisticsPartnerLookup::TStyle::TextShow));
}

TfrmLogisticsSearchMain::TfrmLogisticsSearchMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("快递流转信息跟踪"));
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    FMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FMemo);
    connect(FMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("全部复制"), this, [this] {
            // Copied before the confirmation line is appended, so that line is not part of this
            // copy.
            QApplication::clipboard()->setText(FMemo->toPlainText());
            FMemo->appendPlainText(QStringLiteral("==================== 复制成功，可以直接粘贴了 ===================="));
        });
        menu.exec(FMemo->viewport()->mapToGlobal(at));
    });
}

void TfrmLogisticsSearchMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FMemo->clear();
    FMemo->setPlainText(TLogisticsPartnerLookup::TrackingLines(FLookup.OrderByTid(FTid)).join(u'\n'));
}
