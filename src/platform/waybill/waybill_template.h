// waybill_template.h — a courier's waybill template (the marketplace's standard layout at an address, plus
// an optional custom area the seller designs), template lists, and the user's custom-area template file.
#pragma once

#include "platform/model/shop_ident.h"
#include "runtime/json.h"

#include <QString>

#include <functional>

class ILogisticsCompany;
using ILogisticsCompanyPtr = std::shared_ptr<ILogisticsCompany>;
class IShopPlatformService;
using IShopPlatformServicePtr = std::shared_ptr<IShopPlatformService>;
namespace pugi {
class xml_document;
}

enum class TWaybillType : quint8 {
    wtCustom,
    wtStandard,
    wtStandard_3,
    wtStandard_3Lite,
    wtGiggitStandard,
    wtGiggitStandard_3,
    wtStandard_1,
    wtJdHot
};

class IUserCustomTemplate;
using IUserCustomTemplatePtr = std::shared_ptr<IUserCustomTemplate>;

class IPrintTemplate : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IPrintTemplate, "{1175B6DA-4D77-4B40-8879-7C79E2C32976}")

    // Free-form extension values ("Provider", "custom_template", "Page.CustomArea.*", "LogisticsService").
    virtual TJson &GetExts() = 0;
    virtual QString GetCode() const = 0;
    // Created on first use; nullptr for a template without a custom area.
    virtual IUserCustomTemplatePtr GetCustomTemplate() = 0;
};
using IPrintTemplatePtr = std::shared_ptr<IPrintTemplate>;

class IWaybillTemplate : public virtual IPrintTemplate {
public:
    VELMORA_INTERFACE_ID(IWaybillTemplate, "{DB763733-A5C6-4D9B-AB17-E02C7F11DAAE}")

    virtual QString GetUrl() const = 0;
    virtual QString GetPreviewUrl() const = 0;
    virtual TWaybillType GetBillType() const = 0;
    virtual QString GetCompanyCode() const = 0;
    // Looked up once through the template's platform and kept.
    virtual ILogisticsCompanyPtr GetCompany() = 0;
    // The platform service the template belongs to; nullptr when none.
    virtual IShopPlatformServicePtr GetPlatform() const = 0;
    // The most waybills the print engine sends to the print component in one batch.
    virtual int GetPrintBatchSize() const = 0;
    virtual QString GetContent() = 0;
    virtual QString GetBrandCode() const = 0;
};
using IWaybillTemplatePtr = std::shared_ptr<IWaybillTemplate>;

class IPrintTemplates : public virtual IShopIdents {
public:
    VELMORA_INTERFACE_ID(IPrintTemplates, "{43094642-D859-4DB5-B868-F07F4F875EFF}")

    // The entry at index as a template (nullptr when it is none); std::out_of_range outside the list.
    virtual IPrintTemplatePtr GetTemplates(int index) const = 0;
    // The first template whose code equals code ignoring case; nullptr when none.
    virtual IPrintTemplatePtr ByCode(const QString &code) const = 0;
};
using IPrintTemplatesPtr = std::shared_ptr<IPrintTemplates>;

class IWaybillTemplates : public virtual IPrintTemplates {
public:
    virtual IWaybillTemplatePtr GetWaybillTemplates(int index) const = 0;
};
using IWaybillTemplatesPtr = std::shared_ptr<IWaybillTemplates>;

class IUserCustomTemplate : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IUserCustomTemplate, "{680CCA2F-17B7-48D6-8865-82777C13230F}")

    // A "file:///" address of the prepared file that makes the print component reload it.
    virtual QString GetUrl() = 0;
    // The file-name part of GetFileName.
    virtual QString GetPath() = 0;
    virtual QString GetFileName() = 0;
    virtual void CreateDefaultFile() = 0;
    // Makes the folder and, when the file is missing, the default file; returns the file name.
    virtual QString PrepareFile() = 0;
    virtual IPrintTemplatePtr GetParent() const = 0;
    virtual std::shared_ptr<pugi::xml_document> GetXmlContent() = 0;
};

class TBaseUserCustomTemplate;
// Makes the custom template of a template (the owner).
using TUserCustomTemplateClass = std::function<IUserCustomTemplatePtr(const IPrintTemplatePtr &parent)>;

