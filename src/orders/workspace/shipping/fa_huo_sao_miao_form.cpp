/*
 * Builds the scan shipping view, where a parcel is found by waybill number, by a sequence number
 * followed by the waybill, or by the sequence number alone. The radio buttons set the controller's
 * mode, and Enter in an edit hands its text to the controller, which does the work. After each
 * step the view empties the edits it is done with, enables those the controller's state allows and
 * moves the focus, so that scanning can go on without the mouse. ShowState puts the view back to
 * empty edits after a refresh.
 */
#include "orders/workspace/shipping/fa_huo_sao_miao_form.h"

#include "orders/pipeline/shipping/fa_huo_sao_miao_controller.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/shipping/fa_huo_pages.h"
#include "platform/helpers/local_settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

TfrmFaHuoSaoMiao::TfrmFaHuoSaoMiao(TFaHuoPages &pages, TMainController &main, QWidget *parent)
    : QWidget(parent), FScan(pages.Scan()), FMain(main)
{
    auto *scanLayout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *byOutSid = new QRadioButton(QStringLiteral("扫描快递单号发货"), this);
    byOutSid->setObjectName(QStringLiteral("ScanOutSidFahuoMode_rb"));
    // Checked before the toggled handlers are connected, so this first choice does not call
    // SetMode.
    byOutSid->setChecked(true);
    FOutSid = new QLineEdit(this);
    FOutSid->setObjectName(QStringLiteral("ScanOutSidFahuoModeTopOutSid_edt"));
    auto *byXuhaoThenOutSid = new QRadioButton(QStringLiteral("按序号搜索扫描发货"), this);
    byXuhaoThenOutSid->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoMode_rb"));
    FXuhaoThenOutSid = new QLineEdit(this);
    FXuhaoThenOutSid->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoModeTopXuhao_edt"));
    FOutSidAfterXuhao = new QLineEdit(this);
    FOutSidAfterXuhao->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoModeTopOutSid_edt"));
    FOutSidAfterXuhao->setPlaceholderText(QStringLiteral("扫描快递单号Enter发货"));
    auto *byXuhao = new QRadioButton(QStringLiteral("按序号搜索直接发货"), this);
    byXuhao->setObjectName(QStringLiteral("InputXuhaoFahuoMode_rb"));
    FXuhaoDirect = new QLineEdit(this);
    FXuhaoDirect->setObjectName(QStringLiteral("InputXuhaoFahuoModeTopXuhao_edt"));
    FMark = new QCheckBox(QStringLiteral("发货后自动备注扫描人信息"), this);
    FMark->setObjectName(QStringLiteral("chkAutoMarkSender"));
    for (QWidget *w : std::initializer_list<QWidget *>{byOutSid, FOutSid, byXuhaoThenOutSid, FXuhaoThenOutSid,
                                                        FOutSidAfterXuhao, byXuhao, FXuhaoDirect, FMark})
        row->addWidget(w);
    scanLayout->addLayout(row);
    auto *grids = new QSplitter(Qt::Vertical, this);
    pages.OrderGrid(grids, QStringLiteral("YiScanTradeShowDbg"));
    TFaHuoPages::LineGrid(grids, QStringLiteral("YiScanOrderShowDbg"));
    scanLayout->addWidget(grids, 1);
    // Choosing another radio button sends toggled twice, once for the button going off and once
    // for the one going on; the handler acts on the second alone, so the mode is set once.
    auto modeOf = [this](TFaHuoSaoMiaoController::TMode mode) {
        return [this, mode](bool on) {
            if (!on)
                return;
            FScan.SetMode(mode);
            EnableEdits();
        };
    };
    connect(byOutSid, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::ScanOutSid));
    connect(byXuhaoThenOutSid, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid));
    connect(byXuhao, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::XuhaoDirect));
    // The text is handed over before the edit is emptied, and the focus stays here for the next
    // scan.
    connect(FOutSid, &QLineEdit::returnPressed, this, [this] {
        FScan.ScanOutSidEnter(FOutSid->text());
        FOutSid->clear();
        FOutSid->setFocus();
    });
    // Unlike textChanged, textEdited is not sent by clear(), so emptying the edit from code does
    // not count as typing.
    connect(FXuhaoThenOutSid, &QLineEdit::textEdited, this, [this] {
        FScan.XuhaoKeyTyped();
        EnableEdits();
    });
    connect(FXuhaoThenOutSid, &QLineEdit::returnPressed, this, [this] {
        // On success the waybill edit is enabled before it gets the focus, because a disabled
        // widget cannot take it. On failure the typed number stays, so the user can correct it.
        if (FScan.XuhaoEnter(FXuhaoThenOutSid->text())) {
            FOutSidAfterXuhao->clear();
            EnableEdits();
            FOutSidAfterXuhao->setFocus();
        } else {
            EnableEdits();
            FXuhaoThenOutSid->setFocus();
        }
    });
    connect(FOutSidAfterXuhao, &QLineEdit::returnPressed, this, [this] {
        FScan.XuhaoOutSidEnter(FXuhaoThenOutSid->text(), FOutSidAfterXuhao->text());
        FXuhaoThenOutSid->clear();
        FOutSidAfterXuhao->clear();
        EnableEdits();
        FXuhaoThenOutSid->setFocus();
    });
    // This signal also comes when code empties a filled edit, so the controller hears an empty
    // text after Enter and from ShowState.
    connect(FXuhaoDirect, &QLineEdit::textChanged, this, [this](const QString &text) { FScan.XuhaoDirectChanged(text); });
    connect(FXuhaoDirect, &QLineEdit::returnPressed, this, [this] {
        FScan.XuhaoDirectEnter(FXuhaoDirect->text());
        FXuhaoDirect->clear();
        FXuhaoDirect->setFocus();
    });
    FMark->setVisible(FMain.ModuleEnabled(QStringLiteral("VLM-MARKWAYBILL")));
    connect(FMark, &QCheckBox::clicked, this, [this](bool on) {
        // A click that matches the stored value writes no file.
        if (FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false) == on)
            return;
        FMain.LocalSettings().SetByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), TJson(on));
        FMain.SaveLocalSettings();
    });
}

// The mode is read from the controller and not from the radio buttons, so call this after each
// controller call that may change the mode or the waybill edit's state.
void TfrmFaHuoSaoMiao::EnableEdits()
{
    const TFaHuoSaoMiaoController::TMode mode = FScan.Mode();
    FOutSid->setEnabled(mode == TFaHuoSaoMiaoController::TMode::ScanOutSid);
    FXuhaoThenOutSid->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid);
    // In this mode the waybill edit also waits until the controller allows it, which XuhaoEnter
    // and XuhaoKeyTyped may change.
    FOutSidAfterXuhao->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid && FScan.OutSidEditEnabled());
    FXuhaoDirect->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoDirect);
}

// The radio buttons are left alone, so the chosen way of scanning survives a refresh.
void TfrmFaHuoSaoMiao::ShowState()
{
    for (QLineEdit *edit : {FOutSid, FXuhaoThenOutSid, FOutSidAfterXuhao, FXuhaoDirect})
        edit->clear();
    FMark->setChecked(FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false));
    EnableEdits();
}
