// add_edit_trade_order_form.cpp — the order editor's widgets.
#include "orders/workspace/editor/add_edit_trade_order_form.h"

#include "orders/workspace/editor/json_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "ui/balloon_hint.h"
#include "ui/flash_controler.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The shop picker fills its list when it drops down.
class TEditorShopCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Run by showPopup before the list opens; Build sets it to fill the picker through the
    // controller. An empty function is skipped.
    std::function<void()> BeforePopup;
    void showPopup() override
    {
        // The hook must finish before the base call: it ends in ShowState, which refills this
        // combo, and the list that opens then has the new entries.
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

// Reads a widget by its real type, so TakeBoxes can treat line edits, combos and memos alike. A
// null pointer or another widget type gives an empty string.
QString EditorWidgetText(QWidget *w)
{
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->toPlainText();
    return QString();
}

// The counterpart of EditorWidgetText, used whenever ShowState writes the controller's values to
// the screen. A widget of another type is left alone.
void EditorSetWidgetText(QWidget *w, const QString &text)
{
    // Program writes stay silent, so no slot takes them for something the user did.
    const QSignalBlocker block(w);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // setText moves the cursor to the end and drops the undo history. ShowState runs after
        // every action, so an unchanged text is left untouched to keep both.
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        // An editable combo takes a text that is not in its list. A fixed one can show just its
        // own entries: findText gives -1 for an unknown text and the box goes blank.
        if (box->isEditable())
            box->setEditText(text);
        else
            box->setCurrentIndex(box->findText(text));
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        // As with line edits, setPlainText would reset cursor and undo history, so it is called
        // for a real difference alone.
        if (memo->toPlainText() != text)
            memo->setPlainText(text);
    }
}

// Replaces a combo's list while keeping what the box shows, so lists can be refreshed after each
// action without losing the user's entry.
void EditorSetItems(QComboBox *box, const QStringList &items)
{
    const QSignalBlocker block(box);
    // Remembered before clear(), which empties the box; addItems into an empty combo then selects
    // its first entry. Without the restore below, a city already entered would turn into the first
    // city of the new list.
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    if (box->isEditable())
        box->setEditText(text);
    else
        box->setCurrentIndex(box->findText(text));
}

} // namespace

