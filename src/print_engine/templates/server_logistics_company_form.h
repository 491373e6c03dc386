// server_logistics_company_form.h — the window "快递单模板库" over TServerLogisticsCompanyController: the
// keyword, the old-JD switch, the list (read when the window is shown and by "刷新列表"), "下载到本地" (also a
// double click), and under the switch "Debug" the maintainer's "添加模板" and "修改模板" (the script editor).
#pragma once

#include "print_engine/templates/server_logistics_company.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfrmServerLogisticsCompany : public QDialog {
    Q_OBJECT
public:
    explicit TfrmServerLogisticsCompany(QWidget *parent = nullptr);
    TServerLogisticsCompanyController &Controller() { return FController; }

    // The window of the program, made on first use and kept.
    static void ShowShared(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Load();
    void Search();
    void Download();

    TServerLogisticsCompanyController FController;
    QLineEdit *FKeyword = nullptr;
    QCheckBox *FOldJd = nullptr;
    QTableWidget *FList = nullptr;
    QPushButton *FDownload = nullptr;
    QLabel *FCount = nullptr;
};
