/*
 * Builds a popup form with one input for each column of TTradeFieldSearch and hands the entered
 * texts to the order tabs. Open finds or creates the dialog of a window, ShowUnder places it, and
 * Search runs the query. FFields keeps the order of Columns(), and the position in both lists is
 * all that ties an input to its column. An accepted search closes the dialog; a refused one leaves
 * it open with the texts in place.
 */
#include "orders/workspace/tabs/order_search_form.h"

#include "data/trades/trade_field_search.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/order_tabs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmOrderSearch::TfrmOrderSearch(TMainController &main, QWidget *parent) : QDialog(parent, Qt::Popup), FMain(main)
{
    // Open looks the dialog up by this name, so the two must stay the same; otherwise each click
    // would create another dialog.
    setObjectName(QStringLiteral("frmOrderSearch"));
    setWindowTitle(QStringLiteral("搜索订单"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Matched to Columns() by position alone: it needs an entry for each column, in the same
    // order, or the loop below would read past its end.
    static const char *const labels[] = {"订单序号", "订单编号", "快递单号", "买家旺旺", "买家姓名", "买家手机", "买家电话", "详细地址"};
    const QStringList &columns = TTradeFieldSearch::Columns();
    for (int i = 0; i < columns.size(); ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Search_") + columns[i]);
        edit->setFixedWidth(200);
        form->addRow(QString::fromUtf8(labels[i]), edit);
        FFields << edit;
    }
    layout->addLayout(form);
    FPartial = new QCheckBox(QStringLiteral("模糊搜索"), this);
    FPartial->setObjectName(QStringLiteral("SearchPartial_chk"));
    layout->addWidget(FPartial);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    FSearch = new QPushButton(QStringLiteral("查询"), this);
    FSearch->setObjectName(QStringLiteral("Search_btn"));
    FSearch->setDefault(true);
    layout->addWidget(FSearch);
    auto *note = new QLabel(QStringLiteral("个人隐私字段搜索受平台限制，可能需要精确搜索，并且只返回最近90天记录或搜索不到"), this);
    note->setWordWrap(true);
    note->setFixedHeight(120);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(note);
    // Enter in a field goes on to the next one; the last one's Enter searches.
    for (int i = 0; i < FFields.size(); ++i)
        connect(FFields[i], &QLineEdit::returnPressed, this, [this, i] {
            if (i + 1 < FFields.size())
                FFields[i + 1]->setFocus();
            else
                Search();
        });
    connect(FSearch, &QPushButton::clicked, this, &TfrmOrderSearch::Search);
}

void TfrmOrderSearch::Open(TMainController &main, QWidget *searchBox)
{
    QWidget *window = searchBox ? searchBox->window() : nullptr;
    if (!window)
        return;
    // The window owns the dialog and closing merely hides it, so the next opening finds it again
    // with the texts entered before. Main is used only when it is first created.
    auto *dialog = window->findChild<TfrmOrderSearch *>(QStringLiteral("frmOrderSearch"), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new TfrmOrderSearch(main, window);
    dialog->ShowUnder(searchBox);
}

void TfrmOrderSearch::ShowUnder(QWidget *searchBox)
{
    // A popup is a window of its own and takes screen coordinates, hence the mapping of the box's
    // lower left corner.
    if (searchBox)
        move(searchBox->mapToGlobal(QPoint(0, searchBox->height())));
    show();
    raise();
    // Relies on the constructor having made at least one field.
    FFields.first()->setFocus();
}

void TfrmOrderSearch::Search()
{
    TOrderTabs *tabs = TOrderTabs::Of(FMain);
    if (!tabs)
        return;
    QList<QPair<QString, QString>> fields;
    // Empty fields are passed too, and the texts go untrimmed.
    for (int i = 0; i < FFields.size(); ++i)
        fields.append({TTradeFieldSearch::Columns()[i], FFields[i]->text()});
    FSearch->setText(QStringLiteral("查询中……"));
    FSearch->setEnabled(false);
    // Searches the page active now, with an empty answer meaning success. The button is restored
    // before a refusal is shown, so the user can correct the input and try again.
    const QString refusal = tabs->FieldSearch(FMain.Tabs().ActiveIndex(), fields, FPartial->isChecked());
    FSearch->setText(QStringLiteral("查询"));
    FSearch->setEnabled(true);
    if (!refusal.isEmpty()) {
        FMain.Prompts().Inform(TMainCommands::RefusalTitle, refusal);
        return;
    }
    close();
}
