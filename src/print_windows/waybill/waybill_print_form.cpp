/*
 * Draws the thermal-waybill print dialog and passes what the user does on to the controller, which
 * holds the state of the run. A choice of shop or address goes to the controller at once, and
 * ShowState then repaints the controls from it. The other inputs are collected by ReadOptions when
 * a print or preview starts. FShowing keeps a repaint from being taken for a user's choice, and
 * the option controls are matched to the controller's options by position. The opener at the end
 * builds the dialog for a hand-off, gives it the template and the shops, and either prints
 * directly or shows it.
 */
#include "print_windows/waybill/waybill_print_form.h"

#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/helpers/ini_api.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "print_windows/waybill/waybill_printer_setup_form.h"
#include "print_windows/waybill/wlb_add_show_form.h"
#include "data/client_dm.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/message_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Serves as the title until SetShopService puts the controller's caption there, and as the title
// of the opener's error message, which appears before a window exists.
const QString WaybillFormCaption = QStringLiteral("打印电子面单");

} // namespace

// The prompts are handed to the controller before the controls are created, so they hold only the
// window pointer and look up the title when they are called. Each prompt that asks or tells
// something has a fixed outcome for a run without dialogs.
TfrmWaybillPrint::TfrmWaybillPrint(QWidget *parent, TDbConnection *db)
    : QDialog(parent),
      FController(db, {[this](const QString &text) {
                           // Without dialogs the text is dropped here, with no log line written by
                           // this prompt.
                           if (CanShowDialogs())
                               ShowMessageDialog(this, windowTitle(), windowTitle(), text);
                       },
                       [this](const QString &title, const QString &text) {
                           // Without dialogs the answer is no, so a step that depends on consent
                           // does not go ahead unattended.
                           return CanShowDialogs() && QMessageBox::question(this, title, text) == QMessageBox::Yes;
                       },
                       [this](const QString &text) {
                           // True keeps the current value, so a run without dialogs goes on with
                           // what is set now rather than switching options unasked.
                           if (!CanShowDialogs())
                               return true;
                           QMessageBox box(QMessageBox::Warning, QStringLiteral("物流选项变更"),
                                           text + QStringLiteral(" 与订单指定的值不一致，请核查。"), QMessageBox::NoButton, this);
                           box.setInformativeText(QStringLiteral("【警告】变更选项可能造成时效问题，请确认您与客户已经沟通避免投诉等问题发生。"));
                           QPushButton *keep = box.addButton(QStringLiteral("使用当前值"), QMessageBox::AcceptRole);
                           box.addButton(QStringLiteral("使用原始值"), QMessageBox::RejectRole);
                           box.exec();
                           // Escape or the box's close button counts as the single reject-role
                           // button, so dismissing the question gives false, the same as choosing
                           // the original value.
                           return box.clickedButton() == keep;
                       },
                       [this] { TfrmWlbAddShow::ShowList(TfrmClientDm::Instance(), this); },
                       [this] { QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection); }})
{
    setWindowTitle(WaybillFormCaption);
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *form = new QFormLayout;
    FShops = new QComboBox(this);
    FAddresses = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbxShops"));
    FAddresses->setObjectName(QStringLiteral("cbxAddrList"));
    form->addRow(QStringLiteral("店铺"), FShops);
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(FAddresses, 1);
    auto *list = new QPushButton(QStringLiteral("列表"), this);
    auto *templateOptions = new QPushButton(QStringLiteral("模板选项"), this);
    addressRow->addWidget(list);
    addressRow->addWidget(templateOptions);
    form->addRow(QStringLiteral("网点"), addressRow);
    // A fixed list without free text: setCurrentText in ShowState can only pick one of these
    // entries. The controller's default, 纸箱, must therefore stay among them.
    FPackageBy = new QComboBox(this);
    FPackageBy->addItems({QStringLiteral("纸箱"), QStringLiteral("木架"), QStringLiteral("托盘"), QStringLiteral("编织袋"),
                          QStringLiteral("泡沫"), QStringLiteral("气泡膜"), QStringLiteral("缠绕膜"), QStringLiteral("其他")});
    form->addRow(QStringLiteral("包装方式"), FPackageBy);
    FGoodsName = new QComboBox(this);
    // Editable, so the entries are only suggestions and ReadOptions takes whatever text stands in
    // the box.
    FGoodsName->setEditable(true);
    FGoodsName->addItems({QStringLiteral("文件票据"), QStringLiteral("电子产品"), QStringLiteral("衣物"), QStringLiteral("食品"),
                          QStringLiteral("药品"), QStringLiteral("书籍"), QStringLiteral("化妆品"), QStringLiteral("家具"),
                          QStringLiteral("大闸蟹")});
    form->addRow(QStringLiteral("物品内容"), FGoodsName);
    // The count and its hint share one parent widget, so ShowState hides or shows both with a
    // single call.
    FPackageGroup = new QWidget(this);
    auto *packageRow = new QHBoxLayout(FPackageGroup);
    packageRow->setContentsMargins(0, 0, 0, 0);
    FPackageCount = new QLineEdit(QStringLiteral("1"), FPackageGroup);
    packageRow->addWidget(FPackageCount);
    packageRow->addWidget(new QLabel(QStringLiteral("非子母件请设置为1"), FPackageGroup));
    form->addRow(QStringLiteral("包裹数"), FPackageGroup);
    FSettlement = new QComboBox(this);
    form->addRow(QStringLiteral("签约编号"), FSettlement);
    left->addLayout(form);
    FReservation = new QCheckBox(QStringLiteral("预约上门 收件时间:"), this);
    left->addWidget(FReservation);
    FAskPrinter = new QCheckBox(QStringLiteral("提示选择打印机"), this);
    FUseNode = new QCheckBox(QStringLiteral("用网点发货地址作为寄件地址"), this);
    left->addWidget(FAskPrinter);
    left->addWidget(FUseNode);
    auto *buttons = new QHBoxLayout;
    FPrint = new QPushButton(QStringLiteral("开 始 打 印"), this);
    FPreview = new QPushButton(QStringLiteral("打 印 预 览"), this);
    FReprint = new QPushButton(QStringLiteral("重新打印未确认"), this);
    FPrint->setObjectName(QStringLiteral("btnPrint"));
    FPreview->setObjectName(QStringLiteral("btnPreview"));
    FReprint->setObjectName(QStringLiteral("btnReprint"));
    buttons->addWidget(FPrint);
    buttons->addWidget(FPreview);
    buttons->addWidget(FReprint);
    left->addLayout(buttons);
    FProgress = new QLabel(QStringLiteral("等待开始打印..."), this);
    FHint = new QLabel(this);
    left->addWidget(FProgress);
    left->addWidget(FHint);
    auto *logs = new QSplitter(this);
    FSuccess = new QPlainTextEdit(logs);
    FFailed = new QPlainTextEdit(logs);
    FSuccess->setObjectName(QStringLiteral("mmSuccessLog"));
    FFailed->setObjectName(QStringLiteral("mmFailedLog"));
    FSuccess->setReadOnly(true);
    FFailed->setReadOnly(true);
    // Hidden until there is a failure to show; OnLog and the catch in RunClicked reveal it.
    FFailed->setVisible(false);
    left->addWidget(logs, 1);
    layout->addLayout(left, 1);

    FOptionsPanel = new QGroupBox(QStringLiteral("物流选项"), this);
    auto *panel = new QVBoxLayout(FOptionsPanel);
    FOptionsHeader = new QLabel(FOptionsPanel);
    panel->addWidget(FOptionsHeader);
    auto *scroll = new QScrollArea(FOptionsPanel);
    auto *inner = new QWidget(scroll);
    FOptionsLayout = new QVBoxLayout(inner);
    FOptionsLayout->setSpacing(10);
    // The services one under another from the top, however few.
    FOptionsLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    panel->addWidget(scroll);
    // Wide enough for a service's name and its values side by side with the logs.
    FOptionsPanel->setMinimumWidth(260);
    layout->addWidget(FOptionsPanel);
    FOptionsPanel->setVisible(false);

    // Lines are appended as they arrive, without a ShowState, so the logs grow while the
    // controller is still working.
    FController.OnLog = [this](bool failed, const QString &line) {
        (failed ? FFailed : FSuccess)->appendPlainText(line);
        if (failed)
            FFailed->setVisible(true);
    };
    // currentIndexChanged fires for changes made by code too. ShowState empties and refills this
    // box, and without the FShowing test the clear alone would call SelectShop(-1) and drop the
    // chosen shop.
    connect(FShops, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FShowing)
            return;
        FController.SelectShop(index);
        ShowState();
    });
    connect(FAddresses, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FShowing)
            return;
        FController.SelectAddress(index);
        ShowState();
    });
    // clicked fires for the user's clicks but not for setChecked, so these two boxes need no
    // FShowing test.
    connect(FAskPrinter, &QCheckBox::clicked, this, [this](bool on) { FController.SetAskPrinterFirst(on); });
    connect(FUseNode, &QCheckBox::clicked, this, [this](bool on) { FController.SetUseNodeAddress(on); });
    // The controller lists the branches again after the address list closes, so the address box
    // has to be refilled.
    connect(list, &QPushButton::clicked, this, [this] {
        FController.OpenAddressList();
        ShowState();
    });
    connect(templateOptions, &QPushButton::clicked, this, [this] {
        TJson params = TJson::Object();
        params.Set(QStringLiteral("template"), FController.TemplateCode());
        Workers().Signal(QStringLiteral("Template.Logistics.Edit"), params);
    });
    connect(FPrint, &QPushButton::clicked, this, [this] { RunClicked(false); });
    connect(FPreview, &QPushButton::clicked, this, [this] { RunClicked(true); });
    connect(FReprint, &QPushButton::clicked, this, [this] {
        FSuccess->clear();
        FFailed->clear();
        try {
            FController.Reprint();
        } catch (const std::exception &error) {
            FFailed->appendPlainText(QString::fromUtf8(error.what()));
        }
        // Runs after a failure as well; the reprint button disappears once the last result holds
        // no unconfirmed group.
        ShowState();
    });
}

