// logistics_partner_main_form.h — the lookup windows over TLogisticsPartnerLookup: "按地址查询快递派送范围"
// (TfrmLogisticsPartnerMain, area mode), "派送范围文本方式显示" (TfrmLogisticsPartnerMemoShow, the current
// order's area with the quick courier change) and "快递流转信息跟踪" (TfrmLogisticsSearchMain, the current
// order's parcel). Each is created once and kept; the main window hands them the current order's number.
#pragma once

#include "orders/pipeline/logistics_partner_lookup.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

class TfrmLogisticsPartnerMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogisticsPartnerMain(QWidget *parent = nullptr);
    TLogisticsPartnerLookup &Lookup() { return FLookup; }
    QPlainTextEdit *Memo() const { return FMemo; }

private:
    void Search(const QString &text);

    TLogisticsPartnerLookup FLookup;
    std::vector<TLookupArea> FAreas;
    QLineEdit *FArea = nullptr;
    QTableWidget *FGrid = nullptr;
    QPlainTextEdit *FMemo = nullptr;
};

class TfrmLogisticsPartnerMemoShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogisticsPartnerMemoShow(QWidget *parent = nullptr);
    void SetOrder(const QString &tid) { FTid = tid; }
    QPlainTextEdit *Memo() const { return FMemo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TWidgetPipelinePrompts FPrompts;
    TLogisticsPartnerLookup FLookup;
    QString FTid;
    QComboBox *FCouriers = nullptr;
    QPlainTextEdit *FMemo = nullptr;
};

class TfrmLogisticsSearchMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogisticsSearchMain(QWidget *parent = nullptr);
    void SetOrder(const QString &tid) { FTid = tid; }
    QPlainTextEdit *Memo() const { return FMemo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLogisticsPartnerLookup FLookup;
    QString FTid;
    QPlainTextEdit *FMemo = nullptr;
};
