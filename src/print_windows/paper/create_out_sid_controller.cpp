/*
 * Gives consecutive waybill numbers to the groups of a print list, deriving each number from the
 * one before by the courier's rule. Show sets the starting state, ChooseTemplate and SetRemember
 * adjust it, and Start checks the input, writes the numbers and saves where to go on. The
 * direction decides the texts, the list order and the checks, and only a forward run uses the ini.
 * There the last template's code is kept, and under each template code that template's next
 * number.
 */
#include "print_windows/paper/create_out_sid_controller.h"

#include "data/couriers/logistics_company_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/data/print_api.h"
#include "print_windows/paper/out_sid_api.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QSet>

namespace {

const QString CreateOutSidLogTag = QStringLiteral("[生成快递单号]");

} // namespace

TCreateOutSidController::TCreateOutSidController(TDirection direction, THost host)
    : FDirection(direction), FHost(std::move(host))
{
}

QString TCreateOutSidController::Caption() const
{
    return FDirection == TDirection::Forward ? QStringLiteral("批量生成快递单号") : QStringLiteral("批量生成快递单号(反向)");
}

QString TCreateOutSidController::StartCaption() const
{
    return FDirection == TDirection::Forward ? QStringLiteral("开 始 生 成") : QStringLiteral("确     定");
}

QString TCreateOutSidController::Note() const
{
    return FDirection == TDirection::Reverse ? QStringLiteral("注：此功能主要用于纠正打印机反向打印问题") : QString();
}

QStringList TCreateOutSidController::TemplateNames() const
{
    const QString names = TLogisticsCompanyApi().GetTemplateNameListStr();
    // Splitting an empty string would give one blank name, hence the explicit empty list.
    return names.isEmpty() ? QStringList() : names.split(u',');
}

void TCreateOutSidController::Show()
{
    FEnd.clear();
    if (FHost.Progress)
        FHost.Progress(0, 0);
    if (FDirection == TDirection::Reverse) {
        FRemember = false;
        FTemplateName.clear();
        FStart.clear();
        return;
    }
    TIniApi ini;
    FRemember = ini.ReadBool(Section, RememberKey, false);
    if (!FRemember) {
        FTemplateName.clear();
        FStart.clear();
        return;
    }
    // The stored code serves twice: it is turned into the template's name, and it is itself the
    // ini key of that template's next number.
    const QString code = ini.ReadString(Section, LastTemplateKey);
    FTemplateName = code.isEmpty() ? QString() : TLogisticsCompanyApi().GetTemplateNameByTemplateCode(code);
    FStart = code.isEmpty() ? QString() : ini.ReadString(Section, code);
}

void TCreateOutSidController::ChooseTemplate(const QString &name)
{
    // Without remembering, or in reverse, the start number already entered stays. It also stays
    // when the name has no template code.
    FTemplateName = name;
    if (!FRemember || FDirection == TDirection::Reverse)
        return;
    const QString code = TLogisticsCompanyApi().GetTemplateCodeByTemplateName(name);
    if (!code.isEmpty())
        FStart = TIniApi().ReadString(Section, code);
}

void TCreateOutSidController::SetRemember(bool remember)
{
    FRemember = remember;
    // The choice is saved at once, not at the end of a run.
    if (CanRemember())
        TIniApi().WriteBool(Section, RememberKey, remember);
}

bool TCreateOutSidController::Start()
{
    const bool forward = FDirection == TDirection::Forward;
    TTradeApi trades;
    if (forward) {
        if (!trades.MyCheckXuanZhongExist()) {
            FHost.Prompts.Inform(QStringLiteral("请选中要生成单号的订单"));
            return false;
        }
        if (trades.CheckCaiNiaoJingDongKuaiDiHotPrintTypeTidExistByXuanTrue()) {
            // Refused, nothing written: the seller unticks those orders (the program goes on).
            FHost.Prompts.Inform(ThermalPrintedMessage);
            return false;
        }
    }
    if (FStart.isEmpty() || FTemplateName.isEmpty()) {
        FHost.Prompts.Inform(forward ? QStringLiteral("请输入单号规则、起始单号.") : QStringLiteral("请输入初始单号和单号规则"));
        return false;
    }
    const QString json = TLogisticsCompanyApi().GetJsonByTemplateName(FTemplateName);
    if (json.isEmpty()) {
        // The name matched no template, so it is cleared and a new choice is required before the
        // next attempt.
        FTemplateName.clear();
        FHost.Prompts.Inform(QStringLiteral("请下拉选择单号规则！"));
        return false;
    }
    const TJson row = TJson::Parse(json);
    const QString companyCode = row.ValueByName(QStringLiteral("top_company_code"));
    const QString companyName = row.ValueByName(QStringLiteral("top_company_name"));
    const QString templateCode = row.ValueByName(QStringLiteral("top_template_code"));
    const QString companyId = row.ValueByName(QStringLiteral("top_company_id"));

    TOutSidApi numbers;
    // A courier without a numbering rule is refused before any group is written. A start the rule cannot
    // read is left to the run below, which reports it as it always has.
    try {
        if (numbers.CreateOutSid(companyId, FStart) == QLatin1String("0")) {
            FHost.Prompts.Inform(NoRuleMessage.arg(FTemplateName));
            return false;
        }
    } catch (const EOutSidConvertError &) {
    }

    TPrintApi print;
    const TPrintList list = print.GetPrintSql(forward ? TCreateOutSidShunXuEnum::PrintOutSidAsc
                                                      : TCreateOutSidShunXuEnum::PrintOutSidDsc);
    const int maximum = int(list.Rows.size());
    QString current = FStart;
    // A group can occupy several rows but takes one number, while progress still counts rows. Rows
    // 5, 5, 7 from start 100, under a rule that adds one, give group 5 the number 100 and group 7
    // the number 101.
    QSet<qint64> done;
    int position = 0;
    try {
        for (qint64 group : list.Rows) {
            if (!done.contains(group)) {
                done.insert(group);
                const QString written = current;
                // The group is written before the next number is derived, so when the rule cannot
                // read the current number this group already holds it.
                trades.MarkCompanyCodeNameOutSidByXuHao(QString::number(group), companyCode, companyName, written);
                current = numbers.CreateOutSid(companyId, current);
                // Tested after current has moved on, so the number saved below is the one after
                // the end. The comparison is of text: an end the sequence does not hit exactly
                // does not stop the run.
                if (!FEnd.isEmpty() && written == FEnd)
                    break;
            }
            if (FHost.Progress)
                FHost.Progress(++position, maximum);
        }
    } catch (const EOutSidConvertError &error) {
        // The groups numbered so far keep their numbers.
        TLog::Warning(CreateOutSidLogTag, QString::fromStdString(error.what()));
        if (FHost.RefreshGrid)
            FHost.RefreshGrid();
        FHost.Prompts.Inform(QString::fromStdString(error.what()));
        // Returning here leaves the ini untouched, so the remembered start stays as it was before
        // the run.
        return false;
    }
    if (forward && FRemember) {
        TIniApi ini;
        // current is the first number not given out: three groups from 100, under a rule that adds
        // one, store 103, which Show offers next time.
        ini.WriteString(Section, LastTemplateKey, templateCode);
        ini.WriteString(Section, templateCode, current);
    }
    TLog::Info(CreateOutSidLogTag, QStringLiteral("%1：%2 组，模板 %3，起始单号 %4").arg(Caption()).arg(done.size())
                                       .arg(FTemplateName, FStart));
    if (FHost.RefreshGrid)
        FHost.RefreshGrid();
    return true;
}
