// report_template_api.h — the three tables of report templates (packing lists top_invoice_template,
// purchase lists top_purchase_template, sales counts top_sale_template): a display name per template
// code, the code naming the report file <code>.fr3 in the kind's folder under Template/. One base serves
// the three; each kind keeps its own operation names.
#pragma once

#include "data/table_api.h"

#include <QString>
#include <QStringList>

// What differs between the three kinds: the table, its columns and the template folder.
struct TReportTemplateKind {
    TTableNameEnum Table;
    QString KeyColumn;
    QString CodeColumn;
    QString NameColumn;
    QString Folder;  // under Template/ of the data folder

    static const TReportTemplateKind &Invoice();
    static const TReportTemplateKind &Purchase();
    static const TReportTemplateKind &Sale();
};

struct TReportTemplateRow {
    qint64 Id = 0;
    QString Code;
    QString Name;
};

class TReportTemplateTableApi : public TMyTableComnApi {
public:
    explicit TReportTemplateTableApi(const TReportTemplateKind &kind, TDbConnection *connection = nullptr);

    const TReportTemplateKind &Kind() const { return FKind; }
    void Insert(const QString &code, const QString &name);
    // All names in the table's order as comma text; empty for an empty table.
    QString NameListStr();
    bool CheckExistByName(const QString &name);
    // The code of the first row with the name; empty when none has it.
    QString CodeByName(const QString &name);
    // Every row in the table's order.
    QList<TReportTemplateRow> Rows();
    // Gives the rows of a name the code (a template downloaded again under a name already listed).
    int UpdateCodeByName(const QString &name, const QString &code);
    int DeleteById(qint64 id);
    // How many rows name the code.
    int CountByCode(const QString &code);
    // The codes that contain text (the imported templates' numbering).
    QStringList CodesContaining(const QString &text);

private:
    const TReportTemplateKind &FKind;
};

class TInvoiceTemplateApi : public TReportTemplateTableApi {
public:
    explicit TInvoiceTemplateApi(TDbConnection *connection = nullptr)
        : TReportTemplateTableApi(TReportTemplateKind::Invoice(), connection) {}
    QString GetInvoiceNameListStr() { return NameListStr(); }
    bool CheckExistByInvoiceName(const QString &name) { return CheckExistByName(name); }
    QString GetInvoiceCodeByName(const QString &name) { return CodeByName(name); }
};

class TPurchaseTemplateApi : public TReportTemplateTableApi {
public:
    explicit TPurchaseTemplateApi(TDbConnection *connection = nullptr)
        : TReportTemplateTableApi(TReportTemplateKind::Purchase(), connection) {}
    QString GetPurchaseNameListStr() { return NameListStr(); }
    bool CheckExistByPurchaseName(const QString &name) { return CheckExistByName(name); }
    QString GetPurchaseCodeByName(const QString &name) { return CodeByName(name); }
};

class TSaleTemplateApi : public TReportTemplateTableApi {
public:
    explicit TSaleTemplateApi(TDbConnection *connection = nullptr)
        : TReportTemplateTableApi(TReportTemplateKind::Sale(), connection) {}
    QString GetSaleNameListStr() { return NameListStr(); }
    bool CheckExistBySaleName(const QString &name) { return CheckExistByName(name); }
    QString GetSaleCodeByName(const QString &name) { return CodeByName(name); }
};
