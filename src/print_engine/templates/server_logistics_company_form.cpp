/*
 * Shows the courier template library as a modal table, passing the user's input to FController and
 * drawing what it returns. Load has the controller read the library, then Search hands over the
 * keyword and switch, refilters and rebuilds the table. Table row n is entry n of
 * DisplayTemplates(), so Download and the edit button use the current row as an index; code that
 * refilters must rebuild the table as well. Showing the window starts a Load, while its becoming
 * active again just refilters.
 */
#include "print_engine/templates/server_logistics_company_form.h"

#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "print_engine/templates/waybill_template_editor_form.h"
#include "runtime/command_line.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TfrmServerLogisticsCompany::TfrmServerLogisticsCompany(QWidget *parent)
    : QDialog(parent), FController(WidgetEditorPrompts(this))
{
    setObjectName(QStringLiteral("frmServerLogisticsCompany"));
    setWindowTitle(QStringLiteral("快递单模板库"));
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("关键字")));
    FKeyword = new QLineEdit;
    FKeyword->setObjectName(QStringLiteral("edtKeyword"));
    top->addWidget(FKeyword, 1);
    FOldJd = new QCheckBox(QStringLiteral("显示京东老版面单"));
    FOldJd->setObjectName(QStringLiteral("chkOldJd"));
    top->addWidget(FOldJd);
    auto *refresh = new QPushButton(QStringLiteral("刷新列表"));
    refresh->setObjectName(QStringLiteral("btnRefresh"));
    top->addWidget(refresh);
    FDownload = new QPushButton(QStringLiteral("下载到本地"));
    FDownload->setObjectName(QStringLiteral("DownloadMuban_btn"));
    top->addWidget(FDownload);
    // The maintainer's tools, for the vendor's own library.
    const bool debug = HasCommandSwitch(CurrentArguments(), QStringLiteral("Debug"));
    // Both tools are built and connected in either case; without the switch they are just hidden.
    auto *add = new QPushButton(QStringLiteral("添加模板"));
    add->setObjectName(QStringLiteral("btnAddTemplate"));
    add->setVisible(debug);
    top->addWidget(add);
    auto *edit = new QPushButton(QStringLiteral("修改模板"));
    edit->setObjectName(QStringLiteral("btnEditTemplate"));
    edit->setVisible(debug);
    top->addWidget(edit);
    layout->addLayout(top);
    FList = new QTableWidget(0, 6);
    FList->setObjectName(QStringLiteral("lvTemplates"));
    // The headings follow the order of RowTexts: position, name, short name, courier, courier
    // code, template code. A change to one needs the same change in the other.
    FList->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("模板名称"), QStringLiteral("快递简称"), QStringLiteral("快递公司"),
                                      QStringLiteral("快递代码"), QStringLiteral("模板代码")});
    FList->verticalHeader()->hide();
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cell editing is off so that a double click means download instead of opening an editor in
    // the cell.
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(FList, 1);
    FCount = new QLabel;
    FCount->setObjectName(QStringLiteral("lblCount"));
    layout->addWidget(FCount);

    connect(FKeyword, &QLineEdit::textChanged, this, [this] { Search(); });
    connect(FOldJd, &QCheckBox::toggled, this, [this] { Search(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Load(); });
    connect(FDownload, &QPushButton::clicked, this, [this] { Download(); });
    connect(FList, &QTableWidget::cellDoubleClicked, this, [this] { Download(); });
    connect(add, &QPushButton::clicked, this, [this] { ShowNewTemplateScriptEditor(this); });
    connect(edit, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when there is no current cell; the button then does nothing.
        const int row = FList->currentRow();
        if (row < 0 || row >= int(FController.DisplayTemplates().size()))
            return;
        const IServerWaybillTemplatePtr &t = FController.DisplayTemplates()[size_t(row)];
        ShowTemplateScriptEditor(t->GetCode(), t->GetName(), t->GetCompanyCode(), t->GetExts().ToString(), this);
    });
}

void TfrmServerLogisticsCompany::ShowShared(QWidget *parent)
{
    // QPointer turns null if the first caller's widget, as parent, destroys the dialog, so the
    // next call builds a new one instead of using a dangling pointer. While the dialog lives, the
    // parent given by later callers is ignored.
    static QPointer<TfrmServerLogisticsCompany> shared;
    if (!shared)
        shared = new TfrmServerLogisticsCompany(parent);
    shared->exec();
}

void TfrmServerLogisticsCompany::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Read once the window is up, so the progress shows over it.
    QTimer::singleShot(0, this, [this] { Load(); });
}

void TfrmServerLogisticsCompany::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The event comes on losing activation too; isActiveWindow() limits the refilter to gaining
    // it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Search();
}

void TfrmServerLogisticsCompany::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmServerLogisticsCompany::Load()
{
    const IProgressViewPtr progress = CreateProgressView(this);
    try {
        FController.LoadTemplateLibrary(progress.get());
    } catch (const EShopException &e) {
        WidgetEditorPrompts(this).Tell(e.Message());
    }
    // Runs after a shop error too, so the entries read before it are shown with their count.
    Search();
}

void TfrmServerLogisticsCompany::Search()
{
    // The setters come first because the filter reads the controller's own copies, not the
    // widgets.
    FController.SetKeyword(FKeyword->text());
    FController.SetShowOldJd(FOldJd->isChecked());
    FController.SearchMuban_btnClick();
    const int count = int(FController.DisplayTemplates().size());
    FCount->setText(QStringLiteral("共 %1 个模板").arg(count));
    // Shrinking drops the surplus rows; setItem below takes ownership of each new item and deletes
    // the one it replaces.
    FList->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const QStringList texts = FController.RowTexts(row);
        for (int column = 0; column < texts.size(); ++column)
            FList->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
}

void TfrmServerLogisticsCompany::Download()
{
    FDownload->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // With no current row this passes -1, which the controller answers with a message. It also
    // tells success and shop errors itself, so the result is not needed here.
    FController.DownloadMuban_btnClick(FList->currentRow());
    unsetCursor();
    FDownload->setEnabled(true);
}
