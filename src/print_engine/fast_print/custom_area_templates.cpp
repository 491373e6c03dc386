/*
 * Provides the XML of a template's custom area, from a file that CreateDefaultFile can write out
 * of the template's stored data. Both classes keep the loaded document in FContent, guarded by
 * FLock, but read the "custom_template" entry differently: one as a list of boxes from which the
 * layout is built, the other as finished XML text.
 */
#include "print_engine/fast_print/custom_area_templates.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "platform/model/shop_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

namespace {
// Creates the folder if needed and replaces the old content. A failed open or a short write
// raises, so a return always means success.
bool WriteUtf8(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1：%2").arg(fileName, file.errorString()));
    return true;
}

// Never returns null: a missing or unreadable file gives an empty document. load_buffer copies the
// bytes, so they need not outlive this call.
std::shared_ptr<pugi::xml_document> LoadXml(const QString &fileName)
{
    auto doc = std::make_shared<pugi::xml_document>();
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        doc->load_buffer(bytes.constData(), size_t(bytes.size()));
    }
    return doc;
}
}  // namespace

// Returns the list inside the template's own data, so changes to it change the template. Only a
// missing entry gets the defaults; a stored empty list stays empty. A list kept as text is
// replaced by its parsed form, and text that is not an array, such as {}, becomes an empty one.
TJson &TCaiNiaoCustomTemplate::CustomList(IPrintTemplate &tpl)
{
    TJson &exts = tpl.GetExts();
    TJson *list = exts.Find(QStringLiteral("custom_template"));
    if (!list) {
        exts.Set(QStringLiteral("custom_template"),
                 TJson::Parse(CainiaoCustomArea::DefaultItems(CainiaoCustomArea::IsNarrowTemplateCode(tpl.GetCode()))));
        list = exts.Find(QStringLiteral("custom_template"));
    } else if (list->IsString()) {
        const TJson parsed = TJson::Parse(list->StringValue());
        *list = parsed.IsArray() ? parsed : TJson::Array();
    }
    return *list;
}

QString TCaiNiaoCustomTemplate::GetFileName()
{
    const IPrintTemplatePtr tpl = GetParent();
    return CustomAreaTemplateFile(CaiNiaoTemplateDir(), tpl ? tpl->GetCode() : QString(), QStringLiteral(".xml"));
}

void TCaiNiaoCustomTemplate::CreateDefaultFile()
{
    const IPrintTemplatePtr tpl = GetParent();
    if (!tpl)
        return;
    const TJson &exts = tpl->GetExts();
    // The order is left, top, width, height; with nothing stored the box is 0, 140, 100, 40.
    const QStringList box{exts.ValueByName(QStringLiteral("Page.CustomArea.Left"), QStringLiteral("0")),
                          exts.ValueByName(QStringLiteral("Page.CustomArea.Top"), QStringLiteral("140")),
                          exts.ValueByName(QStringLiteral("Page.CustomArea.Width"), QStringLiteral("100")),
                          exts.ValueByName(QStringLiteral("Page.CustomArea.Height"), QStringLiteral("40"))};
    WriteUtf8(GetFileName(), CainiaoCustomArea::BuildLpml(CustomList(*tpl), box).toUtf8());
}

std::shared_ptr<pugi::xml_document> TCaiNiaoCustomTemplate::GetXmlContent()
{
    // The lock covers the check and the load, so callers arriving together load the file once and
    // share one document.
    std::lock_guard lock(FLock);
    if (!FContent) {
        FContent = LoadXml(PrepareFile());
        // Called for its effect: the template's list is filled or parsed even when the file
        // already existed.
        if (const IPrintTemplatePtr tpl = GetParent())
            CustomList(*tpl);
    }
    return FContent;
}

QString TPddWaybillCustomTemplate::GetFileName()
{
    const IPrintTemplatePtr tpl = GetParent();
    return CustomAreaTemplateFile(CustomAreaTemplateDir(), tpl ? tpl->GetCode() : QString(), QStringLiteral(".custom.xml"));
}

void TPddWaybillCustomTemplate::CreateDefaultFile()
{
    const IPrintTemplatePtr tpl = GetParent();
    const TJson *stored = tpl ? tpl->GetExts().Find(QStringLiteral("custom_template")) : nullptr;
    // Without stored text there is nothing to build from, so no file is written.
    if (!stored || !stored->IsString() || stored->StringValue().isEmpty())
        return;
    pugi::xml_document doc;
    const QByteArray xml = stored->StringValue().toUtf8();
    if (!doc.load_buffer(xml.constData(), size_t(xml.size())))
        return;  // not XML: no file
    struct TWriter : pugi::xml_writer {
        QByteArray bytes;
        // pugixml may hand over the output in several pieces, so each is appended.
        void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
    } writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    WriteUtf8(GetFileName(), writer.bytes);
}

std::shared_ptr<pugi::xml_document> TPddWaybillCustomTemplate::GetXmlContent()
{
    std::lock_guard lock(FLock);
    // An empty document also counts as loaded, so the file is not read again while FContent is
    // set.
    if (!FContent)
        FContent = LoadXml(PrepareFile());
    return FContent;
}
