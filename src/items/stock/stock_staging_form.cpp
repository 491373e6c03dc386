/*
 * Builds the stock-in or stock-out window around one controller: user input becomes controller
 * calls, and the answers go back into the widgets. A line starts in the input box, from a
 * suggestion or a scanned code; Apply then moves the focus as the controller says, and what is
 * typed for quantity, price and memo goes into the current staging line. The mode box and the
 * check boxes are not wired by signals; ReadOptions copies them from the input handlers. showEvent
 * opens a session on the controller and done closes it, so a window shown again starts with empty
 * boxes.
 */
#include "items/stock/stock_staging_form.h"

#include "items/item_columns_model.h"
#include "runtime/log.h"
#include "ui/db_grid.h"
#include "ui/suggestion_popup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Columns start read-only; the constructor opens quantity, price and memo again, the three fields
// the grid's poster knows how to write.
TDBGridColumn StagingColumn(const QString &field, const QString &title, int width)
{
    TDBGridColumn c;
    c.Field = field;
    c.Title = title;
    c.Width = width;
    c.ReadOnly = true;
    return c;
}

// Return is the main key and Enter the one on the number pad; both count. The cast holds only for
// key events, so callers test the event type first.
bool IsEnter(QEvent *event)
{
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The controller keeps a reference to FPrompts, which the class declares first: it is built before
// the controller and destroyed after it.
TfrmStockStaging::TfrmStockStaging(TStockDirection direction, TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(direction, dm, FPrompts, this)
{
    const bool in = direction == TStockDirection::In;
    const TStockStagingController::TTexts &texts = FController.Texts();
    setObjectName(in ? QStringLiteral("TfrmInItem") : QStringLiteral("TfrmOutItem"));
    setWindowTitle(texts.Caption);
    resize(1100, 640);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(texts.ModeLabel, this));
    FMode = new QComboBox(this);
    FMode->setObjectName(QStringLiteral("TopOutType"));
    FMode->addItems({TStockStagingController::KeywordMode, TStockStagingController::BarCodeMode});
    top->addWidget(FMode);
    FInput = new QLineEdit(this);
    FInput->setObjectName(QStringLiteral("TopInput_edt"));
    FInput->setMinimumWidth(320);
    top->addWidget(FInput, 1);
    top->addWidget(new QLabel(QStringLiteral("操作提示：输入内容按Enter继续，用不到一次鼠标，完全键盘操作"), this));
    layout->addLayout(top);

    auto *editor = new QHBoxLayout;
    const auto check = [this, editor](const char *name, const QString &caption) {
        auto *box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        editor->addWidget(box);
        return box;
    };
    // The filter set here brings the box's focus and key events to eventFilter, which does the
    // writing into the line; a box made without it would never reach the controller.
    const auto edit = [this, editor](const QString &name, int width) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setFixedWidth(width);
        e->installEventFilter(this);
        editor->addWidget(e);
        return e;
    };
    FUseNum = check("QiYongNum_chk", QStringLiteral("数量"));
    FNum = edit(in ? QStringLiteral("TopInNum_edt") : QStringLiteral("TopOutNum_edt"), 90);
    // Digits only, so no sign or decimal point can be typed; the star also accepts an empty box.
    FNum->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), FNum));
    editor->addWidget(new QLabel(QStringLiteral("→"), this));
    FUsePrice = check("QiYongPrice_chk", texts.PriceCheck);
    FPrice = edit(in ? QStringLiteral("TopInPrice_edt") : QStringLiteral("TopOutPrice_edt"), 100);
    editor->addWidget(new QLabel(QStringLiteral("→"), this));
    FUseMemo = check("QiYongAdminMemo_chk", QStringLiteral("备注"));
    FMemo = edit(QStringLiteral("TopAdminMemo_edt"), 260);
    editor->addStretch(1);
    layout->addLayout(editor);

    auto *middle = new QHBoxLayout;
    FGrid = new TDBGrid(this);
    FGrid->setObjectName(in ? QStringLiteral("ItemIntempShowDbg") : QStringLiteral("ItemOuttempShowDbg"));
    // Field names are put together from this prefix: "top_in" and "_num" give "top_in_num" for
    // stock-in, "top_out" gives "top_out_num". The poster below compares with the same names, so
    // both must change together.
    const QString pre = in ? QStringLiteral("top_in") : QStringLiteral("top_out");
    TDBGridColumn id = StagingColumn(FController.Api().Names().Id, QStringLiteral("编号"), 50);
    id.Visible = false;
    TDBGridColumn num = StagingColumn(pre + QStringLiteral("_num"), QStringLiteral("数量"), 60);
    num.FooterSum = true;
    num.ReadOnly = false;
    TDBGridColumn price = StagingColumn(pre + QStringLiteral("_price"), texts.PriceCheck, 70);
    price.ReadOnly = false;
    TDBGridColumn memo = StagingColumn(QStringLiteral("top_admin_memo"), QStringLiteral("入库备注"), 160);
    memo.ReadOnly = false;
    QList<TDBGridColumn> columns{id,
                                 StagingColumn(QStringLiteral("top_outer_iid"), QStringLiteral("商家编码"), 110),
                                 StagingColumn(QStringLiteral("top_outer_sid"), QStringLiteral("二级商家编码"), 110),
                                 StagingColumn(FController.Api().Names().Log, texts.LogCaption, 220),
                                 StagingColumn(QStringLiteral("top_properties_name"), QStringLiteral("销售属性"), 140)};
    // The two windows order their columns differently, and only stock-out shows top_tid and
    // top_oid. Code that needs a column should look it up by field, as showEvent does, and not by
    // position.
    if (in)
        columns << num << price << StagingColumn(QStringLiteral("top_title"), QStringLiteral("商品标题"), 220)
                << StagingColumn(QStringLiteral("top_short_title"), QStringLiteral("商品简称"), 100)
                << StagingColumn(QStringLiteral("top_location_code"), QStringLiteral("货位号"), 70) << memo;
    else
        columns << StagingColumn(QStringLiteral("top_location_code"), QStringLiteral("货位号"), 70) << num << price
                << StagingColumn(QStringLiteral("top_title"), QStringLiteral("商品标题"), 220)
                << StagingColumn(QStringLiteral("top_short_title"), QStringLiteral("商品简称"), 100) << memo
                << StagingColumn(QStringLiteral("top_tid"), QStringLiteral("top_tid"), 130)
                << StagingColumn(QStringLiteral("top_oid"), QStringLiteral("top_oid"), 90);
    FGrid->SetColumns(columns);
    FGrid->SetDataModel(&FController.Lines());
    FGrid->SetReadOnly(false);
    // A cell edited in the grid takes the same way into the line as the boxes above it: LeaveNum,
    // LeavePrice or LeaveMemo. The returned text is the error, and an empty one means success; a
    // field not named here changes nothing.
    FGrid->SetPoster([this, pre](int row, const QString &field, const QVariant &value) -> QString {
        // The Leave methods write to the current line, so the edited row must become current
        // first, or the value would land in another line.
        FController.Lines().SetCurrentRow(row);
        try {
            if (field == pre + QStringLiteral("_num"))
                FController.LeaveNum(value.toString());
            else if (field == pre + QStringLiteral("_price"))
                FController.LeavePrice(value.toString());
            else if (field == QLatin1String("top_admin_memo"))
                FController.LeaveMemo(value.toString());
        } catch (const std::exception &e) {
            // An exception must not travel through Qt's event handling, so a failed write is
            // turned into the message for the grid.
            return QString::fromUtf8(e.what());
        }
        return QString();
    });
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(FGrid, 1);
    FPicturePanel = new QWidget(this);
    FPicturePanel->setObjectName(QStringLiteral("TopPicName_pnl"));
    FPicturePanel->setFixedWidth(240);
    auto *pictureLayout = new QVBoxLayout(FPicturePanel);
    FPicture = new QLabel(FPicturePanel);
    FPicture->setObjectName(QStringLiteral("TopPicName_img"));
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setFixedSize(220, 220);
    FPicture->installEventFilter(this);
    pictureLayout->addWidget(FPicture);
    pictureLayout->addStretch(1);
    FPicturePanel->hide();
    middle->addWidget(FPicturePanel);
    layout->addLayout(middle, 1);

    auto *bottom = new QHBoxLayout;
    FTrue = new QLabel(this);
    FTrue->setObjectName(QStringLiteral("True_lbl"));
    FFalse = new QLabel(this);
    FFalse->setObjectName(QStringLiteral("False_lbl"));
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("Progress_pb"));
    bottom->addWidget(FTrue);
    bottom->addWidget(FFalse);
    bottom->addWidget(FProgress, 1);
    const auto button = [this, bottom](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, and Enter in an edit box would press one.
        // Enter is the key that moves through the boxes here, so that has to be off.
        b->setAutoDefault(false);
        bottom->addWidget(b);
        return b;
    };
    QPushButton *post = button("Post_btn", texts.PostButton);
    QPushButton *clear = button("Clear_btn", QStringLiteral("清空上方列表"));
    QPushButton *close = button("Close_btn", QStringLiteral("关闭窗口"));
    QPushButton *failures = button("Failures_btn", QStringLiteral("显示失败记录"));
    layout->addLayout(bottom);

    FSuggestions = new TSuggestionPopup(FInput, new TItemColumnsModel(FController.Suggestions(), TItemColumnsModel::SuggestionColumns(), this));
    FSuggestions->Grid()->setObjectName(in ? QStringLiteral("RuKuTipShowDbg") : QStringLiteral("ChuKuTipShow_dbgeh"));
    // The mode is read first because ScanMode looks at the controller's copy. While scanning, the
    // answer is 0 without a query: the typed characters are a bar code and not a keyword.
    FSuggestions->Controller().Search = [this](const QString &keyword) {
        ReadOptions();
        return FController.ScanMode() ? 0 : FController.Search(keyword);
    };
    // The input box takes InputText whether or not a line was added, but the focus moves on only
    // after a real addition.
    FSuggestions->Controller().Take = [this](int row) {
        FSuggestions->Controller().Hide();
        const bool added = FController.Take(row);
        FInput->setText(FController.InputText);
        ShowPicture();
        if (added)
            Apply(FController.AfterAdd());
    };
    // Installed after the check boxes exist, since the filter calls ReadOptions on each event of
    // the input box. Qt runs the filter installed last first, so scan mode sees Enter ahead of
    // filters set on this box earlier.
    FInput->installEventFilter(this);

    connect(post, &QPushButton::clicked, this, [this] {
        FController.Post([this](int done, int total) {
            // A maximum of 0 with a minimum of 0 would turn the bar into a busy indicator, so an
            // empty batch uses 1. With 3 of 12 lines done the bar stands at a quarter.
            FProgress->setMaximum(std::max(total, 1));
            FProgress->setValue(done);
            // Post runs in the GUI thread; without this the bar and the counters would not repaint
            // until the batch ends.
            QCoreApplication::processEvents();
        });
        ShowPicture();
    });
    connect(clear, &QPushButton::clicked, this, [this] { FController.ClearAll(); });
    // Goes through reject to done, the one place where the controller is closed.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(failures, &QPushButton::clicked, this, [this] { FController.ShowFailures(); });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A cell still being edited is written before the menu opens, so the text is not left
        // pending while DeleteCurrent works on the current line.
        FGrid->PostEditor();
        QMenu menu(this);
        menu.addAction(FController.Texts().DeleteMenu, this, [this] { FController.DeleteCurrent(); });
        menu.exec(FGrid->mapToGlobal(at));
    });
    // The grid's row and the model's row can differ, so the clicked row is translated before it
    // becomes the current line.
    connect(FGrid->View(), &QAbstractItemView::clicked, this,
            [this](const QModelIndex &at) { FController.Lines().SetCurrentRow(FGrid->SourceRow(at.row())); });
    connect(&FController, &TStockStagingController::CountersChanged, this, [this] { ShowCounters(); });
    NoDefaultButtons(*this);
}

