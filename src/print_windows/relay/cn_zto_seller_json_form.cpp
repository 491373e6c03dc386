/*
 * Builds a dialog in which the user names a shop and picks a courier, then shows the text the
 * controller produces for that pair. The widgets hold no logic: a click on the button copies both
 * choices into FController, runs Generate and reads back the text and the button's state.
 */
#include "print_windows/relay/cn_zto_seller_json_form.h"

#include "ui/message_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCnZtoSellerJson::TfrmCnZtoSellerJson(QWidget *parent, TDbConnection *db)
    : QDialog(parent), FController(db, [this](const QString &text) { ShowMessageDialog(this, QStringLiteral("提示"), text, QString()); })
{
    setWindowTitle(TCnZtoSellerJsonController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbbSellerNick"));
    // Editable, so a shop name missing from the list can be typed; the handler reads currentText,
    // not the index.
    FShops->setEditable(true);
    FCouriers = new QComboBox(this);
    FCouriers->setObjectName(QStringLiteral("cbbCompanyCode"));
    FCouriers->addItems(TCnZtoSellerJsonController::Couriers());
    // Adding items to an empty box selects the first one, so the index is reset to leave the
    // courier unchosen.
    FCouriers->setCurrentIndex(-1);
    form->addRow(QStringLiteral("淘宝店铺"), FShops);
    form->addRow(QStringLiteral("快递类型"), FCouriers);
    layout->addLayout(form);
    FGenerate = new QPushButton(QStringLiteral("开始生成"), this);
    FGenerate->setObjectName(QStringLiteral("btnGenerate"));
    layout->addWidget(FGenerate);
    FText = new QPlainTextEdit(this);
    FText->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(FText, 1);
    resize(560, 480);
    // The shops are read when the box drops down; the window opens with it empty.
    FShops->addItems(FController.Shops());
    FShops->setCurrentIndex(-1);
    connect(FGenerate, &QPushButton::clicked, this, [this] {
        FController.Nick = FShops->currentText();
        FController.CourierName = FCouriers->currentText();
        // Disabled while Generate runs; afterwards the controller's ButtonEnabled decides whether
        // another run may start.
        FGenerate->setEnabled(false);
        FText->clear();
        FController.Generate();
        FText->setPlainText(FController.Text());
        FGenerate->setEnabled(FController.ButtonEnabled());
    });
}
