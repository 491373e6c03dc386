// logistics_company_api.h — the seller's waybill templates (top_logistics_company): one row per template
// with its courier company, its place in every courier list, how coverage is judged and its extensions;
// the lookups by company and template code or name, and the cached list the courier assignment reads.
#pragma once

#include "data/table_api.h"

#include <QString>

class TLogisticsCompanyApi : public TMyTableComnApi {
public:
    explicit TLogisticsCompanyApi(TDbConnection *connection = nullptr);

    static void Insert(const QString &companyId, const QString &companyCode, const QString &companyName,
                       const QString &companyShortName, const QString &templateCode, const QString &templateName,
                       int companyEnabled, int companyPrecedence, const QString &judgeMode, const QString &exts,
                       TDbConnection *connection = nullptr);
    // Enabled flag, place and judge mode stay.
    static void UpdateCompanyIdCodeNameShortNameTemplateCodeNameByTemplateName(
        const QString &companyId, const QString &companyCode, const QString &companyName,
        const QString &companyShortName, const QString &templateCode, const QString &templateName,
        const QString &exts, TDbConnection *connection = nullptr);
    void MarkNewCompanyCodeTemplateCodeNameByOldCompanyCode(const QString &oldCode, const QString &newCode,
                                                            const QString &templateCode, const QString &templateName);

    // The highest place plus 1; 1 for an empty table.
    static int GetMaxTopCompanyPrecedenceJisYi(TDbConnection *connection = nullptr);

    // Joined by ","; a value already contained in the text built so far is left out.
    QString GetCompanyCodeListStr();
    QString GetCompanyShortNameListStr();
    QString GetCompanyCodeNameListStr();
    // The names without repeats (compared without case) as comma text; filter is the system's own fixed
    // condition on JD templates, never outside input (any other text is refused).
    QString GetCompanyNameListStr(const QString &filter = QString());
    QString GetTemplateNameListStr();
    QString GetTemplateNameListStrByCompanyCode(const QString &companyCode);
    QString GetEmsCompanyCodeNameListStr();

    bool CheckCompanyCodeExisted(const QString &companyCode);
    bool CheckCompanyNameExisted(const QString &companyName);
    bool CheckTemplateCodeExisted(const QString &templateCode);
    static bool CheckTemplateNameExisted(const QString &templateName, TDbConnection *connection = nullptr);
    bool CheckCompanyShortNameExist(const QString &shortName);

    QString GetCompanyCodeByCompanyName(const QString &companyName);
    QString getJdTemplateCodeByCompanyName(const QString &companyName);
    QString GetCompanyCodeNameListStrByTemplateName(const QString &templateName);
    QString GetTemplateCodeByTemplateName(const QString &templateName);
    QString GetTemplateNameByTemplateCode(const QString &templateCode);
    QString GetCompanyNameByTemplateName(const QString &templateName);
    QString GetCompanyNameByCompanyCode(const QString &companyCode);
    QString GetCompanyCodeByTemplateName(const QString &templateName);
    QString GetTemplateNameByCompanyName(const QString &companyName);
    QString GetCompanyIdByTemplateName(const QString &templateName);

    QString GetJsonByCompanyCode(const QString &companyCode);
    QString GetJsonByCompanyName(const QString &companyName);
    QString GetJsonByTemplateCode(const QString &templateCode);
    QString GetJsonByTemplateName(const QString &templateName);
    QString GetCompanyCodeNameListJson();
    // Every template as a JSON array, read once and kept until clearCache or "Template.Logistics.Changed".
    static QString GetJsonAll(bool clearCache, TDbConnection *connection = nullptr);
    // Statements GetJsonAll ran so far (tests of the cache).
    static int JsonAllReads();

    static constexpr const char *JdTemplateFilter = "top_template_code like 'Jd%'";

private:
    QString JoinDistinct(const QString &sql, const QString &format);
    QString FirstValue(const QString &sql, const QString &column, const QString &value);
    bool Exists(const QString &sql, const QString &value);
    QString JsonBy(const QString &column, const QString &value);
    static void RegisterCacheReset();
};
