// douyin_print_data.h — the print data vendor-sim issues for a Douyin waybill number and its signature, in
// one place: vendor-sim signs what it issues, print-sim's Douyin client prints only what verifies, so a
// document whose data, params or signature went astray on the way fails the test that sent it.
#pragma once

#include "runtime/json.h"

#include <QCryptographicHash>
#include <QString>

namespace SimDouyinPrintData {

// Base64 of {"waybillCode", "logisticsCode"}.
inline QString Issue(const QString &waybillCode, const QString &logisticsCode)
{
    TJson data = TJson::Object();
    data.Add("waybillCode", waybillCode);
    data.Add("logisticsCode", logisticsCode.toLower());
    return QString::fromLatin1(data.ToUtf8().toBase64());
}

inline QString Sign(const QString &printData, const QString &params)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("dysim|") + params + u'|' + printData).toUtf8(), QCryptographicHash::Md5).toHex());
}

// The waybill number the print data names; empty when it is not data vendor-sim issued.
inline QString WaybillOf(const QString &printData)
{
    TJson data;
    const QByteArray bytes = QByteArray::fromBase64(printData.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.isEmpty() || !data.TryParse(bytes) || !data.IsObject())
        return QString();
    return data.ValueByName(QStringLiteral("waybillCode"));
}

} // namespace SimDouyinPrintData
