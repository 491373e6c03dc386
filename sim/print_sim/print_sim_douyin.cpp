// print_sim_douyin.cpp — what the Douyin print client checks of a "print" task's document: its id, the
// standard part's members in the client's order, the print data vendor-sim issued with a signature that
// verifies against the params, the sender block and the printer settings; and the waybill each printed
// document names.
#include "print_sim/douyin_print_data.h"
#include "print_sim/print_sim.h"

#include <QRegularExpression>

namespace {

// Hands back the problem as text, with an empty string meaning no problem, which is how the other
// helpers here report too. The type is tested before the content, so a missing member or a number
// is reported as not being text, and only a real but empty string as empty.
QString DyNeedText(const TJson &object, const char *member)
{
    const QString name = QString::fromLatin1(member);
    if (!object.Contains(name) || !object[name].IsString())
        return QStringLiteral("\"%1\" 须为文本").arg(name);
    if (object.ValueByName(name).isEmpty())
        return QStringLiteral("\"%1\" 为空").arg(name);
    return QString();
}

// Walks the object's own members while a cursor moves through the expected names, required ones
// first and optional ones after them. Only the first problem found is reported.
QString DyMembersInOrder(const TJson &object, const QStringList &required, const QStringList &optional, const QString &where)
{
    const QStringList order = required + optional;
    int at = 0;
    for (int i = 0; i < object.Count(); ++i) {
        const QString name = object.NameAt(i);
        // The search starts at the cursor, so a name that is unknown, repeated or behind its turn
        // is not found and gets the same message.
        const qsizetype index = order.indexOf(name, at);
        if (index < 0)
            return QStringLiteral("%1 的 \"%2\" 不应出现或次序不对").arg(where, name);
        // Names the cursor jumps over are missing. Only those below required.size() matter: with
        // "address" and "contact" required, an object starting with "contact" finds index 1 while
        // the cursor is 0, so "address" is reported. Skipped optional names pass.
        for (qsizetype k = at; k < index; ++k)
            if (k < required.size())
                return QStringLiteral("%1 缺少 \"%2\"").arg(where, order[k]);
        at = int(index) + 1;
    }
    // Catches required members missing at the end. The body returns at once, so it names the first
    // one; a cursor already past the required part skips the loop.
    for (qsizetype k = at; k < required.size(); ++k)
        return QStringLiteral("%1 缺少 \"%2\"").arg(where, order[k]);
    return QString();
}

// Checks from the outside in: the single "senderInfo" member, then the order inside it, then its
// address and contact. The order check on "senderInfo" must pass before its two members are read.
QString DyAddData(const TJson &addData)
{
    if (!addData.IsObject() || addData.Count() != 1 || !addData[QStringLiteral("senderInfo")].IsObject())
        return QStringLiteral("\"addData\" 须只有 \"senderInfo\"");
    const TJson &info = addData[QStringLiteral("senderInfo")];
    QString problem = DyMembersInOrder(info, {QStringLiteral("address"), QStringLiteral("contact")}, {}, QStringLiteral("\"senderInfo\""));
    if (!problem.isEmpty())
        return problem;
    const TJson &address = info[QStringLiteral("address")];
    problem = DyMembersInOrder(address,
                               {QStringLiteral("provinceName"), QStringLiteral("cityName"), QStringLiteral("countryCode"),
                                QStringLiteral("districtName"), QStringLiteral("detailAddress")},
                               {}, QStringLiteral("\"senderInfo\".\"address\""));
    if (problem.isEmpty() && address.ValueByName(QStringLiteral("countryCode")) != QLatin1String("CHN"))
        problem = QStringLiteral("\"countryCode\" 须为 \"CHN\"");
    if (problem.isEmpty())
        problem = DyMembersInOrder(info[QStringLiteral("contact")], {QStringLiteral("mobile"), QStringLiteral("name")}, {},
                                   QStringLiteral("\"senderInfo\".\"contact\""));
    return problem;
}

// The order check runs first, so the type checks below can index each required member knowing it
// is present.
QString DyConfig(const TJson &config)
{
    const QStringList flags{QStringLiteral("needTopLogo"), QStringLiteral("needBottomLogo"), QStringLiteral("forceNoPageMargins"),
                            QStringLiteral("autoPageSize"), QStringLiteral("autoOrientation")};
    QString problem = DyMembersInOrder(config,
                                       {QStringLiteral("needTopLogo"), QStringLiteral("needBottomLogo"), QStringLiteral("horizontalOffset"),
                                        QStringLiteral("verticalOffset"), QStringLiteral("forceNoPageMargins"), QStringLiteral("autoPageSize"),
                                        QStringLiteral("orientation"), QStringLiteral("autoOrientation")},
                                       {QStringLiteral("paperSize")}, QStringLiteral("\"config\""));
    if (!problem.isEmpty())
        return problem;
    for (const QString &flag : flags)
        if (!config[flag].IsBool())
            return QStringLiteral("\"config\".\"%1\" 须为布尔值").arg(flag);
    for (const char *offset : {"horizontalOffset", "verticalOffset"})
        if (!config[QString::fromLatin1(offset)].IsNumber())
            return QStringLiteral("\"config\".\"%1\" 须为数值").arg(QString::fromLatin1(offset));
    const TJson &orientation = config[QStringLiteral("orientation")];
    // IsInt() is tested before the value is read, so text or a fraction is refused here and not
    // converted.
    if (!orientation.IsInt() || (orientation.AsInt64() != 0 && orientation.AsInt64() != 1))
        return QStringLiteral("\"config\".\"orientation\" 须为 0 或 1");
    // The paper size may be left out; when it is given, both measures must be whole numbers.
    if (config.Contains(QStringLiteral("paperSize"))) {
        const TJson &paper = config[QStringLiteral("paperSize")];
        if (!paper[QStringLiteral("width")].IsInt() || !paper[QStringLiteral("height")].IsInt())
            return QStringLiteral("\"config\".\"paperSize\" 须有整数的 \"width\" 与 \"height\"");
    }
    return QString();
}

} // namespace

