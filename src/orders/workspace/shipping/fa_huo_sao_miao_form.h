// fa_huo_sao_miao_form.h — the scan shipping view "扫描发货" of the to-ship tab (TfrmFaHuoSaoMiao), a thin view
// over TFaHuoSaoMiaoController: the three ways to scan with their edits, "发货后自动备注扫描人信息" and the
// shipped group's orders and lines.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class TFaHuoPages;
class TFaHuoSaoMiaoController;
class TMainController;

class TfrmFaHuoSaoMiao : public QWidget {
    Q_OBJECT
public:
    TfrmFaHuoSaoMiao(TFaHuoPages &pages, TMainController &main, QWidget *parent);
    // Empties the edits and shows the mark setting after a refresh.
    void ShowState();

private:
    // Each edit is usable only in the way of scanning chosen.
    void EnableEdits();

    TFaHuoSaoMiaoController &FScan;
    TMainController &FMain;
    QLineEdit *FOutSid = nullptr;
    QLineEdit *FXuhaoThenOutSid = nullptr;
    QLineEdit *FOutSidAfterXuhao = nullptr;
    QLineEdit *FXuhaoDirect = nullptr;
    QCheckBox *FMark = nullptr;
};
