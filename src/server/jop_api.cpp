/*
 * Turns JD courier template codes into the provider codes that waybill requests name, and refuses
 * the older JD calls. A template code is looked up in a fixed table. A courier name is first
 * resolved to its JD rows in the local database, and each row's template code then goes through
 * that same table before the row's JSON extension and company code are tried. The older calls all
 * end in MyJopGo, which raises an error without using their arguments.
 */
#include "server/jop_api.h"

#include "data/client_dm.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <QRegularExpression>

#include <utility>

namespace {

// Keys are matched whole. Those with digits, such as "JdSF15cm" and "JdANE56", need their own
// entries: without digits they would be "JdSFcm" and "JdANE", which aren't listed.
const std::pair<const char *, const char *> ProviderCodes[] = {
    {"JdSTO", "STO"},     {"JdSF", "SF"},         {"JdSF15cm", "SF"},    {"JdEMS", "EMSBZ"},    {"JdEYB", "EMS"},
    {"JdYUNDA", "YUNDA"}, {"JdZTO", "ZTO"},       {"JdZJS", "ZJS"},      {"JdUC", "UC"},        {"JdPOSTB", "ZGYZZHDD"},
    {"JdGTO", "GTO"},     {"JdQFKD", "QFKD"},     {"JdSURE", "SE"},      {"JdFAST", "KJKD"},    {"JdANE56", "ANXB"},
    {"JdQuanYi", "QY"},   {"JdKuaYue", "KYE"},    {"JdYTO", "YTO"},      {"JdDBKD", "DBKD"}};

QString WithoutDigits(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[0-9]")));
    return text;
}

// The code a courier row's extension names: "send_company_code" as {"Jop":..,"Default":..} or "name=value".
QString CodeFromExts(const QString &exts, const QString &companyCode)
{
    // The company code is the fallback when the extension isn't a JSON object, lacks the member,
    // or has an object there with neither key.
    TJson json;
    if (!json.TryParse(exts.toUtf8()) || !json.IsObject())
        return companyCode;
    const TJson *item = json.Find(QStringLiteral("send_company_code"));
    if (!item)
        return companyCode;
    if (item->IsObject()) {
        // "Jop" wins over "Default" as soon as it is present, whatever its value.
        if (item->Contains(QStringLiteral("Jop")))
            return item->ValueByName(QStringLiteral("Jop"));
        if (item->Contains(QStringLiteral("Default")))
            return item->ValueByName(QStringLiteral("Default"));
        return companyCode;
    }
    // The text before the first '=' is the code: "STO=name" gives "STO", and text without '=' is
    // taken whole.
    return item->AsString().section(u'=', 0, 0);
}

} // namespace

void TJopApi::MyJopGo(const QString &)
{
    // MyJopGo is declared [[noreturn]], so this call must throw; coming back from it would be
    // undefined behaviour.
    RaiseShopError(-98, QStringLiteral("方法不再受支持"));
}

void TJopApi::MyJopYunDingInvoke(const QString &ACanShu) { MyJopGo(ACanShu); }

void TJopTradeApi::JopOrderPrintDataGet(const QString &, const QString &) { MyJopGo(QString()); }

void TJopLogisticsApi::JopOverseasOrderSopOutstorage(const QString &, const QString &, const QString &)
{
    MyJopGo(QString());
}

void TJopLogisticsApi::JopOverseasOrderSopDelivery(const QString &, const QString &, const QString &, const QString &,
                                                   const QString &)
{
    MyJopGo(QString());
}

QString TJopApi::getJopProviderCodeByTemplateCode(const QString &Atemplate_code)
{
    for (const auto &[code, provider] : ProviderCodes)
        if (Atemplate_code == QLatin1String(code))
            return QString::fromLatin1(provider);
    return QString();
}

QString TJopApi::GetJopProviderCodeByCompanyName(const QString &AName)
{
    TfrmClientDm &dm = TfrmClientDm::Instance();
    // The name is bound, never pasted into the statement.
    TDataSetPtr rows = dm.NewDataSet(
        QStringLiteral("SELECT top_company_code, top_template_code, top_exts FROM top_logistics_company "
                       "WHERE top_template_code LIKE 'Jd%' AND top_company_name = :name"),
        {qMakePair(QStringLiteral(":name"), QVariant(AName))});
    QString code;
    try {
        // A row that yields no code doesn't end the search; the loop goes on until a row gives one
        // or the rows run out.
        for (rows->First(); !rows->Eof() && code.isEmpty(); rows->Next()) {
            const QString templateCode = rows->FieldByName(QStringLiteral("top_template_code")).AsString();
            code = getJopProviderCodeByTemplateCode(templateCode);
            // The exact code is tried first, as stripping digits would lose the entries that
            // contain them. A numbered variant such as "JdZTO130" is then found as "JdZTO".
            if (code.isEmpty())
                code = getJopProviderCodeByTemplateCode(WithoutDigits(templateCode));
            if (code.isEmpty())
                code = CodeFromExts(rows->FieldByName(QStringLiteral("top_exts")).AsString(),
                                    rows->FieldByName(QStringLiteral("top_company_code")).AsString());
        }
    } catch (...) {
        // The data set is handed back on both ways out, so a failed field read doesn't keep it.
        dm.ReleaseDataSet(rows);
        throw;
    }
    dm.ReleaseDataSet(rows);
    return code;
}