TfrmWaybillPrint::~TfrmWaybillPrint() = default;

void TfrmWaybillPrint::SetTemplateCode(const QString &code)
{
    FController.SetTemplateCode(code);
    ShowState();
}

void TfrmWaybillPrint::SetShopService(const IShopServicePtr &shops)
{
    FController.SetShopService(shops);
    setWindowTitle(FController.Caption());
    ShowState();
}

void TfrmWaybillPrint::DirectPrint()
{
    // RunClicked begins by reading the controls back, so they must already mirror the controller.
    // SetTemplateCode and SetShopService see to that by ending in ShowState.
    RunClicked(false);
}

void TfrmWaybillPrint::ShowState()
{
    FShowing = true;
    FShops->clear();
    FShops->addItems(FController.ShopTexts());
    // Filling an empty box selects its first entry by itself; setting the index afterwards
    // restores the controller's choice, including -1 for no shop.
    FShops->setCurrentIndex(FController.ShopIndex());
    FAddresses->clear();
    for (const auto &entry : FController.Addresses())
        FAddresses->addItem(entry.text);
    FAddresses->setCurrentIndex(FController.AddressIndex());
    FAskPrinter->setChecked(FController.AskPrinterFirst());
    FUseNode->setChecked(FController.UseNodeAddress());
    FPackageBy->setCurrentText(FController.PackageBy());
    FGoodsName->setCurrentText(FController.GoodsName());
    FPackageCount->setText(FController.PackageCountText());
    FPackageGroup->setVisible(FController.PackageCountVisible());
    FSettlement->clear();
    FSettlement->addItems(FController.SettlementCodes());
    // A code that is not in the list leaves the first entry selected, and the next ReadOptions
    // hands that entry to the controller.
    FSettlement->setCurrentText(FController.SettlementCode());
    FReservation->setVisible(FController.ReservationVisible());
    FReservation->setChecked(FController.Reservation());
    FPrint->setEnabled(FController.ButtonsEnabled());
    FPreview->setEnabled(FController.ButtonsEnabled());
    FPreview->setVisible(FController.PreviewVisible());
    FReprint->setVisible(!FController.LastResult().UnconfirmedGroups.isEmpty());
    FHint->setText(FController.Hint());
    FProgress->setText(FController.ProgressText().isEmpty() ? QStringLiteral("等待开始打印...") : FController.ProgressText());
    BuildOptions();
    FShowing = false;
}

