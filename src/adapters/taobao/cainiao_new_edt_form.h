// cainiao_new_edt_form.h — the windows of the Cainiao custom-area designer over TCaiNiaoNewEdtController:
// TfrmCaiNiaoNewEdt ("菜鸟面单-官方设计器": the template's picture with the design area whose text boxes the
// run-time designer moves and sizes, the print options and the buttons) and TfrmCaiNiaoFont ("设置样式",
// the font and alignment of the selected box).
#pragma once

#include "adapters/taobao/cainiao_new_edt_controller.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;
class TWidgetDesigner;

class TfrmCaiNiaoFont : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCaiNiaoFont(QWidget *parent = nullptr);
    // FormShow: the box's alignment, font and weight.
    void Take(const TCaiNiaoBox &box);
    // "确 定": false (the message shown) while the choice is incomplete.
    bool Confirm();
    void ApplyTo(TCaiNiaoBox &box) const;

    QComboBox *FAlign = nullptr;
    QComboBox *FFamily = nullptr;
    QLineEdit *FSize = nullptr;
    QComboBox *FWeight = nullptr;
};

class TfrmCaiNiaoNewEdt : public QDialog {
    Q_OBJECT
public:
    TfrmCaiNiaoNewEdt(TCaiNiaoNewEdtController::THost host, QWidget *parent = nullptr);
    ~TfrmCaiNiaoNewEdt() override;
    TCaiNiaoNewEdtController &Controller() { return FController; }

    void SetMyTemplateCode(const QString &code);
    // FormShow: the options and the boxes of the template, design mode on.
    void ShowTemplate();
    void SetDesignMode(bool on);
    bool Designing() const { return bool(FDesignerHook); }

    // The boxes as the design area holds them.
    std::vector<TCaiNiaoBox> Boxes() const;
    TCaiNiaoPrintOptions Options() const;
    QPlainTextEdit *Box(const QString &name) const;
    QPlainTextEdit *LastSelect() const;
    void Select(QPlainTextEdit *box);
    QWidget *DesignArea() const { return FCustom; }

    // The commands of the buttons and the context menu.
    QPlainTextEdit *AddTextBox();
    bool DeleteTextBox();
    bool ShowFontDialog();
    bool InsertVariable(const QString &caption);
    bool Save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu(QMenu &menu);
    QPlainTextEdit *NewBox(const TCaiNiaoBox &box);
    void Layout();

    TCaiNiaoNewEdtController FController;
    std::unique_ptr<TWidgetDesigner> FDesignerHook;
    QPointer<QPlainTextEdit> FLastSelect;
    QWidget *FDesignPanel = nullptr;
    QLabel *FPicture = nullptr;
    QWidget *FCustom = nullptr;
    QWidget *FOptions = nullptr;
    QWidget *FTools = nullptr;
    QComboBox *FPrinter = nullptr;
    QLineEdit *FOffsetTop = nullptr;
    QLineEdit *FOffsetLeft = nullptr;
    QCheckBox *FLogoUp = nullptr;
    QCheckBox *FLogoDown = nullptr;
    QMenu *FVariables = nullptr;
    QPointer<TfrmCaiNiaoFont> FFont;
};

// The settings centre's "编辑" of a Cainiao template: the designer (made on first use and kept) shows it.
void ShowCaiNiaoNewEdt(const QString &templateCode, TCaiNiaoNewEdtController::THost host, QWidget *parent = nullptr);