// Copies the widgets' state when it is needed. A handler whose controller call depends on the mode
// or on the three check boxes must call this first, or the controller decides by the previous
// state.
void TfrmStockStaging::ReadOptions()
{
    FController.Mode = FMode->currentText();
    FController.UseNum = FUseNum->isChecked();
    FController.UsePrice = FUsePrice->isChecked();
    FController.UseMemo = FUseMemo->isChecked();
}

// Runs each time the window is shown, not just once. The controller's Show comes first because the
// counters and the picture displayed below are read from it.
void TfrmStockStaging::showEvent(QShowEvent *event)
{
    FController.Show();
    FGrid->WordWrapOff();
    for (QLineEdit *box : {FInput, FNum, FPrice, FMemo})
        box->clear();
    FProgress->setValue(0);
    // Set both ways on each showing, so a price hidden once appears again when the right is there.
    // The column is hidden and the box shows password dots, but the box can still be typed in.
    const bool masked = FController.PriceMasked();
    const int priceColumn = FGrid->ColumnIndex(FController.Direction() == TStockDirection::In ? QStringLiteral("top_in_price")
                                                                                               : QStringLiteral("top_out_price"));
    if (priceColumn >= 0)
        FGrid->View()->setColumnHidden(priceColumn, masked);
    FPrice->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    ShowCounters();
    ShowPicture();
    QDialog::showEvent(event);
    // After the base class has handled the event, so the cursor ends in the input box and scanning
    // or typing can begin at once.
    FInput->setFocus();
}