// Builds the bridge between controller and widgets: each callback of the editor host is either
// answered here with a Qt dialog or passed on from the window's own host. The callbacks find their
// widgets when they are called, so the controller can be created before Build makes them. It has
// to exist before the wait for outside changes is registered, as that handler uses it.
TfrmAddEditTradeOrder::TfrmAddEditTradeOrder(TTradeEditorWindowHost host, QWidget *parent) : QDialog(parent), FHost(std::move(host))
{
    setObjectName(QStringLiteral("frmAddEditTradeOrder"));
    setWindowTitle(TAddEditTradeOrderController::Caption);
    TTradeEditorHost editor;
    editor.AskChoice = [this](const QString &title, const QString &text, const QString &yes, const QString &no) {
        // Nobody can answer without a screen: the question counts as declined.
        if (!CanShowDialogs())
            return false;
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
        QPushButton *first = box.addButton(yes, QMessageBox::YesRole);
        box.addButton(no, QMessageBox::NoRole);
        box.exec();
        // Just the first button means yes. Dismissing the box in some other way compares unequal
        // and gives false, the same answer as the second button.
        return box.clickedButton() == first;
    };
    editor.InputText = [this](const QString &title, const QString &prompt, QString &text) {
        if (!CanShowDialogs())
            return false;
        bool ok = false;
        // The input starts empty whatever text held before, and cancelling leaves text empty
        // besides returning false.
        text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, QString(), &ok);
        return ok;
    };
    // The marketplace wants to know why a real number is shown: the seller picks one of its purposes.
    editor.AskDecryptReason = [this](const IShopItemPtr &shop) {
        // A shop without this service, or one whose list of reasons is empty, asks nothing and
        // returns 0, the value for "none chosen".
        const auto service = Supports<IDecryptReasonService>(shop);
        const std::vector<std::pair<int, QString>> reasons = service ? service->DecryptReasons() : std::vector<std::pair<int, QString>>{};
        if (reasons.empty())
            return 0;
        QStringList texts;
        for (const auto &reason : reasons)
            texts << reason.second;
        const QString caption = QStringLiteral("查看真实手机号"), prompt = QStringLiteral("请选择查看真实手机号的原因：");
        QString chosen;
        // A scripted answer, when there is one, takes the place of the dialog. Without one and
        // without a screen, ok stays false and the result is 0.
        bool ok = TakeScriptedAnswer(caption, prompt, chosen);
        if (!ok && CanShowDialogs())
            chosen = QInputDialog::getItem(this, caption, prompt, texts, 0, false, &ok);
        // Maps the chosen text back to its code by position. With reasons (3, "A") and (7, "B"),
        // choosing "B" gives index 1 and returns 7; a scripted text that is not in the list gives
        // -1 and so returns 0. Two reasons with the same text would both return the first one's
        // code.
        const qsizetype index = ok ? texts.indexOf(chosen) : -1;
        return index < 0 ? 0 : reasons[size_t(index)].first;
    };
    editor.AddOfflineShop = FHost.AddOfflineShop;
    editor.OpenLineEditor = FHost.OpenLineEditor;
    editor.OpenMarkDialog = FHost.OpenMarkDialog;
    editor.RefreshActiveTab = FHost.RefreshActiveTab;
    editor.UpdateCainiaoWaybill = FHost.UpdateCainiaoWaybill;
    editor.Balloon = [this](const QString &anchor, const QString &title, const QString &text) {
        // The anchor is a widget's object name, so the names set in Build are part of the contract
        // with the controller. An unknown name puts the hint at the window itself.
        QWidget *at = findChild<QWidget *>(anchor);
        ForceHint(at ? at : this, title, TBalloonHint::TIcon::Information, text);
    };
    editor.Flash = [this](TRecvField field, const QString &hint) { FlashControl(FieldWidget(field), hint, 10); };
    editor.ChooseFromMenu = [this](const QStringList &entries) {
        QMenu menu(this);
        QList<QAction *> actions;
        for (const QString &entry : entries) {
            if (entry == QLatin1String("-")) {
                // A separator takes a slot in actions as well, which keeps positions equal to
                // those in entries. For {"Title", "A", "-", "B"}, choosing "B" returns 3.
                actions << menu.addSeparator();
                continue;
            }
            QAction *action = menu.addAction(entry);
            // The first entry is added while actions is still empty and is therefore disabled: it
            // serves as a heading. The entries after it can be chosen.
            action->setEnabled(!actions.isEmpty());
            actions << action;
        }
        QWidget *at = findChild<QWidget *>(QStringLiteral("sbSmartAddrParse"));
        // The menu opens just below the parse button, or at the mouse when that button is not
        // found. Dismissing it yields a null action, which becomes -1.
        QAction *chosen = menu.exec(at ? at->mapToGlobal(QPoint(0, at->height())) : QCursor::pos());
        return chosen ? int(actions.indexOf(chosen)) : -1;
    };
    editor.ClipboardText = [] { return QGuiApplication::clipboard()->text(); };
    editor.OpenUrl = [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); };
    // accept() goes through done(), so a close requested by the controller still has to pass
    // CanClose.
    editor.Close = [this] { accept(); };
    FController = std::make_unique<TAddEditTradeOrderController>(FHost.Prompts, std::move(editor), FHost.Settings);
    FController->SetOrderList(FHost.Orders);
    Build();
    // An outside change of the order shown is merged field by field.
    Workers().Wait(
        QStringLiteral("Orders.Changed"),
        [this](TJob &job) {
            // The data may come as a JSON string or as a JSON value of another kind; OrdersChanged
            // takes text, so the latter is serialised first.
            FController->OrdersChanged(job.Params().IsString() ? job.Params().AsString() : job.Params().ToString());
            ShowState();
        },
        this, true);
}

TfrmAddEditTradeOrder::~TfrmAddEditTradeOrder()
{
    // The "Orders.Changed" handler was registered with this window as its owner and captures it,
    // so the registration must not outlive the window.
    Workers().Clear(this);
}

QWidget *TfrmAddEditTradeOrder::FieldWidget(TRecvField field) const
{
    return FRecv[size_t(field)];
}

