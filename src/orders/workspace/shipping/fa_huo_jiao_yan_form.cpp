/*
 * Builds the verify view's widgets in code and passes each input on to TFaHuoJiaoYanController,
 * which holds the state of the check. Enter in the key, barcode or waybill edit calls the
 * controller's matching step, and ShowStep then copies the resulting texts and focus back into the
 * edits. The lines' popup works on the shared top_order model instead, by row number. ShowState
 * goes the other way after a refresh, bringing the type and the switch from the controller without
 * reporting them back to it.
 */
#include "orders/workspace/shipping/fa_huo_jiao_yan_form.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "orders/pipeline/shipping/fa_huo_jiao_yan_controller.h"
#include "orders/workspace/shipping/fa_huo_pages.h"
#include "ui/db_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

// The type items are added before their signal is connected, so filling the box does not call
// SetType; the box takes the controller's type once ShowState runs.
TfrmFaHuoJiaoYan::TfrmFaHuoJiaoYan(TFaHuoJiaoYanController &verify, QWidget *parent) : QWidget(parent), FVerify(verify)
{
    auto *verifyLayout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    FType = new QComboBox(this);
    FType->setObjectName(QStringLiteral("JiaoYanType_cbb"));
    FType->addItems({TFaHuoJiaoYanController::ByXuhao, TFaHuoJiaoYanController::ByOutSid, TFaHuoJiaoYanController::ByDayNo});
    FKey = new QLineEdit(this);
    FKey->setObjectName(QStringLiteral("JiaoYanKey_edt"));
    FKey->setPlaceholderText(QStringLiteral("录入或扫描查询"));
    FBarCode = new QLineEdit(this);
    FBarCode->setObjectName(QStringLiteral("JiaoYanBarCode_edt"));
    FBarCode->setPlaceholderText(QStringLiteral("扫描条码校验"));
    FOutSid = new QLineEdit(this);
    FOutSid->setObjectName(QStringLiteral("JiaoYanOutSid_edt"));
    FOutSid->setPlaceholderText(QStringLiteral("扫描快递单号"));
    FAutoShip = new QCheckBox(QStringLiteral("快递单号已存在的，校验完成后，直接发货"), this);
    FAutoShip->setObjectName(QStringLiteral("JiaoYanCompleteOutSidExistAutoFaHuoEnabled_chk"));
    row->addWidget(new QLabel(QStringLiteral("查询类型"), this));
    for (QWidget *w : std::initializer_list<QWidget *>{FType, new QLabel(QStringLiteral("→"), this), FKey,
                                                        new QLabel(QStringLiteral("→"), this), FBarCode,
                                                        new QLabel(QStringLiteral("→"), this), FOutSid, FAutoShip})
        row->addWidget(w);
    verifyLayout->addLayout(row);
    TDBGrid *verifyLines = TFaHuoPages::LineGrid(this, QStringLiteral("JiaoYanOrderShowDbg"));
    verifyLayout->addWidget(verifyLines, 1);
    // The lines' popup works on the grid's current line.
    auto *verifyMenu = new QMenu(verifyLines);
    verifyMenu->setObjectName(QStringLiteral("JiaoYanPm"));
    // The row is looked up when an action fires, not when the menu is built, because the current
    // row changes between the two. Without a top_order model the row is -1, and that value reaches
    // PassLine and DeleteLine.
    const auto currentLine = [] {
        TGridModel *lines = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_order);
        return lines ? lines->CurrentRow() : -1;
    };
    verifyMenu->addAction(QStringLiteral("校验通过"), this, [this, currentLine] { FVerify.PassLine(currentLine()); });
    verifyMenu->addAction(QStringLiteral("删除"), this, [this, currentLine] { FVerify.DeleteLine(currentLine()); });
    verifyMenu->addAction(QStringLiteral("修改"));  // no action of its own
    verifyLines->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(verifyLines->View(), &QWidget::customContextMenuRequested, verifyMenu, [verifyLines, verifyMenu](const QPoint &at) {
        verifyMenu->exec(verifyLines->View()->viewport()->mapToGlobal(at));
    });
    connect(FType, &QComboBox::currentTextChanged, this, [this](const QString &text) { FVerify.SetType(text); });
    // clicked fires for the user's clicks only, so the setChecked in ShowState does not come back
    // here as a change.
    connect(FAutoShip, &QCheckBox::clicked, this, [this](bool on) { FVerify.SetAutoShip(on); });
    connect(FKey, &QLineEdit::returnPressed, this, [this] {
        FVerify.KeyEnter(FKey->text());
        ShowStep();
    });
    connect(FBarCode, &QLineEdit::returnPressed, this, [this] {
        FVerify.BarCodeEnter(FKey->text(), FBarCode->text());
        ShowStep();
    });
    connect(FOutSid, &QLineEdit::returnPressed, this, [this] {
        FVerify.OutSidEnter(FKey->text(), FOutSid->text());
        ShowStep();
    });
}

void TfrmFaHuoJiaoYan::ShowStep()
{
    // The key is emptied only when the controller has no key text and wants the focus on the key.
    // With Focus at "barcode" the typed key stays, because the barcode and waybill steps send
    // FKey's text along with their own.
    FKey->setText(FVerify.KeyText.isEmpty() && FVerify.Focus == QLatin1String("key") ? QString() : FKey->text());
    FBarCode->setText(FVerify.BarCodeText);
    FOutSid->setText(FVerify.OutSidText);
    // A Focus value other than these three leaves the keyboard focus where it is.
    if (FVerify.Focus == QLatin1String("barcode"))
        FBarCode->setFocus();
    else if (FVerify.Focus == QLatin1String("outsid"))
        FOutSid->setFocus();
    else if (FVerify.Focus == QLatin1String("key"))
        FKey->setFocus();
}

void TfrmFaHuoJiaoYan::ShowState()
{
    // currentTextChanged also fires for changes made in code, so without the blocker showing the
    // type would call SetType on the controller.
    const QSignalBlocker blocker(FType);
    FType->setCurrentText(FVerify.Type());
    FAutoShip->setChecked(FVerify.AutoShip());
    FKey->clear();
    FBarCode->clear();
    FOutSid->clear();
}
