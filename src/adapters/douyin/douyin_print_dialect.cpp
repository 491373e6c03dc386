/*
 * Builds the documents handed to the Douyin print client from a print item and, optionally, a
 * printer's configuration. The two-argument BuildDocument does the work; the one-argument override
 * calls it without a configuration, so both give the same standard and custom parts. ConfigObject
 * translates the printer's settings into the "config" member. No state is kept between documents,
 * which lets one shared const instance serve its callers.
 */
#include "adapters/douyin/douyin_print_dialect.h"

#include "adapters/douyin/douyin_waybill_service.h"
#include "data/print/print_program_task.h"

TJson TDouyinPrintDialect::ConfigObject(const IWaybillPrintConfig &config)
{
    TJson block = TJson::Object();
    const TWaybillLogos logos = config.GetPrintLogos();
    block.Add(QStringLiteral("needTopLogo"), (logos & (1u << quint8(TWaybillLogo::wlTop))) != 0);
    block.Add(QStringLiteral("needBottomLogo"), (logos & (1u << quint8(TWaybillLogo::wlBottom))) != 0);
    // The cast through float rounds an offset to single precision before it is stored as a double,
    // so 0.1 becomes about 0.1000000015.
    block.Add(QStringLiteral("horizontalOffset"), double(float(config.GetOffset().x())));
    block.Add(QStringLiteral("verticalOffset"), double(float(config.GetOffset().y())));
    // A configuration without the Douyin interface gives a null pointer here; the four settings
    // below then become false, or 0 for the orientation, instead of being left out.
    const auto *own = dynamic_cast<const IDouyinWaybillConfig *>(&config);
    block.Add(QStringLiteral("forceNoPageMargins"), own && own->GetForceNoMargins());
    block.Add(QStringLiteral("autoPageSize"), own && own->GetAutoPageSize());
    block.Add(QStringLiteral("orientation"), own ? int(own->GetOrientation()) : 0);
    block.Add(QStringLiteral("autoOrientation"), own && own->GetAutoOrientation());
    if (const IWaybillPaperPtr paper = config.GetPaper()) {
        TJson size = TJson::Object();
        size.Add(QStringLiteral("width"), qint64(paper->GetWidth()));
        size.Add(QStringLiteral("height"), qint64(paper->GetHeight()));
        block.Add(QStringLiteral("paperSize"), size);
    }
    return block;
}

TPrintDocumentSpec TDouyinPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    return BuildDocument(input, nullptr);
}

TPrintDocumentSpec TDouyinPrintDialect::BuildDocument(const TPrintDocumentInput &input, const IWaybillPrintConfig *config) const
{
    const TJson data = PrintDataObject(input.PrintData);
    const TJson &platform = data[QStringLiteral("platformData")];
    TJson standard = TJson::Object();
    standard.Add(QStringLiteral("params"), platform.ValueByName(QStringLiteral("params")));
    standard.Add(QStringLiteral("signature"), platform.ValueByName(QStringLiteral("sign")));
    standard.Add(QStringLiteral("templateURL"), input.TemplateUrl);
    standard.Add(QStringLiteral("encryptedData"), platform.ValueByName(QStringLiteral("printData")));
    if (input.Sender)
        standard.Add(QStringLiteral("addData"), TPrintProgramTask::AddData(Kind(), *input.Sender));
    if (config)
        standard.Add(QStringLiteral("config"), ConfigObject(*config));
    TPrintDocumentSpec document;
    document.documentId = input.DocumentId;
    document.waybillCode = input.WaybillCode;
    document.standard = std::move(standard);
    document.customTemplateUrl = input.CustomTemplateUrl;
    // Custom data goes out only together with a custom template. Data that is not an object is
    // replaced by an empty one, so the template still receives an object.
    if (!input.CustomTemplateUrl.isEmpty())
        document.customData = input.CustomData.IsObject() ? input.CustomData : TJson::Object();
    return document;
}

const TDouyinPrintDialect &TDouyinPrintDialect::Instance()
{
    static const TDouyinPrintDialect dialect;
    return dialect;
}