// Rebuilds the option controls from scratch. They are deleted at once, not with deleteLater, which
// works because none of their signals leads back here: toggled only enables the value controls.
// Connecting one of them to ShowState would delete the sender in the middle of its own signal.
void TfrmWaybillPrint::BuildOptions()
{
    for (const TOptionControls &controls : FOptionControls) {
        delete controls.check;
        qDeleteAll(controls.values);
    }
    FOptionControls.clear();
    FOptionsPanel->setVisible(FController.OptionsVisible());
    FOptionsHeader->setText(FController.OptionsHint());
    for (const auto &service : FController.Options()) {
        TOptionControls controls;
        controls.check = new QCheckBox(service.name, FOptionsPanel);
        controls.check->setChecked(service.checked);
        // A required service is locked in the state the controller gave it.
        controls.check->setEnabled(!service.required);
        controls.check->setToolTip(service.description);
        FOptionsLayout->addWidget(controls.check);
        for (const auto &attr : service.attrs) {
            QWidget *value = nullptr;
            // Enumerations show their display names, and the chosen name is what ReadOptions
            // writes back. Numbers get a plain edit without limits, since refusing a value is left
            // to the controller's CollectOptions.
            if (!attr.names.isEmpty()) {
                auto *box = new QComboBox(FOptionsPanel);
                box->addItems(attr.names);
                box->setCurrentText(attr.value);
                value = box;
            } else {
                value = new QLineEdit(attr.value, FOptionsPanel);
            }
            value->setToolTip(attr.name);
            value->setEnabled(service.checked);
            connect(controls.check, &QCheckBox::toggled, value, &QWidget::setEnabled);
            FOptionsLayout->addWidget(value);
            controls.values << value;
        }
        // One entry per service and one value per attribute, in the controller's order;
        // ReadOptions relies on these positions.
        FOptionControls << controls;
    }
}