// Creates the widgets and connects them. Boxes go into FBoxes under their TTradeBox index and
// receiver fields into FRecv under their TRecvField index; TakeBoxes and ShowState work through
// these arrays, so a new box has to be entered there to take part. Actions that depend on typed
// text or change what is shown are wrapped in Run.
void TfrmAddEditTradeOrder::Build()
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    int row = 0, col = 0;
    // Lays out caption and widget pairs, three to a row, in the order of the calls. The third pair
    // lands in grid columns 4 and 5, the fourth starts row 1, so moving one call shifts all the
    // boxes after it.
    const auto place = [&](const QString &caption, QWidget *w) {
        grid->addWidget(new QLabel(caption, this), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
        if (++col == 3) {
            col = 0;
            ++row;
        }
    };
    const auto lineBox = [&](TTradeBox box, const char *name, const char *caption) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        FBoxes[size_t(box)] = edit;
        place(QString::fromUtf8(caption), edit);
        return edit;
    };
    const auto comboBox = [&](TTradeBox box, const char *name, const char *caption, bool editable) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QString::fromLatin1(name));
        combo->setEditable(editable);
        FBoxes[size_t(box)] = combo;
        place(QString::fromUtf8(caption), combo);
        return combo;
    };
    auto *shop = new TEditorShopCombo(this);
    shop->setObjectName(QStringLiteral("SellerNick_cb"));
    // Run ends in ShowState, which puts the shops found by ShopDropDown into this combo before its
    // list opens.
    shop->BeforePopup = [this] { Run([this] { FController->ShopDropDown(); }); };
    SellerNick_cb = shop;
    FBoxes[size_t(TTradeBox::Shop)] = shop;
    place(QStringLiteral("卖出店铺"), shop);
    // activated reports a choice by the user, even of the entry already shown, and stays quiet
    // when ShowState sets the index. The list position is what ChooseShop needs, so the entries
    // must stay in the order of ShopEntries.
    connect(shop, qOverload<int>(&QComboBox::activated), this, [this](int index) { Run([this, index] { FController->ChooseShop(index); }); });
    comboBox(TTradeBox::Company, "TopCompanyName_cb", "快递类型", true);
    lineBox(TTradeBox::OutSid, "TopOutSid_edt", "快递单号");
    // The number belongs to the loaded or newly made order and is not for typing.
    lineBox(TTradeBox::Tid, "TopTid_edt", "订单编号")->setReadOnly(true);
    QComboBox *state = comboBox(TTradeBox::State, "TopReceiverState_cb", "买家省份", true);
    QComboBox *city = comboBox(TTradeBox::City, "TopReceiverCity_cb", "买家城市", true);
    comboBox(TTradeBox::District, "TopReceiverDistrict_cb", "买家地区", true);
    // Run ends in ShowState, which reloads the city and district lists, so they follow the chosen
    // province. textActivated does not fire for texts set by the program, so this refresh does not
    // set off another one.
    connect(state, &QComboBox::textActivated, this, [this](const QString &text) { Run([this, text] { FController->StateChanged(text); }); });
    connect(city, &QComboBox::textActivated, this, [this](const QString &text) { Run([this, text] { FController->CityChanged(text); }); });
    lineBox(TTradeBox::BuyerNick, "TopBuyerNick_edt", "买家旺旺");
    QComboBox *status = comboBox(TTradeBox::Status, "TopStatus_cb", "订单状态", false);
    // The box holds the status texts alone, without codes. ShowState finds the entry by its exact
    // text, so the controller has to use the same wording as Statuses().
    for (const auto &s : TAddEditTradeOrderController::Statuses())
        status->addItem(s.second);
    comboBox(TTradeBox::Flag, "TopSellerFlag_cb", "旗帜颜色", false)->addItems(TAddEditTradeOrderController::Flags());
    lineBox(TTradeBox::PostFee, "TopPostFee_edt", "快递邮费");
    lineBox(TTradeBox::Zip, "TopReceiverZip_edt", "邮政编码");
    lineBox(TTradeBox::Payment, "TopPayment_edt", "实付金额");
    lineBox(TTradeBox::AgencyFee, "TopExpressAgencyFee_edt", "代收货款");
    lineBox(TTradeBox::InvoiceInfo, "TopInvoiceInfo_edt", "发票信息");
    lineBox(TTradeBox::CustomMemo, "TopCustomMemo_edt", "自定义区");
    layout->addLayout(grid);

    // The receiver.
    auto *receiver = new QGroupBox(QStringLiteral("收件人"), this);
    auto *rgrid = new QGridLayout(receiver);
    const char *const names[] = {"ReceiverName_edt", "ReceiverPhone_edt", "ReceiverMobile_edt", "ReceiverAddress_edt"};
    const char *const buttons[] = {"pbDecryptRecvName", "pbDecryptRecvPhone", "pbDecryptRecvMobile", "pbDecryptRecvAddr"};
    const char *const captions[] = {"买家姓名", "买家电话", "买家手机", "详细地址"};
    // The three arrays above follow the order of TRecvField, and i is also the grid row. A new
    // field needs an entry in each array at its own place, and the hints at rows 2 and 3 would
    // have to move with Mobile and Address.
    for (int i = 0; i < int(TRecvField::Count); ++i) {
        const TRecvField field = TRecvField(i);
        auto *edit = new QLineEdit(receiver);
        edit->setObjectName(QString::fromLatin1(names[i]));
        edit->installEventFilter(this);
        // textEdited fires for edits by the user but not for setText, so a value written by
        // ShowState is not marked as modified. The receiver boxes are not in FBoxes and TakeBoxes
        // does not read them: each edit has to be handed over here at once.
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) { FController->SetRecvText(field, text, true); });
        FRecv[size_t(i)] = edit;
        auto *label = new QLabel(QString::fromUtf8(captions[i]), receiver);
        if (field == TRecvField::Address) {
            label->setObjectName(QStringLiteral("ReceiverAddress_lbl"));
            label->setToolTip(QStringLiteral("点此复制买家地址"));
            // A QLabel has no clicked signal, so eventFilter watches for the mouse release and
            // copies the receiver.
            label->installEventFilter(this);
        }
        auto *decrypt = new QPushButton(QStringLiteral("🔒"), receiver);
        decrypt->setObjectName(QString::fromLatin1(buttons[i]));
        decrypt->setFixedWidth(16);
        connect(decrypt, &QPushButton::clicked, this, [this, field] {
            // A button already used does nothing, though it stays enabled and may go on showing a
            // caption.
            if (!FController->DecryptButton(field).Decrypted)
                Run([this, field] { FController->DecryptField(field); });
        });
        FDecrypt[size_t(i)] = decrypt;
        rgrid->addWidget(label, i, 0);
        rgrid->addWidget(edit, i, 1);
        rgrid->addWidget(decrypt, i, 2);
    }
    lblPrivacyMobileHint = new QLabel(TAddEditTradeOrderController::PrivacyMobileHint, receiver);
    lblPrivacyMobileHint->setObjectName(QStringLiteral("lblPrivacyMobileHint"));
    // This label can be clicked as well, but eventFilter reacts just while its text offers the
    // real number.
    lblPrivacyMobileHint->installEventFilter(this);
    // Row 2 is the mobile field's row, so the hint stands beside that number.
    rgrid->addWidget(lblPrivacyMobileHint, 2, 3);
    lblDouyinVirtualMobile = new QLabel(receiver);
    lblDouyinVirtualMobile->setObjectName(QStringLiteral("lblDouyinVirtualMobile"));
    rgrid->addWidget(lblDouyinVirtualMobile, 3, 3);
    sbViewPlainText = new QPushButton(QStringLiteral("查看明文"), receiver);
    sbViewPlainText->setObjectName(QStringLiteral("sbViewPlainText"));
    connect(sbViewPlainText, &QPushButton::clicked, this, [this] { Run([this] { FController->ViewPlainText(); }); });
    rgrid->addWidget(sbViewPlainText, 0, 3);
    auto *smart = new QLineEdit(receiver);
    smart->setObjectName(QStringLiteral("edtSmartAddr"));
    smart->setPlaceholderText(QStringLiteral("粘贴收货信息后按回车解析"));
    FBoxes[size_t(TTradeBox::SmartAddr)] = smart;
    auto *parse = new QPushButton(QStringLiteral("智能解析收货信息"), receiver);
    parse->setObjectName(QStringLiteral("sbSmartAddrParse"));
    auto *clear = new QPushButton(QStringLiteral("清空"), receiver);
    clear->setObjectName(QStringLiteral("sbSmartAddrClear"));
    connect(parse, &QPushButton::clicked, this, [this] { Run([this] { FController->SmartAddrParse(); }); });
    connect(smart, &QLineEdit::returnPressed, this, [this] { Run([this] { FController->SmartAddrParse(); }); });
    // This needs no Run: the controller gets the emptied text with the next TakeBoxes.
    connect(clear, &QPushButton::clicked, smart, &QLineEdit::clear);
    // A pasted address of several lines goes in as one line.
    smart->installEventFilter(this);
    rgrid->addWidget(smart, 4, 0, 1, 2);
    rgrid->addWidget(parse, 4, 2);
    rgrid->addWidget(clear, 4, 3);
    pbDecryptInvoice = new QPushButton(QStringLiteral("解密发票"), receiver);
    pbDecryptInvoice->setObjectName(QStringLiteral("pbDecryptInvoice"));
    connect(pbDecryptInvoice, &QPushButton::clicked, this, [this] { Run([this] { FController->DecryptInvoice(); }); });
    rgrid->addWidget(pbDecryptInvoice, 5, 3);
    layout->addWidget(receiver);

    auto *memos = new QHBoxLayout;
    auto *message = new QPlainTextEdit(this);
    message->setObjectName(QStringLiteral("TopBuyerMessage_mm"));
    message->setPlaceholderText(QStringLiteral("买家留言"));
    FBoxes[size_t(TTradeBox::BuyerMessage)] = message;
    auto *memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("TopSellerMemo_mm"));
    memo->setPlaceholderText(QStringLiteral("卖家备注"));
    FBoxes[size_t(TTradeBox::SellerMemo)] = memo;
    memos->addWidget(message);
    memos->addWidget(memo);
    auto *pushMemo = new QToolButton(this);
    pushMemo->setObjectName(QStringLiteral("Image1"));
    pushMemo->setText(QStringLiteral("↑"));
    pushMemo->setToolTip(QStringLiteral("卖家备注和旗帜颜色更新至淘宝后台"));
    connect(pushMemo, &QToolButton::clicked, this, [this] { Run([this] { FController->PushMemoAndFlag(); }); });
    memos->addWidget(pushMemo);
    auto *chat = new QToolButton(this);
    chat->setObjectName(QStringLiteral("Image3"));
    chat->setText(QStringLiteral("旺"));
    connect(chat, &QToolButton::clicked, this, [this] { Run([this] { FController->OpenBuyerChat(); }); });
    memos->addWidget(chat);
    layout->addLayout(memos);

    // The lines.
    TopOrderShow_dbg = new QTableWidget(this);
    TopOrderShow_dbg->setObjectName(QStringLiteral("TopOrderShow_dbg"));
    TopOrderShow_dbg->setColumnCount(6);
    TopOrderShow_dbg->setHorizontalHeaderLabels({QStringLiteral("商品标题"), QStringLiteral("销售属性"), QStringLiteral("商家编码"),
                                                 QStringLiteral("二级编码"), QStringLiteral("数量"), QStringLiteral("价格")});
    TopOrderShow_dbg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TopOrderShow_dbg->setSelectionBehavior(QAbstractItemView::SelectRows);
    TopOrderShow_dbg->setWordWrap(false);
    // The signal carries four numbers, of which the new row is the first; it is -1 when no cell is
    // current. It does not go through Run, because ShowState would rebuild the table from inside
    // the table's own signal.
    connect(TopOrderShow_dbg, &QTableWidget::currentCellChanged, this,
            [this](int current) { FController->SetCurrentLine(current); });
    connect(TopOrderShow_dbg, &QTableWidget::doubleClicked, this, [this] { Run([this] { FController->EditLine(); }); });
    layout->addWidget(TopOrderShow_dbg, 1);

    auto *bar = new QHBoxLayout;
    // Makes a button of the lower bar and returns it, so that those ShowState enables or hides can
    // be kept. The action runs through Run and therefore sees the texts as typed.
    const auto button = [this, bar](const char *name, const char *caption, std::function<void()> action) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, action] { Run(action); });
        bar->addWidget(b);
        return b;
    };
    button("TopOrderAdd_btn", "增加", [this] { FController->AddLine(); });
    TopOrderEdit_btn = button("TopOrderEdit_btn", "修改", [this] { FController->EditLine(); });
    TopOrderDelete_btn = button("TopOrderDelete_btn", "删除", [this] { FController->DeleteLine(); });
    CopyPayment_btn = button("CopyPayment_btn", "复制实付金额到代收货款", [this] { FController->CopyPaymentToAgencyFee(); });
    button("pbCopyOrder", "一键复制", [this] { FController->QuickCopy(); });
    button("pbCopyOrderMarker", "▾", [this] { QuickCopySettings(); });
    button("CopyReceiver_btn", "复制收货信息", [this] { FController->CopyReceiver(); });
    bar->addStretch(1);
    ShowThisXuhaoAllOrder_chk = new QCheckBox(QStringLiteral("显示同序号所有购物车"), this);
    ShowThisXuhaoAllOrder_chk->setObjectName(QStringLiteral("ShowThisXuhaoAllOrder_chk"));
    // clicked, unlike toggled, is not emitted when ShowState sets the check mark, so the setting
    // is stored just on the user's own click. Run is needed here because the lines shown change
    // with it.
    connect(ShowThisXuhaoAllOrder_chk, &QCheckBox::clicked, this, [this](bool on) { Run([this, on] { FController->SetShowGroupLines(on); }); });
    bar->addWidget(ShowThisXuhaoAllOrder_chk);
    PriorNextByTid_chk = new QCheckBox(QStringLiteral("上下翻单依据订单号"), this);
    PriorNextByTid_chk->setObjectName(QStringLiteral("PriorNextByTid_chk"));
    // Without Run, since this choice changes nothing on the screen besides the check mark itself.
    connect(PriorNextByTid_chk, &QCheckBox::clicked, this, [this](bool on) { FController->SetPriorNextByTid(on); });
    bar->addWidget(PriorNextByTid_chk);
    layout->addLayout(bar);

    auto *actions = new QHBoxLayout;
    const auto action = [this, actions](const char *name, const char *caption, std::function<void()> run) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, run] { Run(run); });
        actions->addWidget(b);
    };
    action("Prior_btn", "上一单", [this] { FController->Prior(); });
    action("Next_btn", "下一单", [this] { FController->Next(); });
    action("NewTid_btn", "新单据", [this] {
        if (!TGlobalApi::HasRight(TRight::tradeAdd)) {
            FHost.Prompts.Inform(QStringLiteral("提示"), QString::fromUtf8(NoRightMessage));
            return;
        }
        // The window is already open, so no showEvent will load the new order: the parameters are
        // replaced first and FormShow is called by hand. Run then shows the result.
        FController->SetTradeAddEdtJson(TAddEditTradeOrderController::NewTradeAddEdtJson());
        FController->FormShow();
    });
    action("MarkExceptionStatus_btn", "修改审核状态", [this] { FController->MarkExceptionStatus(); });
    action("MarkPrintStatus_btn", "修改打印状态", [this] { FController->MarkPrintStatus(); });
    actions->addStretch(1);
    action("Save_btn", "保存", [this] { FController->Save(); });
    action("SaveExit_btn", "保存退出", [this] { FController->SaveExit(); });
    layout->addLayout(actions);
    resize(1100, 760);
}

