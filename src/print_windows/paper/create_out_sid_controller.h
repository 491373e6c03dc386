// create_out_sid_controller.h — assigning the numbers of pre-printed paper waybills to the selected
// shipment groups, without a screen: "批量生成快递单号" in print order (which can remember where the next
// run starts) and "批量生成快递单号(反向)" in reverse print order, for printers that feed the forms
// backwards. The first group gets the start number, each next group the courier's next number (TOutSidApi).
#pragma once

#include "print_windows/dispatcher/print_prompts.h"

#include <QString>
#include <QStringList>

#include <functional>

class TCreateOutSidController {
public:
    enum class TDirection { Forward, Reverse };

    struct THost {
        IPrintPrompts &Prompts;
        std::function<void()> RefreshGrid{};
        std::function<void(int position, int maximum)> Progress{};
    };

    static inline const QString Section = QStringLiteral("CreateOutSid");
    static inline const QString RememberKey = QStringLiteral("AutoRememberTheLastEnabled");
    static inline const QString LastTemplateKey = QStringLiteral("TheLastTemplateCode");
    static inline const QString ThermalPrintedMessage = QStringLiteral(
        "选中的订单中包含已打印菜鸟、京东或快递热敏单的订单，这些订单须保留热敏打印时的快递单号，不能再生成普通快递单号。"
        "请取消勾选这些订单后重试，如有疑问请联系在线客服。");
    // The template's courier has no numbering rule: every group after the first would get "0".
    static inline const QString NoRuleMessage = QStringLiteral("单号规则 %1 的快递公司不能按规则生成后续单号，请选择其他单号规则。");

    TCreateOutSidController(TDirection direction, THost host);

    TDirection Direction() const { return FDirection; }
    QString Caption() const;
    QString StartCaption() const;
    QString Note() const;
    bool CanRemember() const { return FDirection == TDirection::Forward; }

    // The template list "单号规则": every template name, read again on each drop-down.
    QStringList TemplateNames() const;

    // Showing the window: the remembered template and start number when the box is set, else all clear.
    void Show();
    const QString &TemplateName() const { return FTemplateName; }
    // Choosing a template; with the box ticked its stored start number is loaded.
    void ChooseTemplate(const QString &name);
    // The name as typed, without loading anything.
    void SetTemplateName(const QString &name) { FTemplateName = name.trimmed(); }
    const QString &StartNumber() const { return FStart; }
    void SetStartNumber(const QString &number) { FStart = number.trimmed(); }
    const QString &EndNumber() const { return FEnd; }
    void SetEndNumber(const QString &number) { FEnd = number.trimmed(); }
    bool Remember() const { return FRemember; }
    // The box "是否自动记录上次最后的截止单号和单号规则": written when clicked.
    void SetRemember(bool remember);

    // The start button: assigns the numbers; true when the window closes.
    bool Start();

private:
    TDirection FDirection;
    THost FHost;
    QString FTemplateName, FStart, FEnd;
    bool FRemember = false;
};
