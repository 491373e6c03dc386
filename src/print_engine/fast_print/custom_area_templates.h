// custom_area_templates.h — the custom-area files of the print-program processors' templates: Cainiao's
// LPML layout (CaiNiaoTemplate/<code>.xml, made from the template's "custom_template" box list, the boxes
// in quarter millimetres) and Pinduoduo's (Template/TopLogisticsCompany/<code>.custom.xml, the stored
// XML of the template as it is).
#pragma once

#include "platform/waybill/waybill_template.h"
#include "runtime/json.h"

#include <memory>
#include <mutex>

namespace pugi {
class xml_document;
}

class TCaiNiaoCustomTemplate : public TBaseUserCustomTemplate {
public:
    explicit TCaiNiaoCustomTemplate(const IPrintTemplatePtr &parent) : TBaseUserCustomTemplate(parent) {}

    QString GetFileName() override;
    void CreateDefaultFile() override;
    std::shared_ptr<pugi::xml_document> GetXmlContent() override;
    // The template's box list ("custom_template"): made with the default boxes when missing, parsed in
    // place when stored as a JSON text.
    static TJson &CustomList(IPrintTemplate &tpl);

private:
    std::mutex FLock;
    std::shared_ptr<pugi::xml_document> FContent;
};

class TPddWaybillCustomTemplate : public TBaseUserCustomTemplate {
public:
    explicit TPddWaybillCustomTemplate(const IPrintTemplatePtr &parent) : TBaseUserCustomTemplate(parent) {}

    QString GetFileName() override;
    // Written only when the template stores its XML ("custom_template").
    void CreateDefaultFile() override;
    std::shared_ptr<pugi::xml_document> GetXmlContent() override;

private:
    std::mutex FLock;
    std::shared_ptr<pugi::xml_document> FContent;
};
