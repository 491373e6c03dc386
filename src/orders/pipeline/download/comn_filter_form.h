// comn_filter_form.h — the window "多平台共有项": the provinces the download console takes in (with
// "全选", "全不选", "反选") and the seller flag downloaded Taobao orders get. A thin view over
// TComnFilterController; the console opens it modally from its link.
#pragma once

#include "orders/pipeline/download/comn_filter_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

class TfrmComnFilter : public QDialog {
    Q_OBJECT
public:
    // ini nullptr: setup.ini of the data folder.
    explicit TfrmComnFilter(QWidget *parent = nullptr, TIniFile *ini = nullptr);

    TComnFilterController &Controller() { return FController; }

    QListWidget *lstProvinces = nullptr;
    QCheckBox *chkAutoFlag = nullptr;
    QComboBox *cbxFlag = nullptr;
    QPushButton *Button1 = nullptr;  // 保 存
    QPushButton *Button2 = nullptr;  // 退 出

    // "保 存": the settings written, "保存成功" told, the window closed.
    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();
    void ReadBack();

    TComnFilterController FController;
};