class TBaseWaybillTemplate : public TBaseShopIdent, public virtual IWaybillTemplate {
public:
    // Ident and code are the company code.
    explicit TBaseWaybillTemplate(const QString &companyCode);

    TJson &GetExts() override { return FExts; }
    QString GetCode() const override { return FCode; }
    void SetCode(const QString &value) { FCode = value; }
    IUserCustomTemplatePtr GetCustomTemplate() override;

    QString GetUrl() const override { return FUrl; }
    void SetUrl(const QString &value) { FUrl = value; }
    QString GetPreviewUrl() const override { return FPreviewUrl; }
    void SetPreviewUrl(const QString &value) { FPreviewUrl = value; }
    TWaybillType GetBillType() const override { return FType; }
    void SetBillType(TWaybillType value) { FType = value; }
    QString GetCompanyCode() const override { return GetIdent(); }
    void SetCompanyCode(const QString &value) { SetIdent(value); }
    ILogisticsCompanyPtr GetCompany() override;
    void SetCompany(const ILogisticsCompanyPtr &value) { FCompany = value; }
    IShopPlatformServicePtr GetPlatform() const override;
    int GetPrintBatchSize() const override;
    // The body of an HTTP GET of the template's address; a failed request raises (-1000 - status).
    QString GetContent() override;
    QString GetBrandCode() const override { return FBrandCode; }
    void SetBrandCode(const QString &value) { FBrandCode = value; }
    TUserCustomTemplateClass GetCustomTemplateClass() const { return FCustomTemplateClass; }
    void SetCustomTemplateClass(const TUserCustomTemplateClass &value) { FCustomTemplateClass = value; }

    // The waybill platform named by "Provider", else by the template code's prefix; empty when neither.
    QString ProviderName() const;

private:
    QString FUrl;
    QString FPreviewUrl;
    TWaybillType FType = TWaybillType::wtCustom;
    TJson FExts = TJson::Object();
    QString FCode;
    QString FBrandCode;
    ILogisticsCompanyPtr FCompany;
    IUserCustomTemplatePtr FCustomTemplate;
    TUserCustomTemplateClass FCustomTemplateClass;
};

class TBasePrintTemplates : public TBaseShopIdents, public virtual IPrintTemplates {
public:
    IPrintTemplatePtr GetTemplates(int index) const override;
    IPrintTemplatePtr ByCode(const QString &code) const override;
};

class TBaseWaybillTemplates : public TBasePrintTemplates, public virtual IWaybillTemplates {
public:
    IWaybillTemplatePtr GetWaybillTemplates(int index) const override;
};

// The file behind a template's custom area. The print engine's descendants say where the file lies, how
// its default is made and how it is read.
class TBaseUserCustomTemplate : public virtual IUserCustomTemplate {
public:
    // The owner is not kept alive by its custom template.
    explicit TBaseUserCustomTemplate(const IPrintTemplatePtr &parent);

    QString GetUrl() override;
    QString GetPath() override;
    QString PrepareFile() override;
    IPrintTemplatePtr GetParent() const override { return FParent.lock(); }

private:
    std::weak_ptr<IPrintTemplate> FParent;
};

// The folders of the custom-area files, under the data folder: the Pinduoduo print engine keeps
// "<code>.custom.xml" in Template/TopLogisticsCompany/, the Cainiao one "<code>.xml" in CaiNiaoTemplate/.
QString CustomAreaTemplateDir();
QString CaiNiaoTemplateDir();
// The file of a template code in one of those folders: folder/<code><suffix>. The code comes from the
// marketplace, so path separators and a leading dot in it become "_": it never leaves the folder.
QString CustomAreaTemplateFile(const QString &folder, const QString &code, const QString &suffix);

// The address of the first template of the list that is a standard one (not wtCustom); empty when none.
QString FirstStandardTemplateUrl(const IWaybillTemplatesPtr &templates);
// The first template of the list whose address equals url without regard to case; nullptr when none.
IWaybillTemplatePtr FindTemplateByUrl(const IWaybillTemplatesPtr &templates, const QString &url);
