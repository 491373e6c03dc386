/*
 * Builds the JSON task object that each print program expects from one task description. Build
 * writes the task-level fields in a switch over the kind, then appends one entry per document,
 * whose contents come from DocumentContentsOf. The JD case returns from inside the switch, because
 * its documents travel as parallel arrays and not as a "documents" list. AddData forms the sender
 * block; Build calls it for JD alone. Nothing is kept between calls, so a result depends on the
 * arguments alone.
 */
#include "data/print/print_program_task.h"

#include <cmath>

namespace {

// Compares position by position after the length check, which keeps text[i] in range. An empty
// prefix matches any text; "ab1" is a prefix of "AB12", while a prefix longer than the text fails
// at once.
bool StartsWithNoCase(const QString &text, const QString &prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        QChar a = text[i];
        QChar b = prefix[i];
        // Only the letters A to Z fold: other characters compare as they are.
        if (a.unicode() < 128)
            a = QChar(QChar::toLower(a.unicode()));
        if (b.unicode() < 128)
            b = QChar(QChar::toLower(b.unicode()));
        if (a != b)
            return false;
    }
    return true;
}

// The two keys are spelled per program: "templateUrl" for Pinduoduo against "templateURL"
// elsewhere, and "customData" for Kuaishou against "data" elsewhere. Custom data that is not an
// object is replaced by an empty one, so the key is present with an object in either case.
TJson CustomContent(TPrintProgramKind kind, const TPrintDocumentSpec &document)
{
    TJson custom = TJson::Object();
    custom.Add(kind == TPrintProgramKind::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL"),
               document.customTemplateUrl);
    custom.Add(kind == TPrintProgramKind::Kuaishou ? QStringLiteral("customData") : QStringLiteral("data"),
               document.customData.IsObject() ? document.customData : TJson::Object());
    return custom;
}

// The first slot is filled even when the standard part is not an object, so the custom area, when
// there is one, stays at index 1.
TJson DocumentContentsOf(TPrintProgramKind kind, const TPrintDocumentSpec &document)
{
    TJson contents = TJson::Array();
    contents.Add(document.standard.IsObject() ? document.standard : TJson::Object());
    if (!document.customTemplateUrl.isEmpty())
        contents.Add(CustomContent(kind, document));
    return contents;
}

} // namespace

TJson TPrintProgramTask::DocumentContents(TPrintProgramKind kind, const TPrintDocumentSpec &document)
{
    return DocumentContentsOf(kind, document);
}

QString TPrintProgramTask::SenderDetail(const QString &town, const QString &detail)
{
    // The prefix check keeps the township from being printed twice: town "东镇" with detail "东镇1号"
    // returns the detail unchanged, and with detail "1号" gives "东镇1号".
    if (town.isEmpty() || StartsWithNoCase(detail, town))
        return detail;
    return town + detail;
}

int TPrintProgramTask::MmToHundredthInch(double mm)
{
    // An inch is 25.4 mm, so 10 mm is 39.37 hundredths and becomes 39, and -10 mm becomes -39.
    // Offsets under 0.254 mm in either direction come out as 0.
    return int(std::trunc(mm * 100.0 / 25.4));
}

TJson TPrintProgramTask::AddData(TPrintProgramKind kind, const TPrintSender &sender)
{
    // The address objects below have no field for the township, so it is put in front of the
    // detail text.
    const QString detail = SenderDetail(sender.town, sender.detail);
    TJson addData = TJson::Object();
    switch (kind) {
    case TPrintProgramKind::Cainiao:
    case TPrintProgramKind::Pinduoduo: {
        TJson s = TJson::Object();
        if (kind == TPrintProgramKind::Cainiao) {
            s.Add(QStringLiteral("name"), sender.name);
            s.Add(QStringLiteral("phone"), sender.phone);
            s.Add(QStringLiteral("mobile"), sender.mobile);
        }
        TJson address = TJson::Object();
        address.Add(QStringLiteral("province"), sender.province);
        address.Add(QStringLiteral("city"), sender.city);
        address.Add(QStringLiteral("district"), sender.district);
        address.Add(QStringLiteral("detail"), detail);
        s.Add(QStringLiteral("address"), address);
        addData.Add(QStringLiteral("sender"), s);
        break;
    }
    case TPrintProgramKind::Douyin:
    case TPrintProgramKind::Kuaishou: {
        TJson address = TJson::Object();
        address.Add(QStringLiteral("provinceName"), sender.province);
        address.Add(QStringLiteral("cityName"), sender.city);
        address.Add(QStringLiteral("countryCode"), QStringLiteral("CHN"));
        address.Add(QStringLiteral("districtName"), sender.district);
        address.Add(QStringLiteral("detailAddress"), detail);
        TJson contact = TJson::Object();
        contact.Add(QStringLiteral("mobile"), sender.mobile);
        contact.Add(QStringLiteral("name"), sender.name);
        TJson info = TJson::Object();
        info.Add(QStringLiteral("address"), address);
        info.Add(QStringLiteral("contact"), contact);
        addData.Add(QStringLiteral("senderInfo"), info);
        break;
    }
    case TPrintProgramKind::Jd: {
        TJson s = TJson::Object();
        s.Add(QStringLiteral("name"), sender.name);
        s.Add(QStringLiteral("mobile"), sender.mobile);
        s.Add(QStringLiteral("address"), sender.province + sender.city + sender.district + sender.town + sender.detail);
        addData.Add(QStringLiteral("sender"), s);
        break;
    }
    }
    return addData;
}

