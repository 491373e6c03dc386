/*
 * Keeps the functions a report may call, each described by a Pascal-style declaration, and carries
 * out the calls. Register parses a declaration into a name, parameters and a result type; Call
 * finds it by name, fits the arguments to the parameters and passes them to the single shared
 * handler. Declarations that cannot be read and wrong argument counts raise an error, while an
 * unknown function name is only a false result.
 */
#include "report/report_functions.h"

#include "platform/model/shop_exception.h"
#include "report/report_expression.h"

namespace {

[[noreturn]] void BadDeclaration(const QString &declaration, const QString &what)
{
    // Both texts go into one arg() call, so a "%" sequence inside the declaration is not taken for
    // a placeholder.
    RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("报表函数声明无法识别（%1）：%2").arg(what, declaration));
}

// A default is a literal; it must not reach any name.
class TLiteralScope : public IReportScope {
public:
    bool FieldValue(const QString &, const QString &, QVariant &) override { return false; }
    bool VariableValue(const QString &, QVariant &) override { return false; }
    bool CallFunction(const QString &, const QVariantList &, QVariant &) override { return false; }
    void UnknownName(const QString &name) override { FUnknown = name; }
    // Stays empty while a default is made of literals and operators only; Parse rejects the
    // declaration when a name has been noted here.
    QString FUnknown;
};

