// sf_set_controller.h — what the window "顺丰快递（特殊选项）" does without a screen (TSfSetController): the
// SF service options of one waybill template in setup.ini (section named by the template code): the insured
// value ("SVC-INSURE", "0" for none), the delivery time service and the payment type.
#pragma once

#include "print_windows/dispatcher/print_prompts.h"

#include <QString>
#include <QStringList>

class TSfSetController {
public:
    static inline const QString Caption = QStringLiteral("顺丰快递（特殊选项）");
    // The stored values of the two groups, in the order of their items.
    static const QStringList &TimedDeliveryValues();  // 顺丰即日, 顺丰次晨, 顺丰次日, 顺丰隔日
    static const QStringList &PaymentTypeValues();    // 现结, 月结, 到付, 第三方

    explicit TSfSetController(IPrintPrompts &prompts) : FPrompts(prompts) {}

    void SetSfTemplateCode(const QString &code) { FSfTemplateCode = code; }
    const QString &SfTemplateCode() const { return FSfTemplateCode; }

    // The stored options; a stored text that is none of a group's values leaves its choice as it was.
    void Show();
    // "保 存": writes the options (a group without a choice writes nothing) and says "保存成功".
    void Save();

    QString InsureText = QStringLiteral("0.00");
    int TimedDelivery = -1;  // index into TimedDeliveryValues, -1 for none
    int PaymentType = -1;

private:
    IPrintPrompts &FPrompts;
    QString FSfTemplateCode;
};