// QDialog brings accept, reject and the title bar's close button here, so closing is handled once.
// The open cell is posted first, while the controller's lines are still open to take it.
void TfrmStockStaging::done(int result)
{
    FGrid->PostEditor();
    FController.Close();
    QDialog::done(result);
}

void TfrmStockStaging::ShowCounters()
{
    FTrue->setText(FController.SuccessText());
    FFalse->setText(FController.FailureText());
}

void TfrmStockStaging::ShowPicture()
{
    FPicturePanel->setVisible(FController.PictureShown());
    // The old pixmap goes before the new file is tried, so an empty name or an unreadable file
    // leaves a blank label and not the previous item's picture.
    FPicture->setPixmap(QPixmap());
    const QString file = FController.PictureFile();
    FPicture->setToolTip(file);
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        TLog::Error(QStringLiteral("进销存"), FController.Texts().PictureError.arg(file, reader.errorString()));
        return;
    }
    // The picture keeps its proportions inside the 220 by 220 label: 800 by 400 becomes 220 by
    // 110.
    FPicture->setPixmap(QPixmap::fromImage(image.scaled(FPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Carries out one focus move. Clearing a box that has already lost the focus sends no FocusOut, so
// the emptied text is not written back into the line.
void TfrmStockStaging::Apply(const TStockStagingController::TFocusMove &move)
{
    using B = TStockStagingController::TBox;
    // The focus moves first: the box it leaves is written into the line as it stands, before it is emptied.
    QLineEdit *target = move.To == B::Num ? FNum : move.To == B::Price ? FPrice : move.To == B::Memo ? FMemo : FInput;
    target->setFocus();
    if (move.ClearInput)
        FInput->clear();
    if (move.ClearNum)
        FNum->clear();
    if (move.ClearPrice)
        FPrice->clear();
    if (move.ClearMemo)
        FMemo->clear();
    // Comes after the clearing, so that a move with both ClearNum and NumText ends with the new
    // text.
    if (!move.NumText.isEmpty())
        FNum->setText(move.NumText);
    // The FocusIn branch of eventFilter proposes a price too, but ClearPrice may have emptied it
    // since, and a box that already had the focus gets no FocusIn. The text is selected so that
    // typing replaces it.
    if (target == FPrice) {
        const QString proposed = FController.ProposedPrice();
        if (!proposed.isEmpty())
            FPrice->setText(proposed);
        FPrice->selectAll();
    }
}

bool TfrmStockStaging::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the picture closes its panel; the controller is told as well, so the next
    // ShowPicture does not bring it back.
    if (watched == FPicture && event->type() == QEvent::MouseButtonRelease) {
        FController.HidePicture();
        FPicturePanel->hide();
        return true;
    }
    if (watched == FInput) {
        ReadOptions();
        // The type test stands before IsEnter because of its cast. The press only lets the
        // controller check the code; the release adds the line and moves the focus. Both are
        // consumed, so neither reaches the edit box or the dialog.
        if (FController.ScanMode() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && IsEnter(event)) {
            if (event->type() == QEvent::KeyPress) {
                FController.ScanKeyDown(FInput->text());
            } else if (FController.ScanKeyUp(FInput->text())) {
                Apply(FController.AfterAdd());
            }
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched == FNum || watched == FPrice || watched == FMemo) {
        if (event->type() == QEvent::FocusIn && watched == FPrice) {
            const QString proposed = FController.ProposedPrice();
            if (!proposed.isEmpty()) {
                FPrice->setText(proposed);
                // Selected, so the first key typed replaces the proposal and Enter accepts it.
                FPrice->selectAll();
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Covers leaving by mouse or Tab. The event is not consumed, since the edit box needs
            // it too.
            if (watched == FNum)
                FController.LeaveNum(FNum->text());
            else if (watched == FPrice)
                FController.LeavePrice(FPrice->text());
            else
                FController.LeaveMemo(FMemo->text());
        } else if (event->type() == QEvent::KeyPress && IsEnter(event)) {
            ReadOptions();
            // The box is written before the focus moves on, whatever the platform reports of focus.
            if (watched == FNum) {
                FController.LeaveNum(FNum->text());
                // The move takes the focus away and so causes a FocusOut, which writes the same
                // text once more; the Leave methods must bear being called twice with one value.
                Apply(FController.EnterInNum());
            } else if (watched == FPrice) {
                FController.LeavePrice(FPrice->text());
                Apply(FController.EnterInPrice());
            } else {
                FController.LeaveMemo(FMemo->text());
                Apply(FController.EnterInMemo());
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
