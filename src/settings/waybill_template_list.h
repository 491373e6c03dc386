// waybill_template_list.h — the settings centre's page "快递单模板": the seller's courier templates
// (top_logistics_company by precedence), reordered, added from the vendor's template library, designed in
// the editor of their print kind, deleted with their files, and a courier's own sorting codes. An edit or a
// deletion raises "Template.Logistics.Changed".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IPipelinePrompts;
class TDbConnection;
class TIniFile;
class QWidget;

struct TWaybillTemplateRow {
    qint64 Id = 0;
    QString TemplateCode;
    QString TemplateName;
    QString CompanyCode;
    QString CompanyName;
    int Precedence = 0;
    bool Enabled = false;
};

class TWaybillTemplateListController {
public:
    static inline const QString NoOrderText =
        QStringLiteral("编辑模板需要选中一个订单才可,因为不选中订单无法预览,请选中一个订单再编辑模板");
    static inline const QString DeleteQuestion = QStringLiteral("是否确定删除此模板");

    // The windows the page opens, each registered by its owner; empty: the page tells the seller it is
    // not there yet.
    struct TOpeners {
        std::function<void()> Library;                           // "快递单模板库"
        std::function<void(const QString &code)> CaiNiaoEditor;  // the Cainiao designer
        std::function<void(const QString &code)> CustomEditor;   // the custom-area editor
        std::function<void()> AddressUpdate;                     // the address-library update
        std::function<qint64()> CurrentGroup;                    // the main window's current order, 0 without
        std::function<void(const QString &file, const QString &companyCode, const QString &templateCode, qint64 group)> Designer;
    };

    // The library window and the two editors, registered by the print engine's windows when they come
    // (read each time a settings window is made).
    static TOpeners &Registered();

    TWaybillTemplateListController(IPipelinePrompts &prompts, TDbConnection *connection = nullptr, TIniFile *ini = nullptr);
    ~TWaybillTemplateListController();
    void SetOpeners(TOpeners openers) { FOpeners = std::move(openers); }

    // Page shown and "刷新".
    void Reload();
    const QList<TWaybillTemplateRow> &Rows() const { return FRows; }
    int Current() const { return FCurrent; }
    void SetCurrent(int row) { FCurrent = row; }
    // The row of a template code, -1 when none.
    int Locate(const QString &templateCode) const;

    // Swap with the row above (below); nothing at the first (last) row.
    void MoveUp();
    void MoveDown();
    // "增加": the library window; the first new courier afterwards runs the address-library update once.
    void Add();
    // "编辑" on the current row; false when it stopped (no right, no order, nothing to edit).
    bool Edit();
    // "删除" on the current row after the question.
    bool Delete();

private:
    bool CheckRight();
    TDbConnection &Conn() const;
    void Swap(int a, int b);

    IPipelinePrompts &FPrompts;
    TDbConnection *FConnection;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    TOpeners FOpeners;
    QList<TWaybillTemplateRow> FRows;
    int FCurrent = -1;
};