TJson TPrintProgramTask::Build(TPrintProgramKind kind, const TPrintTaskSpec &spec)
{
    TJson task = TJson::Object();
    TJson documents = TJson::Array();
    // The cases differ in which keys exist as well as in their values, so a field shared by
    // several programs is still written out in each case.
    switch (kind) {
    case TPrintProgramKind::Cainiao:
        task.Add(QStringLiteral("taskID"), spec.taskId);
        task.Add(QStringLiteral("preview"), spec.preview);
        task.Add(QStringLiteral("printer"), spec.printer);
        task.Add(QStringLiteral("notifyMode"), QStringLiteral("allInOne"));
        break;
    case TPrintProgramKind::Pinduoduo:
        task.Add(QStringLiteral("taskID"), spec.taskId);
        task.Add(QStringLiteral("printer"), spec.printer);
        // The two numbers go out together or not at all. First 3 of 10 is sent; the defaults 0 and
        // 0, or first 5 of 4, leave both keys out.
        if (spec.firstDocumentNumber > 0 && spec.totalDocumentCount >= spec.firstDocumentNumber) {
            task.Add(QStringLiteral("firstDocumentNumber"), spec.firstDocumentNumber);
            task.Add(QStringLiteral("totalDocumentCount"), spec.totalDocumentCount);
        }
        // Here the key exists only for a preview, whereas the Cainiao task carries it with true or
        // false.
        if (spec.preview)
            task.Add(QStringLiteral("preview"), true);
        break;
    case TPrintProgramKind::Douyin:
        task.Add(QStringLiteral("taskID"), spec.taskId);
        task.Add(QStringLiteral("printer"), spec.printer);
        break;
    case TPrintProgramKind::Kuaishou:
        task.Add(QStringLiteral("taskID"), spec.taskId);
        task.Add(QStringLiteral("printer"), spec.printer);
        // Each number falls back to 1 on its own: a total of 5 with an unknown first number is
        // sent as 5 and 1.
        task.Add(QStringLiteral("totalDocumentCount"), spec.totalDocumentCount > 0 ? spec.totalDocumentCount : 1);
        task.Add(QStringLiteral("firstDocumentNumber"), spec.firstDocumentNumber > 0 ? spec.firstDocumentNumber : 1);
        break;
    case TPrintProgramKind::Jd: {
        task.Add(QStringLiteral("printName"), spec.printer);
        TJson printData = TJson::Array();
        TJson customData = TJson::Array();
        // Both arrays are filled in the same pass, so entry i of each belongs to document i.
        // Custom data that is not an object still takes its place as an empty object; skipping it
        // would shift the later entries.
        for (const TPrintDocumentSpec &document : spec.documents) {
            // An issued text goes in as it stands; any other value is turned into text with
            // ToString, so the array holds texts in both cases.
            printData.Add(TJson(document.standard.IsString() ? document.standard.AsString() : document.standard.ToString()));
            customData.Add(document.customData.IsObject() ? document.customData : TJson::Object());
        }
        task.Add(QStringLiteral("printData"), printData);
        task.Add(QStringLiteral("customData"), customData);
        if (spec.jdSender)
            task.Add(QStringLiteral("addData"), AddData(kind, *spec.jdSender));
        // Without offsets both keys are absent, which differs from sending 0. The point's y is the
        // top offset and its x the left one: (5, 10) gives offsetTop 39 and offsetLeft 19.
        if (spec.jdOffsetMm) {
            task.Add(QStringLiteral("offsetTop"), MmToHundredthInch(spec.jdOffsetMm->y()));
            task.Add(QStringLiteral("offsetLeft"), MmToHundredthInch(spec.jdOffsetMm->x()));
        }
        task.Add(QStringLiteral("tempUrl"), spec.templateUrl);
        task.Add(QStringLiteral("customTempUrl"), spec.customTemplateUrl);
        // Leaves before the shared loop below, so a JD task gets no "documents" key.
        return task;
    }
    }
    for (const TPrintDocumentSpec &spec_ : spec.documents) {
        TJson document = TJson::Object();
        // Kuaishou writes the id key with a capital D, "DocumentId"; the other programs reaching
        // this loop get "documentID".
        if (kind == TPrintProgramKind::Kuaishou) {
            document.Add(QStringLiteral("DocumentId"), spec_.documentId);
            document.Add(QStringLiteral("waybillCode"), spec_.waybillCode);
            document.Add(QStringLiteral("ksOrderFlag"), spec_.ksOrder);
        } else {
            document.Add(QStringLiteral("documentID"), spec_.documentId);
        }
        document.Add(QStringLiteral("contents"), DocumentContentsOf(kind, spec_));
        documents.Add(std::move(document));
    }
    // Added even when the task has no documents, as an empty array.
    task.Add(QStringLiteral("documents"), documents);
    return task;
}
