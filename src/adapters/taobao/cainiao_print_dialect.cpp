/*
 * Builds the base dialect's document from a copy of the input and then adjusts its standard part:
 * the encrypted mark, and the sender's name, phones and address when they belong inside the print
 * data.
 */
#include "adapters/taobao/cainiao_print_dialect.h"

TPrintDocumentSpec TCainiaoPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    // The base builder works on a copy, so the sender can be withheld from it while the caller's
    // input still holds it for the block below. Left in the copy, the sender would be handled by
    // the base builder as well and could go out twice.
    TPrintDocumentInput own = input;
    if (input.SenderInPrintData)
        own.Sender.reset();
    TPrintDocumentSpec document = TPrintDialect::BuildDocument(own);
    TJson &standard = document.standard;
    if (input.Encrypted)
        standard.Set(QStringLiteral("encrypted"), true);
    if (input.SenderInPrintData && input.Sender) {
        // The relay's label shows the order's shop in the sender the print data itself carries.
        const TPrintSender &from = *input.Sender;
        TJson &sender = standard.ForcePath(QStringLiteral("data")).ForcePath(QStringLiteral("sender"));
        sender.Set(QStringLiteral("name"), from.name);
        sender.Set(QStringLiteral("phone"), from.phone);
        sender.Set(QStringLiteral("mobile"), from.mobile);
        TJson &address = sender.ForcePath(QStringLiteral("address"));
        address.Set(QStringLiteral("province"), from.province);
        address.Set(QStringLiteral("city"), from.city);
        address.Set(QStringLiteral("district"), from.district);
        address.Set(QStringLiteral("detail"), TPrintProgramTask::SenderDetail(from.town, from.detail));
    }
    return document;
}

const TCainiaoPrintDialect &TCainiaoPrintDialect::Instance()
{
    static const TCainiaoPrintDialect dialect;
    return dialect;
}