// The parameters must be set before exec(), because showEvent loads the order from them. The
// result is the dialog code with which done() closed the window.
int TfrmAddEditTradeOrder::Open(const QString &tradeAddEdtJson)
{
    FController->SetTradeAddEdtJson(tradeAddEdtJson);
    return exec();
}

void TfrmAddEditTradeOrder::showEvent(QShowEvent *event)
{
    // Marked visible before loading, since the controller handles outside changes while the window
    // is visible. FormShow comes next because the lists and ShowState below read what it loaded.
    FController->SetVisible(true);
    FController->FormShow();
    FController->LoadOfflineShops();
    // The company and province lists are filled here once per show, while ShowState refreshes the
    // city and district lists after each action, as they depend on the entries chosen.
    EditorSetItems(qobject_cast<QComboBox *>(FBoxes[size_t(TTradeBox::Company)]), FController->CompanyNames());
    EditorSetItems(qobject_cast<QComboBox *>(FBoxes[size_t(TTradeBox::State)]), FController->StateNames());
    ShowState();
    QDialog::showEvent(event);
}

void TfrmAddEditTradeOrder::hideEvent(QHideEvent *event)
{
    FController->SetVisible(false);
    QDialog::hideEvent(event);
}

// accept(), reject() and the window's close button all end here in QDialog, so this one override
// guards each way out.
void TfrmAddEditTradeOrder::done(int result)
{
    // CanClose judges the controller's state, so the texts typed since the last action are handed
    // over first.
    TakeBoxes();
    // Returning without the base call leaves the dialog open and exec() running.
    if (!FController->CanClose())
        return;
    QDialog::done(result);
}

