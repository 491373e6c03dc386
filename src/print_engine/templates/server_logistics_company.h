// server_logistics_company.h — the vendor's library of courier print templates ("快递单模板库"): the entries
// read from the gateway ("WaybillTemplateListGet", pages of 100 until an empty one), filtered by keyword
// and the old-JD switch, and one downloaded into the template folder (its preview picture and report
// template, through the template store: plain codes only, our own format only) and into the seller's
// template table, with the JD twin of a JD template. DownloadLogisticsTemplate fetches the files of a code
// the settings centre misses.
#pragma once

#include "ui/editor_prompts.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IProgressView;
class TDbConnection;

class IServerWaybillTemplate {
public:
    virtual ~IServerWaybillTemplate() = default;
    virtual QString GetCode() const = 0;
    virtual QString GetName() const = 0;
    virtual QString GetCompanyCode() const = 0;
    virtual QString GetCompanyName() const = 0;
    virtual QString GetCompanyShortName() const = 0;
    virtual const TJson &GetExts() const = 0;
    virtual int GetCreateMethod() const = 0;
};
using IServerWaybillTemplatePtr = std::shared_ptr<IServerWaybillTemplate>;

// One library entry, from one JSON object of the gateway's answer.
class TServerWaybillTemplate : public IServerWaybillTemplate {
public:
    explicit TServerWaybillTemplate(const TJson &json);

    QString GetCode() const override { return FCode; }
    QString GetName() const override { return FName; }
    QString GetCompanyCode() const override { return FCompanyCode; }
    QString GetCompanyName() const override { return FCompanyName; }
    QString GetCompanyShortName() const override { return FCompanyShortName; }
    const TJson &GetExts() const override { return FExts; }
    int GetCreateMethod() const override { return FCreateMethod; }
    QString GetRegex() const { return FRegex; }

private:
    QString FCode;
    QString FName;
    QString FCompanyCode;
    QString FCompanyName;
    QString FCompanyShortName;
    QString FRegex;
    int FCreateMethod = 0;
    TJson FExts;
};

class TServerLogisticsCompanyController {
public:
    static inline const QString Downloaded = QStringLiteral("下载到本地模板库中成功");
    static inline const QString StorePath = QStringLiteral("template/logistics/");
    static constexpr int PageSize = 100;

    explicit TServerLogisticsCompanyController(TEditorPrompts prompts, TDbConnection *connection = nullptr);

    // "刷新列表" (and the window shown): the library read again page by page; a gateway error is raised
    // with the entries read so far kept. Then filtered and shown.
    void LoadTemplateLibrary(IProgressView *progress = nullptr);
    const std::vector<IServerWaybillTemplatePtr> &Templates() const { return FTemplates; }

    void SetKeyword(const QString &keyword) { FKeyword = keyword; }
    void SetShowOldJd(bool show) { FShowOldJd = show; }
    // The filter of the keyword (trimmed) and the old-JD switch, then the list shown.
    void SearchMuban_btnClick();
    const std::vector<IServerWaybillTemplatePtr> &DisplayTemplates() const { return FDisplayTemplates; }
    // A shown row: its position from 0, name, courier short name, courier name, courier code, code.
    QStringList RowTexts(int row) const;

    // "下载到本地" of a shown row (with the JD twin of a JD template); false after telling why.
    bool DownloadMuban_btnClick(int row);
    // Downloads one template's files and writes its row (updated when the name has one, else inserted).
    void XiaZaiMuBan(const QString &companyId, const QString &companyCode, const QString &companyName,
                     const QString &companyShortName, const QString &templateCode, const QString &templateName,
                     const QString &exts);
    // Calls back with each entry in order until the callback clears its flag.
    void ForEachTemplate(const std::function<void(const IServerWaybillTemplatePtr &entry, bool &go)> &callback) const;

    // The JD twin's code: "JopPay…" ↔ "JopCod…".
    static QString TwinCode(const QString &code);

private:
    TEditorPrompts FPrompts;
    TDbConnection *FConnection;
    std::vector<IServerWaybillTemplatePtr> FTemplates;
    std::vector<IServerWaybillTemplatePtr> FFilteredTemplates;
    std::vector<IServerWaybillTemplatePtr> FDisplayTemplates;
    QString FKeyword;
    bool FShowOldJd = false;
};

// The settings centre's fetch of a template whose report file is missing: true when one store address
// served its files without an error.
bool DownloadLogisticsTemplate(const QString &templateCode);