// Works in two stages. The member types, sender and settings are checked for each document; the id
// form, the strict member order and the signature only while the verify switch is on. Returns the
// first problem, or an empty string.
QString TPrintSim::MalformedDouyinDocument(const TJson &document) const
{
    const TJson &standard = document[QStringLiteral("contents")][0];
    QString problem;
    // The loop goes on after a failure, but the isEmpty() guard keeps the first problem from being
    // overwritten.
    for (const char *member : {"templateURL", "encryptedData", "signature"})
        if (problem.isEmpty())
            problem = DyNeedText(standard, member);
    if (problem.isEmpty() && !standard.Contains(QStringLiteral("params")))
        problem = QStringLiteral("缺少 \"params\"");
    if (problem.isEmpty() && standard.Contains(QStringLiteral("addData")))
        problem = DyAddData(standard[QStringLiteral("addData")]);
    if (problem.isEmpty() && standard.Contains(QStringLiteral("config")))
        problem = DyConfig(standard[QStringLiteral("config")]);
    // Ends here with the problem found or, when issued data is not to be verified, with the empty
    // result.
    if (!problem.isEmpty() || !FVerifyIssued.load())
        return problem;
    // Digits, a hyphen, then a counter without a leading zero: "1700000000-1" passes,
    // "1700000000-0" and "1700000000-01" do not.
    static const QRegularExpression idForm(QStringLiteral("^[0-9]+-[1-9][0-9]*$"));
    if (!idForm.match(document.ValueByName(QStringLiteral("documentID"))).hasMatch())
        return QStringLiteral("\"documentID\" 须为 秒数-序号");
    problem = DyMembersInOrder(standard,
                               {QStringLiteral("params"), QStringLiteral("signature"), QStringLiteral("templateURL"),
                                QStringLiteral("encryptedData")},
                               {QStringLiteral("addData"), QStringLiteral("config")}, QStringLiteral("\"contents\"[0]"));
    if (!problem.isEmpty())
        return problem;
    const QString data = standard.ValueByName(QStringLiteral("encryptedData"));
    // Data from which no waybill can be read counts as not issued. This comes before the signature
    // check, so foreign data gets its own message.
    if (SimDouyinPrintData::WaybillOf(data).isEmpty())
        return QStringLiteral("\"encryptedData\" 不是抖音签发的打印数据");
    // The signature is computed again from the data and the params text as received, so a change
    // to either one makes the comparison fail.
    if (SimDouyinPrintData::Sign(data, standard.ValueByName(QStringLiteral("params"))) != standard.ValueByName(QStringLiteral("signature")))
        return QStringLiteral("\"signature\" 与 \"encryptedData\"、\"params\" 不符");
    return QString();
}

// The flag is stored without taking FLock; documents checked afterwards see the new setting.
void TPrintSim::SetVerifyIssuedData(bool verify)
{
    FVerifyIssued.store(verify);
}

// Takes the "contents" array, not the document, and reads the waybill from its first part with the
// same function the check uses.
QString TPrintSim::DouyinWaybillOf(const TJson &contents)
{
    return SimDouyinPrintData::WaybillOf(contents[0].ValueByName(QStringLiteral("encryptedData")));
}

// The list is copied while the lock is held, so the caller's copy does not change when more is
// printed.
QStringList TPrintSim::PrintedWaybills() const
{
    std::lock_guard lock(FLock);
    return FPrintedWaybills;
}
