// filter_by_list_form.h — the window "字段列表筛选订单": ① the field, ② the scanned or typed value, ③ the
// list with "清空记录" and "导入文本", ④ "开 始 筛 选 订 单", and the progress bar of an import. A thin view
// over TFilterByListController, created by the main window once and kept.
#pragma once

#include "orders/workspace/filters/filter_by_list_controller.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmFilterByList : public QDialog {
    Q_OBJECT
public:
    TfrmFilterByList(TTradeApi &api, IMainPrompts &prompts, QWidget *parent = nullptr);

    TFilterByListController &Controller() { return FController; }

    QComboBox *TopFieldName_cbb = nullptr;
    QLineEdit *TopFieldValue_edt = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Clear_lbl = nullptr;
    QPushButton *Import_lbl = nullptr;
    QPushButton *Start_btn = nullptr;
    QProgressBar *ProgressBar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowList();
    void Import();
    void StartClick();

    TFilterByListController FController;
    bool FShowing = false;
};