bool TfrmAddEditTradeOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == FBoxes[size_t(TTradeBox::SmartAddr)]
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        QString text = QGuiApplication::clipboard()->text();
        // Line feeds become spaces and carriage returns vanish, so "a\r\nb" turns into "a b" with
        // a single space.
        text.replace(u'\n', u' ').remove(u'\r');
        static_cast<QLineEdit *>(watched)->insert(text);
        // The event ends here; otherwise the line edit would paste the clipboard a second time.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < int(TRecvField::Count); ++i)
            if (watched == FRecv[size_t(i)]) {
                // Backspace and Delete are named because they change the text even if the event
                // carries none. Arrow keys, Home or a lone Shift have no text and pass.
                const auto *key = static_cast<QKeyEvent *>(event);
                // Moving about is no edit.
                if (key->text().isEmpty() && key->key() != Qt::Key_Backspace && key->key() != Qt::Key_Delete)
                    return false;
                // True swallows the key. A refusal thus keeps the character out of the box, and
                // the line edit does not see the event.
                return !FController->AcceptKey(TRecvField(i));
            }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // The label's caption decides what a click does: with another hint in it, the release
        // passes without an action. The event goes on to the base filter in either case.
        if (watched->objectName() == QLatin1String("ReceiverAddress_lbl"))
            Run([this] { FController->CopyReceiver(); });
        else if (watched == lblPrivacyMobileHint && FController->MobileHint() == QStringLiteral("查看真实手机号"))
            Run([this] { FController->ViewRealMobile(); });
    }
    return QDialog::eventFilter(watched, event);
}

