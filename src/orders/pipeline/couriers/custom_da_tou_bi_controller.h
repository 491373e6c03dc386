// custom_da_tou_bi_controller.h — the print values of one courier per area, without their windows:
// "自定义【courier】大头笔" over the courier's rows of top_logistics_partner (search, the user's selection,
// the sorting code and transit station of one row or of the selected rows, export and import of the
// courier's rows), the keyword dialog "设置地址中关键词对应大头笔" and the smart dialog "批量智能指定大头笔".
// The windows show them (custom_da_tou_bi_form); tests drive them directly.
#pragma once

#include "data/couriers/logistics_partner_api.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class IPipelinePrompts;

struct TPartnerRow {
    qint64 Id = 0;
    QString TargetId, State, City, District;
    QString DaTouBi, KeyValue, ZhanDian;
    QString LockUid;
};

class TCustomDaTouBiController {
public:
    static inline const QString FileFilter = QStringLiteral("Txt文本 (*.txt)");
    static inline const QString NoSelection = QStringLiteral("请先选中要操作的项");

    TCustomDaTouBiController(IPipelinePrompts &prompts, const QString &companyCode, const QString &companyName,
                             TDbConnection *connection = nullptr);

    TLogisticsPartnerApi &Api() { return FApi; }
    QString Caption() const { return QStringLiteral("自定义【") + FCompanyName + QStringLiteral("】大头笔"); }
    QString CompanyCode() const { return FCompanyCode; }

    // The user's rows released, then the courier's rows whose province, city, district or sorting code
    // contains the text (all of them for an empty text).
    void Search(const QString &text = QString());
    const std::vector<TPartnerRow> &Rows() const { return FRows; }
    bool HeldByOther(int row) const;
    void Toggle(int row);
    void SelectShown(bool select);
    void Close();

    // The single-row commands (a cancelled input changes nothing: the caller does not call them).
    void SetDaTouBi(int row, const QString &code);
    void SetZhanDian(int row, const QString &station);
    void SetKeyValue(int row, const QString &keyValue);
    // The batch commands on the user's selection ("请先选中要操作的项" without one), "操作成功".
    bool BatchDaTouBi(const QString &code);
    bool BatchZhanDian(const QString &station);
    // "批量智能指定大头笔": the selected rows of the courier still without a code, by group and choice
    // (group 1 province/city/district, choices 1-4; group 2 county-level city or county, choices 1-5;
    // 0 leaves the group alone). Answers the rows written.
    int SmartDaTouBi(int group1Choice, int group2Choice, const std::function<void(int done, int count)> &progress = {});
    static QString SmartCode(const QString &state, const QString &city, const QString &district, int group1Choice,
                             int group2Choice);

    bool Export(QString fileName = QString());
    // Parses the file first; then, in one transaction, the courier's rows are replaced by the file's.
    bool Import(QString fileName = QString());

private:
    bool NeedSelection();
    void Reload();
    TDbConnection &Conn() const;

    IPipelinePrompts &FPrompts;
    QString FCompanyCode;
    QString FCompanyName;
    TDbConnection *FConnection;
    TLogisticsPartnerApi FApi;
    QString FSearch;
    std::vector<TPartnerRow> FRows;
};

// The keyword dialog on one row: the pairs as lines "keyword ==========>> code".
class TDaTouBiKeyValueController {
public:
    TDaTouBiKeyValueController(IPipelinePrompts &prompts, const TPartnerRow &row);

    QString Place() const;
    const std::vector<std::pair<QString, QString>> &Pairs() const { return FPairs; }
    QStringList Lines() const;
    // "增加" (or "修改" while editing): false with "输入的内容中不能包含等号(=)和分号(;)".
    bool Add(const QString &keyword, const QString &code);
    // "修改": the line into the edits; the button reads "修改" until the next Add.
    void Edit(int line, QString &keyword, QString &code);
    bool Editing() const { return FEditing >= 0; }
    void Remove(int line);
    // "确定保存": keyword=code joined by ";".
    QString Joined() const;

private:
    IPipelinePrompts &FPrompts;
    TPartnerRow FRow;
    std::vector<std::pair<QString, QString>> FPairs;
    int FEditing = -1;
};
