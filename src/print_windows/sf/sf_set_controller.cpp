/*
 * Moves one template's options between its section of setup.ini and the controller's public
 * fields. Both choices are stored as words but held as list positions, so the same list serves
 * reading and writing. The template code must be set before Show or Save, because it names the
 * section.
 */
#include "print_windows/sf/sf_set_controller.h"

#include "platform/helpers/ini_api.h"
#include "runtime/currency.h"

const QStringList &TSfSetController::TimedDeliveryValues()
{
    // The order must match the form's radio buttons, whose ids count from 0: "NEXT-DAY" is found
    // at index 2 and so checks the third button.
    static const QStringList values{"TODAY", "NEXT-MORNING", "NEXT-DAY", "SEVERAL-DAYS"};
    return values;
}

const QStringList &TSfSetController::PaymentTypeValues()
{
    static const QStringList values{"ON-DELIVERY", "MONTHLY", "RECEIVER-PAY", "THIRD-PARTY-PAY"};
    return values;
}

void TSfSetController::Show()
{
    const TIniApi ini;
    // The money field shows two decimals.
    const QString insure = ini.ReadString(FSfTemplateCode, QStringLiteral("SVC-INSURE"), QStringLiteral("0"));
    Currency value;
    InsureText = Currency::TryParse(insure, value) ? value.ToString(2) : insure;
    const int timed = int(TimedDeliveryValues().indexOf(ini.ReadString(FSfTemplateCode, QStringLiteral("TIMED-DELIVERY"))));
    if (timed >= 0)
        TimedDelivery = timed;
    const int payment = int(PaymentTypeValues().indexOf(ini.ReadString(FSfTemplateCode, QStringLiteral("PAYMENT-TYPE"))));
    if (payment >= 0)
        PaymentType = payment;
}

void TSfSetController::Save()
{
    TIniApi ini;
    ini.WriteString(FSfTemplateCode, QStringLiteral("SVC-INSURE"), InsureText.trimmed().isEmpty() ? QStringLiteral("0") : InsureText.trimmed());
    if (TimedDelivery >= 0 && TimedDelivery < TimedDeliveryValues().size())
        ini.WriteString(FSfTemplateCode, QStringLiteral("TIMED-DELIVERY"), TimedDeliveryValues()[TimedDelivery]);
    // An index of -1 fails this test, so the key keeps whatever was stored earlier.
    if (PaymentType >= 0 && PaymentType < PaymentTypeValues().size())
        ini.WriteString(FSfTemplateCode, QStringLiteral("PAYMENT-TYPE"), PaymentTypeValues()[PaymentType]);
    FPrompts.Inform(QStringLiteral("保存成功"));
}
