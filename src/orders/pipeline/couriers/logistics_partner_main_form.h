// logistics_partner_main_form.h — the lookup windows over TLogisticsPartnerLookup: "按地址查询快递派送范围"
// (TfrmLogisticsPartnerMain: an area typed, or a Taobao order looked up by number or buyer), "派送范围文本方式显示" (TfrmLogisticsPartnerMemoShow, the current
// order's area with the quick courier change) and "快递流转信息跟踪" (TfrmLogisticsSearchMain, the current
// order's parcel). Each is created once and kept; the main window hands them the current order's number.
#pragma once

#include "orders/pipeline/couriers/logistics_partner_lookup.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

class TfrmLogisticsPartnerMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogisticsPartnerMain(QWidget *parent = nullptr);
    TLogisticsPartnerLookup &Lookup() { return FLookup; }
    TLogisticsPartnerOrderQuery &OrderQuery() { return FOrderQuery; }
    QPlainTextEdit *Memo() const { return FMemo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Search(const QString &text);
    void ShowMode();
    void QueryOrder();
    void UpdateMemo();

    TWidgetPipelinePrompts FPrompts;
    TLogisticsPartnerLookup FLookup;
    TLogisticsPartnerOrderQuery FOrderQuery{FLookup};
    std::vector<TLookupArea> FAreas;
    QRadioButton *FOrderMode = nullptr;
    QRadioButton *FAreaMode = nullptr;
    QStackedWidget *FPages = nullptr;
    QLineEdit *FArea = nullptr;
    QTableWidget *FGrid = nullptr;
    QComboBox *FShops = nullptr;
    QLineEdit *FTid = nullptr;
    QLineEdit *FBuyer = nullptr;
    QLabel *FInfo = nullptr;
    QPlainTextEdit *FBuyerMessage = nullptr;
    QPlainTextEdit *FSellerMemo = nullptr;
    QRadioButton *FFlags[6] = {};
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
