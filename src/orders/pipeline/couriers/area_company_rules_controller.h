// area_company_rules_controller.h — the rules the courier assignment reads, without their windows: the
// area default couriers "省市区默认快递" and the rural couriers "【乡、镇、村、自治区】订单,指定快递" over
// top_area (search, the user's selection, the marks of the dialogs, by province too, export and import of
// the whole table as a JSON array in a ".txt" file), and "软件自动识别设置" over the courier templates
// (enabled flag, precedence and judge mode edited in place). The windows show them
// (area_company_rules_form); tests drive them directly.
#pragma once

#include "data/couriers/area_api.h"

#include <QString>
#include <QStringList>

#include <vector>

class IPipelinePrompts;

// One row of top_area as the area windows show it.
struct TAreaRuleRow {
    qint64 Id = 0;
    QString TargetId, State, City, District, Zip;
    QString CompanyNames, AdminMemo, JudgeMode, RuralCompany;
    QString LockUid;
    bool Selected = false;  // top_xuanzhong
};

enum class TAreaRulesWindow { DefaultCouriers, RuralCouriers };

class TAreaCompanyRulesController {
public:
    static inline const QString FileFilter = QStringLiteral("Txt文本 (*.txt)");
    static inline const QString NoSelection = QStringLiteral("请先选中要操作的省市区");

    TAreaCompanyRulesController(IPipelinePrompts &prompts, TAreaRulesWindow window, TDbConnection *connection = nullptr);

    TAreaApi &Api() { return FApi; }
    QString Caption() const;

    // Opening the window and every key stroke in the search edit: the user's rows released, then the rows
    // whose province, city or district contains the trimmed text (every row for an empty text).
    void Search(const QString &text = QString());
    const std::vector<TAreaRuleRow> &Rows() const { return FRows; }
    // The judge mode by its display name (精确模式, 包票模式, 固定模式).
    static QString JudgeModeDisplay(const QString &mode);
    // Whether another user holds the row (drawn grey, struck out).
    bool HeldByOther(int row) const;
    // A click in the 选中 column: the row taken or released; another user's row is not toggled and its
    // lock message is told.
    void Toggle(int row);
    // "全选(&A)" / "全不选(&W)" over the rows shown; "选中阴影行(&F)" / "取消阴影行(&Q)" over some of them.
    void SelectShown(bool select);
    void SelectRows(const QList<int> &rows, bool select);
    // Closing the window releases the user's rows.
    void Close();

    // The courier names offered by the dialogs: the templates' names in precedence order.
    QStringList CourierNames();
    // The names as "指定快递" stores them: trimmed, without spaces, full-width commas made ",".
    static QString CleanNames(const QString &typed);
    // The 35 provinces of the by-province dialogs, in their order.
    static const QStringList &Provinces();

    // "设置指定快递" (dialog "指定快递"), "启用…模式", "同时设置指定快递、识别模式": on the user's rows;
    // false with "请先选中要操作的省市区" without one, or "请选择识别模式" without a mode.
    bool MarkCompanyNames(const QString &typed);
    bool MarkJudgeMode(const QString &mode);
    bool MarkCompanyNamesJudgeMode(const QString &typed, const QString &mode);
    // "按省份指定快递": names and mode of every ticked province's rows.
    bool MarkByProvinces(const QStringList &provinces, const QString &typed, const QString &mode);
    // "乡镇村订单指定快递" and "乡镇村订单—按省份指定快递".
    bool MarkRuralCompany(const QString &name);
    // After the rows are set, the dialog stays for other provinces: the user is asked whether its ticks go.
    enum class TProvinceMark { Refused, KeepTicks, ClearTicks };
    TProvinceMark MarkRuralByProvinces(const QStringList &provinces, const QString &name);
    static inline const QString RuralByProvinceCaption = QStringLiteral("乡镇村订单—按省份指定快递");

    // "导出设置" / "导入设置": the file names are asked when empty ("导出失败" / "导入失败" when cancelled).
    // The import parses the whole file first; a bad entry is told with its number and nothing changes.
    bool Export(QString fileName = QString());
    bool Import(QString fileName = QString());

private:
    bool NeedSelection();
    void Reload();

    IPipelinePrompts &FPrompts;
    TAreaRulesWindow FWindow;
    TDbConnection *FConnection;
    TAreaApi FApi;
    QString FSearch;
    std::vector<TAreaRuleRow> FRows;
};

// One courier template as "软件自动识别设置" edits it.
struct TCompanyPrecedenceRow {
    qint64 Id = 0;
    QString CompanyName, CompanyId, CompanyCode, TemplateName, ShortName, TemplateCode;
    bool Enabled = false;
    int Precedence = 0;
    QString JudgeMode;
};

class TCompanyEnabledPrecedenceController {
public:
    explicit TCompanyEnabledPrecedenceController(TDbConnection *connection = nullptr);

    // The templates in precedence order.
    void Open();
    const std::vector<TCompanyPrecedenceRow> &Rows() const { return FRows; }
    // Each edit is stored at once (so nothing is pending when the window closes); the mode is "JingQue"
    // or "BaoPiao" (or its display name), anything else is refused (false).
    bool SetEnabled(int row, bool enabled);
    bool SetPrecedence(int row, int precedence);
    bool SetJudgeMode(int row, const QString &mode);

private:
    bool Update(int row, const QString &column, const QVariant &value);
    TDbConnection &Conn() const;

    TDbConnection *FConnection;
    std::vector<TCompanyPrecedenceRow> FRows;
};