// Copies the boxes from the screen into the controller. The receiver fields are missing on
// purpose: they arrive edit by edit, together with their modified mark.
void TfrmAddEditTradeOrder::TakeBoxes()
{
    for (int i = 0; i < int(TTradeBox::Count); ++i)
        if (FBoxes[size_t(i)])
            FController->SetBox(TTradeBox(i), EditorWidgetText(FBoxes[size_t(i)]));
}

// The frame for actions: screen to controller, the action, controller to screen. Without the first
// step the action would work on old texts, and the last step would then overwrite what the user
// had just typed.
void TfrmAddEditTradeOrder::Run(const std::function<void()> &action)
{
    TakeBoxes();
    action();
    ShowState();
}

void TfrmAddEditTradeOrder::ShowState()
{
    TAddEditTradeOrderController &c = *FController;
    // The shop list goes in before the boxes, because this picker is not editable and can show
    // just a text it already lists.
    EditorSetItems(SellerNick_cb, c.ShopEntries());
    for (int i = 0; i < int(TTradeBox::Count); ++i)
        if (FBoxes[size_t(i)])
            EditorSetWidgetText(FBoxes[size_t(i)], c.Box(TTradeBox(i)));
    // The texts are in place by now, and EditorSetItems keeps them while it changes the lists,
    // even a city or district that the new list lacks.
    EditorSetItems(qobject_cast<QComboBox *>(FBoxes[size_t(TTradeBox::City)]), c.CityNames());
    EditorSetItems(qobject_cast<QComboBox *>(FBoxes[size_t(TTradeBox::District)]), c.DistrictNames());
    // The shop can be chosen for a new order; for a stored one it is fixed.
    SellerNick_cb->setEnabled(c.IsAdd());
    for (int i = 0; i < int(TRecvField::Count); ++i) {
        const TRecvField field = TRecvField(i);
        EditorSetWidgetText(FRecv[size_t(i)], c.RecvText(field));
        const TDecryptButton &b = c.DecryptButton(field);
        FDecrypt[size_t(i)]->setVisible(b.Visible);
        FDecrypt[size_t(i)]->setChecked(b.Decrypted);
        // A caption from the controller wins; without one the button shows a tick once decrypted
        // and a lock before.
        FDecrypt[size_t(i)]->setText(b.Caption.isEmpty() ? (b.Decrypted ? QStringLiteral("✓") : QStringLiteral("🔒")) : b.Caption);
        // The width is computed anew each time, so a button widened for a caption shrinks back to
        // 16 for the next order. A caption 40 pixels wide gives 46.
        FDecrypt[size_t(i)]->setFixedWidth(b.Caption.isEmpty() ? 16 : FDecrypt[size_t(i)]->fontMetrics().horizontalAdvance(b.Caption) + 6);
    }
    sbViewPlainText->setVisible(c.ViewPlainVisible());
    pbDecryptInvoice->setVisible(c.InvoiceDecryptVisible());
    lblPrivacyMobileHint->setText(c.MobileHint());
    lblPrivacyMobileHint->setVisible(c.MobileHintVisible());
    lblDouyinVirtualMobile->setText(c.DouyinPanelText());
    lblDouyinVirtualMobile->setVisible(!c.DouyinPanelText().isEmpty());
    FBoxes[size_t(TTradeBox::AgencyFee)]->setEnabled(c.AgencyFeeEnabled());
    CopyPayment_btn->setVisible(c.AgencyFeeEnabled());
    {
        const QSignalBlocker block(ShowThisXuhaoAllOrder_chk), block2(PriorNextByTid_chk);
        ShowThisXuhaoAllOrder_chk->setChecked(c.ShowGroupLines());
        PriorNextByTid_chk->setChecked(c.PriorNextByTid());
    }
    // Changing the row count or the current cell would emit currentCellChanged, and its slot would
    // overwrite the controller's current line with a row picked by the table. Blocked, the
    // controller's value stands until it is applied below.
    const QSignalBlocker block(TopOrderShow_dbg);
    const auto &lines = c.Lines();
    TopOrderShow_dbg->setRowCount(int(lines.size()));
    for (int r = 0; r < int(lines.size()); ++r) {
        const TTradeEditorLine &l = lines[size_t(r)];
        // The order matches the six column headers set in Build; a new column needs a change in
        // both places and in the loop's limit.
        const QString cells[] = {l.Title, l.SkuPropertiesName, l.OuterIid, l.OuterSid, l.Num, l.Price};
        for (int k = 0; k < 6; ++k)
            TopOrderShow_dbg->setItem(r, k, new QTableWidgetItem(cells[k]));
    }
    // A negative index means that no line is current, so no cell is selected for it.
    if (c.CurrentLine() >= 0)
        TopOrderShow_dbg->setCurrentCell(c.CurrentLine(), 0);
    TopOrderEdit_btn->setEnabled(!lines.empty());
    // Deleting needs a line and an order whose lines may be changed, whereas the edit button asks
    // just for a line.
    TopOrderDelete_btn->setEnabled(!lines.empty() && !c.LinesReadOnly());
}