void TfrmWaybillPrint::ReadOptions()
{
    auto &options = FController.Options();
    // Both bounds are tested, so lists of different length are copied only as far as they match:
    // with three services and two sets of controls, the first two are updated and the third keeps
    // its values.
    for (int s = 0; s < options.size() && s < FOptionControls.size(); ++s) {
        options[s].checked = FOptionControls[s].check->isChecked();
        for (int a = 0; a < options[s].attrs.size() && a < FOptionControls[s].values.size(); ++a) {
            QWidget *value = FOptionControls[s].values[a];
            if (auto *box = qobject_cast<QComboBox *>(value))
                options[s].attrs[a].value = box->currentText();
            else if (auto *edit = qobject_cast<QLineEdit *>(value))
                options[s].attrs[a].value = edit->text();
        }
    }
    FController.SetPackageCountText(FPackageCount->text());
    FController.SetGoodsName(FGoodsName->currentText());
    FController.SetPackageBy(FPackageBy->currentText());
    FController.SetSettlementCode(FSettlement->currentText());
    // The window has no fields for the times, so the controller's own start and stop are passed
    // back and only the switch changes.
    FController.SetReservation(FReservation->isChecked(), FController.ReservationStart(), FController.ReservationStop());
}

// Reads the controls first, because ShowState at the end overwrites them with the controller's
// values. The two print buttons stay disabled until that ShowState sets them again from
// ButtonsEnabled.
void TfrmWaybillPrint::RunClicked(bool preview)
{
    ReadOptions();
    FSuccess->clear();
    FFailed->clear();
    FFailed->setVisible(false);
    FPrint->setEnabled(false);
    FPreview->setEnabled(false);
    // The printer dialog is offered once at most: a template still without a printer afterwards prints on
    // the print program's default printer instead of asking again and again.
    const bool noPrinter = TWaybillPrinterSettings::Read(TIniApi(), FController.TemplateCode()).printer.isEmpty();
    // A preview never asks for a printer. Otherwise the dialog opens if the user ticked the box or
    // the template has no printer: with a stored printer and the box unticked, the run starts
    // straight away.
    if (!preview && CanShowDialogs() && FController.Service() && (FController.AskPrinterFirst() || noPrinter)) {
        TfrmWaybillPrinterSetup::ShowPrinterSetup(FController.Service(), FController.TemplateCode(), this);
        if (TWaybillPrinterSettings::Read(TIniApi(), FController.TemplateCode()).printer.isEmpty())
            FSuccess->appendPlainText(QStringLiteral("模板没有设置打印机，使用打印组件的默认打印机"));
    }
    // An exception must not leave this method, or ShowState would be skipped and the buttons would
    // stay disabled.
    try {
        FController.Print(preview);
    } catch (const std::exception &error) {
        FFailed->appendPlainText(QString::fromUtf8(error.what()));
        FFailed->setVisible(true);
    }
    ShowState();
}

// accept and reject both end in done, so the settings are saved however the dialog is closed.
void TfrmWaybillPrint::done(int result)
{
    FController.SaveSettings();
    QDialog::done(result);
}

void RegisterWaybillPrintOpener()
{
    SetWaybillPrintOpener([](const TWaybillPrintHandoff &handoff) {
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(handoff.platformCode);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!platform || !platform->GetWaybillService()) {
            // An unknown platform code gives no platform object, and the log line then names the
            // code itself.
            const QString name = platform ? platform->GetName() : handoff.platformCode;
            TLog::Warning(QStringLiteral("电子面单打印"), WaybillServiceMissingText(name));
            if (CanShowDialogs())
                ShowMessageDialog(handoff.parent, WaybillFormCaption, WaybillFormCaption, QStringLiteral("启动打印异常,请联系在线客服."));
            return;
        }
        // Lives only for this call: exec blocks until the dialog closes, and a close still queued
        // after a direct print is discarded with the window.
        TfrmWaybillPrint window(handoff.parent);
        window.SetTemplateCode(handoff.templateCode);
        window.SetShopService(shops);
        if (handoff.directPrint)
            window.DirectPrint();
        else
            window.exec();
        // A direct print does not go through exec, so done may not have run and the settings are
        // saved here. After exec this repeats the save made by done.
        window.Controller().SaveSettings();
    });
}
