// waybill_custom_editor_form.h — the window "电子面单自定义模板设计-…" over TWaybillCustomEditorController:
// the design tab (the template's preview picture and the custom panel, designed while the pointer is over
// it), the code tab, the "不支持的模板" tab, the print options and the buttons, the variable menu and the
// drop-down of "调整编辑区".
#pragma once

#include "print_engine/templates/waybill_custom_editor.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TWidgetDesigner;

class TfrmWaybillCustomEditor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaybillCustomEditor(QWidget *parent = nullptr);
    ~TfrmWaybillCustomEditor() override;
    TWaybillCustomEditorController &Controller() { return *FController; }

    void SetTemplateCode(const QString &code);
    bool Designing() const { return bool(FDesignerHook); }
    void SetDesigning(bool on);
    TWidgetDesigner *Designer() const { return FDesignerHook.get(); }
    QWidget *CustomPanel() const { return FCustomPanel; }
    TCustomEditorPrintOptions Options() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowOptions(const TCustomEditorPrintOptions &options);
    void TabChanged(int index);
    void Relayout();

    QWidget *FCustomPanel = nullptr;
    std::unique_ptr<TWaybillCustomEditorController> FController;
    std::unique_ptr<TWidgetDesigner> FDesignerHook;
    QTabWidget *FTabs = nullptr;
    QWidget *FDesignTab = nullptr;
    QWidget *FCodeTab = nullptr;
    QWidget *FUnsupportedTab = nullptr;
    QWidget *FDesignArea = nullptr;
    QLabel *FPreview = nullptr;
    QPlainTextEdit *FCode = nullptr;
    QPlainTextEdit *FSource = nullptr;
    QComboBox *FPrinter = nullptr;
    QLineEdit *FXOffset = nullptr;
    QLineEdit *FYOffset = nullptr;
    QCheckBox *FTopLogo = nullptr;
    QCheckBox *FBottomLogo = nullptr;
    QTimer *FIdle = nullptr;
    int FLastTab = -1;
};

// The settings centre's "编辑" of a Pinduoduo, JD, Douyin or Kuaishou template: without the right
// "templateEdt" the user is told so; else the editor shows the template modally.
void ShowWaybillCustomEditor(const QString &templateCode, QWidget *parent = nullptr);