// Shows the copy settings in a small modal window, working on a copy of them that goes back to the
// controller at the end.
void TfrmAddEditTradeOrder::QuickCopySettings()
{
    TAddEditTradeOrderController::TQuickCopySettings settings = FController->QuickCopySettings();
    QDialog popup(this);
    popup.setObjectName(QStringLiteral("pmQuickCopySettings"));
    popup.setWindowTitle(QStringLiteral("设置导出内容"));
    auto *layout = new QVBoxLayout(&popup);
    layout->addWidget(new QLabel(QStringLiteral("请选择项目分隔符"), &popup));
    auto *delimiter = new QComboBox(&popup);
    delimiter->setObjectName(QStringLiteral("cbQuickCopyDelimiter"));
    delimiter->setEditable(true);
    static const std::pair<const char *, const char *> delimiters[] = {{"换行", "\r\n"}, {"逗号", ","}, {"分号", ";"}, {"制表符", "\t"}};
    // Starts as the stored delimiter itself, so one of the user's own, such as "|", is shown as it
    // is. A known value is replaced by its name: "," appears as 逗号.
    QString shown = settings.Delimiter;
    for (const auto &[text, value] : delimiters) {
        delimiter->addItem(QString::fromUtf8(text));
        if (settings.Delimiter == QString::fromLatin1(value))
            shown = QString::fromUtf8(text);
    }
    delimiter->setCurrentText(shown);
    layout->addWidget(delimiter);
    layout->addWidget(new QLabel(QStringLiteral("请选择要复制的项目"), &popup));
    auto *items = new QListWidget(&popup);
    items->setObjectName(QStringLiteral("lbQuickCopyItems"));
    // An item dragged within the list takes the place it is dropped on.
    items->setDragDropMode(QAbstractItemView::InternalMove);
    for (const auto &item : settings.Items) {
        auto *entry = new QListWidgetItem(item.Text, items);
        // The key travels with the entry when it is dragged, so each row can still be identified
        // after reordering.
        entry->setData(Qt::UserRole, item.Key);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
    }
    items->setMinimumHeight(items->sizeHintForRow(0) * 16);
    layout->addWidget(items);
    auto *same = new QCheckBox(QStringLiteral("商品信息使用同样分隔符"), &popup);
    same->setObjectName(QStringLiteral("cbGoodsUseSameDelimiter"));
    same->setMinimumWidth(160);
    same->setChecked(settings.GoodsUseSameDelimiter);
    layout->addWidget(same);
    popup.exec();
    // What the popup shows when it closes is what is kept.
    settings.Items.clear();
    // Rows are read from top to bottom, so the order after dragging becomes the saved order.
    // Unchecked items are kept too, with their mark off, and so hold their place in the list.
    for (int i = 0; i < items->count(); ++i)
        settings.Items.push_back({items->item(i)->data(Qt::UserRole).toString(), items->item(i)->text(),
                                  items->item(i)->checkState() == Qt::Checked});
    settings.Delimiter = delimiter->currentText();
    settings.GoodsUseSameDelimiter = same->isChecked();
    FController->SaveQuickCopySettings(settings);
}