bool IsType(const QString &typeName, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (typeName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// For example "function Pad(const a, b: string = 'x'; n: Integer): string;" gives three
// parameters: a and b, both const string with default x, and n without a default.
TReportFunctionDecl TReportFunctionDecl::Parse(const QString &declaration)
{
    TReportFunctionDecl decl;
    decl.Declaration = declaration;
    QString text = declaration.trimmed();
    // A trailing semicolon would otherwise become part of the result type.
    while (text.endsWith(';'))
        text.chop(1);
    text = text.trimmed();
    if (text.startsWith(QStringLiteral("class "), Qt::CaseInsensitive))
        text = text.mid(6).trimmed();
    if (text.startsWith(QStringLiteral("function "), Qt::CaseInsensitive))
        text = text.mid(9).trimmed();
    else if (text.startsWith(QStringLiteral("procedure "), Qt::CaseInsensitive)) {
        decl.IsFunction = false;
        text = text.mid(10).trimmed();
    } else
        BadDeclaration(declaration, QStringLiteral("应以 function 或 procedure 开头"));

    qsizetype nameEnd = 0;
    while (nameEnd < text.size() && (text[nameEnd].isLetterOrNumber() || text[nameEnd] == '_'))
        ++nameEnd;
    decl.Name = text.left(nameEnd);
    if (decl.Name.isEmpty())
        BadDeclaration(declaration, QStringLiteral("缺少函数名"));
    QString rest = text.mid(nameEnd).trimmed();

    if (rest.startsWith('(')) {
        // The parameter list ends at the ")" outside quotes.
        qsizetype close = -1;
        bool quoted = false;
        // The first ")" outside quotes ends the list, so a default may contain one only inside a
        // quoted text.
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (rest[i] == '\'')
                quoted = !quoted;
            else if (!quoted && rest[i] == ')') {
                close = i;
                break;
            }
        }
        if (close < 0)
            BadDeclaration(declaration, QStringLiteral("缺少右括号"));
        const QString list = rest.mid(1, close - 1);
        rest = rest.mid(close + 1).trimmed();

        // Groups separated by ";" outside quotes: "const a, b: string = 'x'".
        QStringList groups;
        QString current;
        quoted = false;
        for (const QChar c : list) {
            if (c == '\'')
                quoted = !quoted;
            if (c == ';' && !quoted) {
                groups << current;
                current.clear();
            } else
                current += c;
        }
        // The last group has no semicolon after it. For "()" this adds one empty group, which the
        // loop below skips.
        groups << current;
        for (QString group : groups) {
            group = group.trimmed();
            if (group.isEmpty())
                continue;
            TReportFunctionParam shape;
            // The blank belongs to each modifier, so a parameter named "constant" keeps its full
            // name. At most one modifier is removed.
            for (const char *modifier : {"const ", "var ", "out "}) {
                if (group.startsWith(QLatin1String(modifier), Qt::CaseInsensitive)) {
                    shape.Modifier = QLatin1String(modifier).trimmed().toString();
                    group = group.mid(qsizetype(qstrlen(modifier))).trimmed();
                    break;
                }
            }
            // The first colon and then the first "=" are the separators, so a default such as
            // 'a:b=c' is kept whole.
            const qsizetype colon = group.indexOf(':');
            if (colon < 0)
                BadDeclaration(declaration, QStringLiteral("参数缺少类型"));
            const QStringList names = group.left(colon).split(',');
            QString typePart = group.mid(colon + 1).trimmed();
            const qsizetype equals = typePart.indexOf('=');
            if (equals >= 0) {
                const QString defaultText = typePart.mid(equals + 1).trimmed();
                typePart = typePart.left(equals).trimmed();
                TLiteralScope scope;
                shape.HasDefault = true;
                // The default is evaluated once, at registration, and converted to the parameter's
                // type only when Call uses it. Signed numbers such as -1 work, because operators
                // on literals need no name.
                shape.Default = TReportExpression::Parse(defaultText).Evaluate(scope);
                if (!scope.FUnknown.isEmpty())
                    BadDeclaration(declaration, QStringLiteral("默认值不是常量"));
            }
            shape.TypeName = typePart;
            // Names listed before one colon share its modifier, type and default.
            for (const QString &name : names) {
                TReportFunctionParam param = shape;
                param.Name = name.trimmed();
                if (param.Name.isEmpty() || param.TypeName.isEmpty())
                    BadDeclaration(declaration, QStringLiteral("参数不完整"));
                decl.Params.push_back(param);
            }
        }
    }
    if (rest.startsWith(':'))
        decl.ResultType = rest.mid(1).trimmed();
    else if (!rest.isEmpty())
        BadDeclaration(declaration, QStringLiteral("多余的内容"));
    if (decl.IsFunction && decl.ResultType.isEmpty())
        BadDeclaration(declaration, QStringLiteral("函数缺少返回类型"));
    return decl;
}

// Counts the parameters without a default: "(a: string; b: Integer = 0)" gives 1. Call quotes this
// number when too few arguments come.
int TReportFunctionDecl::RequiredCount() const
{
    int count = 0;
    for (const TReportFunctionParam &param : Params)
        if (!param.HasDefault)
            ++count;
    return count;
}

const TReportFunctionDecl &TReportFunctions::Register(const QString &declaration, const QString &category,
                                                      const QString &description)
{
    // Parsing comes first, so a declaration that raises leaves the list unchanged.
    TReportFunctionDecl decl = TReportFunctionDecl::Parse(declaration);
    decl.Category = category;
    decl.Description = description;
    for (TReportFunctionDecl &existing : FFunctions) {
        if (existing.Name.compare(decl.Name, Qt::CaseInsensitive) == 0) {
            // Replacing in place keeps the position in the list and keeps names unique without
            // regard to case, which Find relies on. Do not hold the returned reference across a
            // later Register or Clear.
            existing = std::move(decl);
            return existing;
        }
    }
    FFunctions.push_back(std::move(decl));
    return FFunctions.back();
}

void TReportFunctions::Clear()
{
    FFunctions.clear();
    // The handler goes too; functions registered afterwards return a null value until a new one is
    // set.
    FHandler = nullptr;
}

const TReportFunctionDecl *TReportFunctions::Find(const QString &name) const
{
    for (const TReportFunctionDecl &decl : FFunctions)
        if (decl.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &decl;
    return nullptr;
}

// Categories come in the order in which they first appear in the list; functions without one
// contribute an empty entry.
QStringList TReportFunctions::Categories() const
{
    QStringList categories;
    for (const TReportFunctionDecl &decl : FFunctions)
        if (!categories.contains(decl.Category))
            categories << decl.Category;
    return categories;
}

bool TReportFunctions::Call(const QString &name, const QVariantList &arguments, QVariant &result) const
{
    const TReportFunctionDecl *decl = Find(name);
    if (!decl)
        return false;
    if (arguments.size() > qsizetype(decl->Params.size()))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("%1 函数的参数个数不正确，期望:%2，实际:%3")
                                                        .arg(decl->Name).arg(decl->Params.size()).arg(arguments.size()));
    QVariantList converted;
    converted.reserve(qsizetype(decl->Params.size()));
    // The handler gets exactly one value per declared parameter: given arguments by position, then
    // defaults. With "(a: string; b: Integer = 0)" a call with 'x' passes x and 0, and a call
    // without arguments raises.
    for (size_t i = 0; i < decl->Params.size(); ++i) {
        const TReportFunctionParam &param = decl->Params[i];
        if (qsizetype(i) < arguments.size())
            converted.append(ConvertReportArgument(arguments[qsizetype(i)], param.TypeName));
        else if (param.HasDefault)
            converted.append(ConvertReportArgument(param.Default, param.TypeName));
        else
            RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("%1 函数的参数个数不正确，期望:%2，实际:%3")
                                                            .arg(decl->Name).arg(decl->RequiredCount()).arg(arguments.size()));
    }
    // The handler receives the name as declared, whatever case the template used. Without a
    // handler the call still counts as known and gives a null value, so the caller does not report
    // an unknown name.
    result = FHandler ? FHandler(decl->Name, converted) : QVariant();
    return true;
}

// Type names compare without case, and a value for a type not listed here passes through
// unchanged.
QVariant ConvertReportArgument(const QVariant &value, const QString &typeName)
{
    if (IsType(typeName, {"string", "WideString", "AnsiString", "UnicodeString", "Char", "WideChar"}))
        return ReportValueText(value);
    if (IsType(typeName, {"Integer", "Int64", "Cardinal", "Word", "Byte", "SmallInt", "LongInt"})) {
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            // Text that is not a whole number stays text rather than becoming 0: " 12 " gives 12,
            // but "2.5" is handed on as "2.5".
            return ok ? QVariant(number) : QVariant(value.toString());
        }
        return value.isNull() ? QVariant(qint64(0)) : QVariant(value.toLongLong());
    }
    if (IsType(typeName, {"Boolean"}))
        return ReportValueBool(value);
    if (IsType(typeName, {"Real", "Double", "Extended", "Single", "Currency"})) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // Null is checked before ok, so that it becomes 0 and not an empty text.
        if (value.isNull())
            return 0.0;
        return ok ? QVariant(number) : QVariant(ReportValueText(value));
    }
    return value;
}
