// waybill_template_editor_form.h — the window "编辑模板" over TWaybillTemplateEditorController: the three
// combos, the name and code edits, the custom-area memo with its size, and the script buttons; opened from
// the template library's "添加模板" and "修改模板".
#pragma once

#include "print_engine/templates/waybill_template_editor.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmWaybillTemplateEditor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaybillTemplateEditor(QWidget *parent = nullptr);
    TWaybillTemplateEditorController &Controller() { return FController; }
    // Fills the widgets from the controller (after its code, exts and courier were set).
    void ShowState();

private:
    void Take();

    TWaybillTemplateEditorController FController;
    QComboBox *FFamily = nullptr;
    QComboBox *FCourier = nullptr;
    QComboBox *FTemplate = nullptr;
    QLineEdit *FName = nullptr;
    QLineEdit *FCode = nullptr;
    QPlainTextEdit *FCustom = nullptr;
    QLineEdit *FWidth = nullptr;
    QLineEdit *FHeight = nullptr;
    QPushButton *FScript = nullptr;
    QPushButton *FDelete = nullptr;
    bool FFilling = false;
};

// The editor for a library entry (code, name, courier code, exts as JSON), modal.
void ShowTemplateScriptEditor(const QString &code, const QString &name, const QString &companyCode, const QString &exts,
                              QWidget *parent = nullptr);
// An empty editor, modal.
void ShowNewTemplateScriptEditor(QWidget *parent = nullptr);
