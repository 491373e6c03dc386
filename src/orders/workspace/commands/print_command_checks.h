// print_command_checks.h — what "打印订单" asks before the print window opens over the user's selection:
// refunded or closed lines in the selected parcels (cleaned up on Yes), a reprint of printed waybills
// (with the account's repeat-print password when it has one), and shipping lists printed before.
#pragma once

#include <QString>

class IMainPrompts;
class TDbConnection;

class TPrintCommandChecks {
public:
    static inline const QString RefundQuestion = QStringLiteral(
        "勾选订单中含有退款或关闭的订单，点“是”系统自动清理退款或关闭的不打印该部分订单，点“否“继续打印");
    static inline const QString ReprintTitle = QStringLiteral("重新打印");
    static inline const QString ReprintQuestion = QStringLiteral("勾选订单中含有已打印快递单的订单，是否再次进行打印？");
    static inline const QString KeyTitle = QStringLiteral("重复打印权限");
    static inline const QString KeyPrompt = QStringLiteral("输入重复打印密码: ");
    static inline const QString WrongKey = QStringLiteral("重复打印密码错误，不允许操作！");
    static inline const QString ListQuestion = QStringLiteral("勾选订单中含有已打印发货单的订单，是否再次进行打印？");

    // connection nullptr: the data module's main connection.
    explicit TPrintCommandChecks(IMainPrompts &prompts, TDbConnection *connection = nullptr);

    // The questions in their order; true when the print window may open.
    bool Run();

private:
    bool MayReprint();

    IMainPrompts &FPrompts;
    TDbConnection *FConnection;
};
