// print_program_task.h — the "task" of a "print" command in each print program's dialect (JD: the
// "parameters" of its "PRINT" request), built from what the sender decided per document: its id, the
// standard part, the custom-area template and data. The senders say how they choose ids and contents;
// the shape of the message is fixed here once.
#pragma once

#include "data/print/print_program.h"
#include "runtime/json.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

// The sender's address and contact as the programs print it.
struct TPrintSender {
    QString name;
    QString phone;
    QString mobile;
    QString province;
    QString city;
    QString district;
    QString town;
    QString detail;
};

struct TPrintDocumentSpec {
    QString documentId;
    // The first content as the sender built it (the issued print data with its template address), or for
    // JD the issued "printData" text.
    TJson standard;
    // The second content; none when the address is empty.
    QString customTemplateUrl;
    TJson customData = TJson::Object();
    // Kuaishou only: the waybill number and whether the order is a Kuaishou order.
    QString waybillCode;
    bool ksOrder = false;
};

struct TPrintTaskSpec {
    QString taskId;
    QString printer;
    bool preview = false;
    // Pinduoduo sends them when first > 0 and total >= first; Kuaishou always (1 when not known).
    int firstDocumentNumber = 0;
    int totalDocumentCount = 0;
    QList<TPrintDocumentSpec> documents;
    // JD: the standard and the custom-area template addresses, the sender, the printer's offsets (mm).
    QString templateUrl;
    QString customTemplateUrl;
    std::optional<TPrintSender> jdSender;
    std::optional<QPointF> jdOffsetMm;
};

class TPrintProgramTask {
public:
    // The task object of the program's dialect (JD: the "parameters").
    static TJson Build(TPrintProgramKind kind, const TPrintTaskSpec &spec);

    // A document's "contents": the standard part, then the custom area when it has a template.
    static TJson DocumentContents(TPrintProgramKind kind, const TPrintDocumentSpec &document);
    // "addData" of a standard part: Cainiao {"sender": name, phone, mobile, address {province, city,
    // district, detail}}, Pinduoduo {"sender": {"address": ...}} only, Douyin and Kuaishou {"senderInfo":
    // {"address": {provinceName, cityName, countryCode "CHN", districtName, detailAddress}, "contact":
    // {mobile, name}}}; JD {"sender": name, mobile, address as one text}.
    static TJson AddData(TPrintProgramKind kind, const TPrintSender &sender);
    // The township followed by the detail, or the detail alone when the township is empty or the detail
    // already begins with it (ASCII letters compared without case).
    static QString SenderDetail(const QString &town, const QString &detail);
    // JD's offsets: millimetres as hundredths of an inch, truncated toward zero.
    static int MmToHundredthInch(double mm);
};
