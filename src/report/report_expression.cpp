/*
 * Turns the text of a template expression into a tree of nodes and evaluates that tree against an
 * IReportScope, which supplies the fields, variables and functions. ExpandReportText cuts the
 * bracketed parts out of a printed text and sends each through the cache, the evaluation and
 * ReportValueText back into the output. The parser has one method per precedence level, each
 * calling the next tighter one: or, and, not, comparison, + and -, * and /, unary minus, primary.
 * A syntax error is raised while parsing, before any of that expression is evaluated; an unknown
 * name is reported to the scope and gives empty text. The expression cache is the state shared
 * between calls, and a mutex guards it.
 */
#include "report/report_expression.h"

#include "platform/model/shop_exception.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <mutex>
#include <vector>

// Children holds one node for Unary, left then right for Binary and one node per argument for
// Call; the other kinds leave it empty. Evaluate indexes Children without checking, so the parser
// must keep to these counts. Nodes are const once made, which lets a cached tree serve many
// evaluations.
struct TReportExpressionNode {
    enum Kind { Literal, Name, Field, Call, Unary, Binary };
    Kind NodeKind = Literal;
    QVariant Value;          // Literal
    QString Text;            // Name, Call: the name; Field: the dataset; Unary/Binary: the operator
    QString Member;          // Field: the field
    bool HasParens = false;  // Call written with "()"
    std::vector<std::shared_ptr<const TReportExpressionNode>> Children;
};

namespace {

using TNodePtr = std::shared_ptr<const TReportExpressionNode>;

// A name starts with a letter of any script, Chinese characters included, or an underscore; digits
// and combining marks count from the second character on.
bool IsNameStart(QChar c) { return c.isLetter() || c == '_' || c.category() == QChar::Letter_Other; }
bool IsNamePart(QChar c) { return IsNameStart(c) || c.isDigit() || c.isMark(); }

// Recursive descent over one text, with FPos as the only moving state. FText is a reference, so
// the text must outlive the parser.
class TParser {
public:
    explicit TParser(const QString &text) : FText(text) {}

    TNodePtr ParseAll()
    {
        TNodePtr node = ParseOr();
        SkipBlanks();
        // The grammar stops at the first thing it cannot continue with, so leftovers mean an
        // error: "a b" parses a, then fails at character 3.
        if (FPos < FText.size())
            Fail(QStringLiteral("多余的字符"));
        return node;
    }

private:
    [[noreturn]] void Fail(const QString &what) const
    {
        // The position is reported counting from 1. The expression goes in last because a "%1"
        // inside it would otherwise be filled by a later arg().
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QStringLiteral("报表表达式错误（%1，第 %2 个字符）：%3").arg(what).arg(FPos + 1).arg(FText));
    }

    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos].isSpace())
            ++FPos;
    }
    // Consumes the symbol only on a match; on a mismatch just the blanks before it are skipped, so
    // callers can try one symbol after another.
    bool TakeSymbol(const QString &symbol)
    {
        SkipBlanks();
        if (FText.mid(FPos, symbol.size()) != symbol)
            return false;
        FPos += symbol.size();
        return true;
    }
    bool TakeWord(const QString &word)
    {
        SkipBlanks();
        const qsizetype end = FPos + word.size();
        if (FText.mid(FPos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here: "or" is not taken from the start of "order", which stays a name.
        if (end < FText.size() && IsNamePart(FText[end]))
            return false;
        FPos = end;
        return true;
    }

    static TNodePtr Make(TReportExpressionNode node) { return std::make_shared<const TReportExpressionNode>(std::move(node)); }
    static TNodePtr MakeUnary(const QString &op, TNodePtr operand)
    {
        TReportExpressionNode node;
        node.NodeKind = TReportExpressionNode::Unary;
        node.Text = op;
        node.Children = {std::move(operand)};
        return Make(std::move(node));
    }
    static TNodePtr MakeBinary(const QString &op, TNodePtr left, TNodePtr right)
    {
        TReportExpressionNode node;
        node.NodeKind = TReportExpressionNode::Binary;
        node.Text = op;
        node.Children = {std::move(left), std::move(right)};
        return Make(std::move(node));
    }

    TNodePtr ParseOr()
    {
        TNodePtr left = ParseAnd();
        while (TakeWord(QStringLiteral("or")))
            left = MakeBinary(QStringLiteral("or"), left, ParseAnd());
        return left;
    }
    TNodePtr ParseAnd()
    {
        TNodePtr left = ParseNot();
        while (TakeWord(QStringLiteral("and")))
            left = MakeBinary(QStringLiteral("and"), left, ParseNot());
        return left;
    }
    TNodePtr ParseNot()
    {
        // "not" sits above the comparisons, so "not a = 1" means not (a = 1). The recursion lets
        // "not not a" parse.
        if (TakeWord(QStringLiteral("not")))
            return MakeUnary(QStringLiteral("not"), ParseNot());
        return ParseCompare();
    }
    TNodePtr ParseCompare()
    {
        TNodePtr left = ParseAdd();
        // The two-character operators come first: with "<" tried before "<=", the text "a<=b"
        // would leave "=b" as the right operand and fail.
        static const QStringList ops{QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="),
                                     QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">")};
        // At most one comparison is taken per level. In "a = b = c" the second "=" is left over
        // and ParseAll rejects it; parentheses are needed to compare a result again.
        for (const QString &op : ops)
            if (TakeSymbol(op))
                return MakeBinary(op, left, ParseAdd());
        return left;
    }
    // One level of left-associative operators over the next level.
    template <typename TNext>
    TNodePtr ParseLevel(std::initializer_list<const char *> ops, TNext next)
    {
        TNodePtr left = (this->*next)();
        for (;;) {
            bool taken = false;
            for (const char *op : ops) {
                if (TakeSymbol(QLatin1String(op))) {
                    // The tree built so far becomes the left operand, which groups from the left:
                    // "8-3-2" is (8-3)-2 = 3. All operators of the list are tried again after each
                    // one taken, so they rank equally.
                    left = MakeBinary(QLatin1String(op), left, (this->*next)());
                    taken = true;
                    break;
                }
            }
            if (!taken)
                return left;
        }
    }
    TNodePtr ParseAdd() { return ParseLevel({"+", "-"}, &TParser::ParseMul); }
    TNodePtr ParseMul() { return ParseLevel({"*", "/"}, &TParser::ParseUnary); }
    TNodePtr ParseUnary()
    {
        // Binds tighter than * and /, so "2 * -3" needs no parentheses, and it may repeat as in
        // "--3".
        if (TakeSymbol(QStringLiteral("-")))
            return MakeUnary(QStringLiteral("-"), ParseUnary());
        return ParsePrimary();
    }

    QString ParseName()
    {
        SkipBlanks();
        // A name in double quotes may hold blanks, dots or any other character except the double
        // quote itself, for which there is no escape.
        if (FPos < FText.size() && FText[FPos] == '"') {
            const qsizetype end = FText.indexOf('"', FPos + 1);
            if (end < 0)
                Fail(QStringLiteral("引号未闭合"));
            const QString name = FText.mid(FPos + 1, end - FPos - 1);
            FPos = end + 1;
            return name;
        }
        const qsizetype start = FPos;
        while (FPos < FText.size() && IsNamePart(FText[FPos]))
            ++FPos;
        if (FPos == start)
            Fail(QStringLiteral("缺少名称"));
        return FText.mid(start, FPos - start);
    }

    TNodePtr ParsePrimary()
    {
        SkipBlanks();
        if (FPos >= FText.size())
            Fail(QStringLiteral("表达式不完整"));
        const QChar c = FText[FPos];
        TReportExpressionNode node;
        if (c == '(') {
            ++FPos;
            TNodePtr inner = ParseOr();
            if (!TakeSymbol(QStringLiteral(")")))
                Fail(QStringLiteral("缺少右括号"));
            return inner;
        }
        if (c == '\'') {
            QString value;
            ++FPos;
            for (;;) {
                if (FPos >= FText.size())
                    Fail(QStringLiteral("引号未闭合"));
                // Two quotes in a row stand for one and the literal goes on; a single one ends it.
                // 'it''s' gives it's, the reverse of QuoteReportString.
                if (FText[FPos] == '\'') {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                        value += '\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                value += FText[FPos++];
            }
            node.Value = value;
            return Make(std::move(node));
        }
        if (c.isDigit() || (c == '.' && FPos + 1 < FText.size() && FText[FPos + 1].isDigit())) {
            const qsizetype start = FPos;
            bool dot = false;
            // Only one dot belongs to a number, so "1.2.3" stops after 1.2 and the rest is
            // reported as surplus text.
            while (FPos < FText.size() && (FText[FPos].isDigit() || (FText[FPos] == '.' && !dot))) {
                dot = dot || FText[FPos] == '.';
                ++FPos;
            }
            const QString digits = FText.mid(start, FPos - start);
            bool ok = false;
            // With a dot ok stays false and the value becomes a double. Digits without a dot
            // become a whole number, or a double when they do not fit 64 bits.
            const qint64 whole = dot ? 0 : digits.toLongLong(&ok);
            node.Value = ok ? QVariant(whole) : QVariant(digits.toDouble());
            return Make(std::move(node));
        }
        if (c == '<') {
            // <dataset."field"> as the designer writes it
            ++FPos;
            // A "<" where an operand is expected opens a bracketed name, while after an operand
            // ParseCompare takes it as less-than. Reading a name chain rather than a full
            // expression leaves the closing ">" for the check below.
            TNodePtr inner = ParseNameChain();
            if (!TakeSymbol(QStringLiteral(">")))
                Fail(QStringLiteral("缺少 >"));
            return inner;
        }
        if (IsNameStart(c) || c == '"')
            return ParseNameChain();
        Fail(QStringLiteral("无法识别的字符"));
    }

    TNodePtr ParseNameChain()
    {
        const QString name = ParseName();
        TReportExpressionNode node;
        // The dot is tested before True/False and before "(", so a dataset may be called True as
        // long as a field follows.
        if (TakeSymbol(QStringLiteral("."))) {
            node.NodeKind = TReportExpressionNode::Field;
            node.Text = name;
            node.Member = ParseName();
            return Make(std::move(node));
        }
        if (name.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
            node.Value = name.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
            return Make(std::move(node));
        }
        if (TakeSymbol(QStringLiteral("("))) {
            node.NodeKind = TReportExpressionNode::Call;
            node.Text = name;
            node.HasParens = true;
            // "f()" yields a call without arguments. Once the parentheses hold something, every
            // comma must be followed by an expression, so "f(1,)" fails.
            if (!TakeSymbol(QStringLiteral(")"))) {
                do
                    node.Children.push_back(ParseOr());
                while (TakeSymbol(QStringLiteral(",")));
                if (!TakeSymbol(QStringLiteral(")")))
                    Fail(QStringLiteral("缺少右括号"));
            }
            return Make(std::move(node));
        }
        node.NodeKind = TReportExpressionNode::Name;
        node.Text = name;
        return Make(std::move(node));
    }

    const QString &FText;
    qsizetype FPos = 0;
};

// Booleans count as numbers here, so True + 1 is 2 and comparing True with 1 finds them equal.
// Text never counts, even when it holds digits.
bool IsNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}
bool IsWhole(const QVariant &v) { return IsNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float; }

QVariant Arithmetic(const QString &op, const QVariant &a, const QVariant &b)
{
    // One operand that is not a number turns + into joining of printed texts: '1' + 2 gives "12",
    // and a null operand adds nothing.
    if (op == QStringLiteral("+") && !(IsNumber(a) && IsNumber(b)))
        return ReportValueText(a) + ReportValueText(b);
    // Whole operands stay whole except for division, which always works in doubles: 7 / 2 is 3.5.
    if (IsWhole(a) && IsWhole(b) && op != QStringLiteral("/")) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return op == QStringLiteral("+") ? x + y : op == QStringLiteral("-") ? x - y : x * y;
    }
    const double x = a.toDouble(), y = b.toDouble();
    if (op == QStringLiteral("+")) return x + y;
    if (op == QStringLiteral("-")) return x - y;
    if (op == QStringLiteral("*")) return x * y;
    // Dividing by zero yields 0 instead of an infinity or an error, so such a part prints "0".
    return y == 0 ? QVariant(0.0) : QVariant(x / y);
}

QVariant Compare(const QString &op, const QVariant &a, const QVariant &b)
{
    int order;
    // Numbers compare by value; as soon as one side is not a number, both compare as printed text,
    // with case. So 10 < 9 is false but '10' < '9' is true, and a null equals ''.
    if (IsNumber(a) && IsNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        order = x < y ? -1 : x > y ? 1 : 0;
    } else {
        order = ReportValueText(a).compare(ReportValueText(b));
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    if (op == QStringLiteral("=")) return order == 0;
    if (op == QStringLiteral("<>")) return order != 0;
    if (op == QStringLiteral("<")) return order < 0;
    if (op == QStringLiteral(">")) return order > 0;
    if (op == QStringLiteral("<=")) return order <= 0;
    return order >= 0;
}

QVariant Evaluate(const TReportExpressionNode &node, IReportScope &scope)
{
    switch (node.NodeKind) {
    case TReportExpressionNode::Literal:
        return node.Value;
    case TReportExpressionNode::Field: {
        QVariant value;
        if (!scope.FieldValue(node.Text, node.Member, value)) {
            scope.UnknownName(node.Text + '.' + node.Member);
            return QString();
        }
        return value;
    }
    case TReportExpressionNode::Name: {
        QVariant value;
        // A bare name is tried as a variable first and then as a function without arguments, so a
        // variable hides a function of the same name. The written form with parentheses reaches
        // the function only.
        if (scope.VariableValue(node.Text, value) || scope.CallFunction(node.Text, {}, value))
            return value;
        scope.UnknownName(node.Text);
        return QString();
    }
    case TReportExpressionNode::Call: {
        QVariantList arguments;
        arguments.reserve(qsizetype(node.Children.size()));
        // Arguments are evaluated from left to right before the function is looked up, so names
        // inside them are reported even if the function is unknown.
        for (const TNodePtr &child : node.Children)
            arguments.append(Evaluate(*child, scope));
        QVariant value;
        if (scope.CallFunction(node.Text, arguments, value))
            return value;
        scope.UnknownName(node.Text);
        return QString();
    }
    case TReportExpressionNode::Unary: {
        const QVariant operand = Evaluate(*node.Children[0], scope);
        if (node.Text == QStringLiteral("not"))
            return !ReportValueBool(operand);
        return IsWhole(operand) ? QVariant(-operand.toLongLong()) : QVariant(-operand.toDouble());
    }
    case TReportExpressionNode::Binary: {
        const QVariant left = Evaluate(*node.Children[0], scope);
        // "and" and "or" decide on the left side where they can; the right side is then not
        // evaluated, so its functions are not called and its unknown names are not reported.
        if (node.Text == QStringLiteral("and"))
            return ReportValueBool(left) && ReportValueBool(Evaluate(*node.Children[1], scope));
        if (node.Text == QStringLiteral("or"))
            return ReportValueBool(left) || ReportValueBool(Evaluate(*node.Children[1], scope));
        const QVariant right = Evaluate(*node.Children[1], scope);
        // With "and" and "or" handled above, the first character tells the comparisons (=, <>, <=,
        // >=, <, >) from the arithmetic operators.
        if (node.Text.size() <= 2 && QStringLiteral("=<>").contains(node.Text[0]))
            return Compare(node.Text, left, right);
        return Arithmetic(node.Text, left, right);
    }
    }
    return {};
}

// Delphi-style date-time pattern ("yyyy-mm-dd hh:nn:ss") as a Qt pattern.
QString QtDateTimePattern(const QString &pattern)
{
    QString out = pattern;
    // The order matters: months must become MM before nn becomes mm, or the minutes would be
    // turned into months too. "yyyy-mm-dd hh:nn" ends as "yyyy-MM-dd HH:mm", with HH forcing the
    // 24-hour clock.
    out.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    out.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    out.replace(QStringLiteral("hh"), QStringLiteral("HH"));
    return out;
}

QString MoneyText(double value, int decimals)
{
    // Decimals outside 0 to 4 are pulled to the nearer limit.
    return QString::number(value, 'f', std::clamp(decimals, 0, 4));
}

} // namespace

// Blank text gives an expression without a root, which evaluates to an invalid value instead of
// raising an error.
TReportExpression TReportExpression::Parse(const QString &text)
{
    TReportExpression expression;
    if (!text.trimmed().isEmpty())
        expression.FRoot = TParser(text).ParseAll();
    return expression;
}

QVariant TReportExpression::Evaluate(IReportScope &scope) const
{
    return FRoot ? ::Evaluate(*FRoot, scope) : QVariant();
}

std::shared_ptr<const TReportExpression> CachedReportExpression(const QString &text)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const TReportExpression>> cache;
    {
        std::lock_guard guard(lock);
        const auto found = cache.constFind(text);
        if (found != cache.cend())
            return *found;
    }
    // Parsing runs outside the lock, so a long text does not hold up other threads. If it raises,
    // nothing is stored, and the same text raises again at the next use.
    auto parsed = std::make_shared<const TReportExpression>(TReportExpression::Parse(text));
    std::lock_guard guard(lock);
    // The whole cache is dropped once it passes 20000 texts; callers still holding an expression
    // keep it alive through their shared pointer. This must come before the slot reference is
    // taken, since clearing would invalidate it.
    if (cache.size() > 20000)
        cache.clear();
    auto &slot = cache[text];
    // Another thread may have stored the same text in the meantime; its tree is kept and ours is
    // dropped.
    if (!slot)
        slot = std::move(parsed);
    return slot;
}

QVariant EvaluateReportExpression(const QString &text, IReportScope &scope)
{
    return CachedReportExpression(text)->Evaluate(scope);
}

// A format that cannot be applied is not an error: a "datetime" without a valid time or a "money"
// without a number falls through to the plain form chosen by type.
QString ReportValueText(const QVariant &value, const TReportDisplayFormat &format)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const int type = value.typeId();
    if (format.Kind == QStringLiteral("datetime")) {
        QDateTime time = value.toDateTime();
        if (!time.isValid() && type == QMetaType::QString)
            time = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (time.isValid())
            return time.toString(QtDateTimePattern(format.Pattern.isEmpty() ? QStringLiteral("yyyy-mm-dd hh:nn:ss") : format.Pattern));
    }
    if (format.Kind == QStringLiteral("money") || format.Kind == QStringLiteral("number")) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // The symbol stands before the sign: -5 with "￥" and 2 decimals prints "￥-5.00". The
        // "number" kind ignores the symbol.
        if (ok)
            return (format.Kind == QStringLiteral("money") ? format.Symbol : QString()) + MoneyText(number, format.Decimals);
    }
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // 3.0 prints as "3". The 1e15 limit keeps the conversion to qint64 exact and in range;
        // other values print with up to 15 significant digits, which hides binary noise such as
        // that of 0.1 + 0.2.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return value.toString();
    }
}

bool ReportValueBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Blank text, "0" and "False" in any case are false; every other text is true, "0.0"
        // included.
        return !(text.isEmpty() || text == QStringLiteral("0") || text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0);
    }
    return value.toBool();
}

// Evaluated text is appended and not scanned again, so brackets inside a field's value print as
// they are. The one format applies to all parts, and "[]" prints nothing.
QString ExpandReportText(const QString &text, IReportScope &scope, const TReportDisplayFormat &format)
{
    if (!text.contains('['))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf('[', pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        // The matching "]": quotes and nested brackets inside the expression do not end it.
        int depth = 0;
        // Quotes are tracked only inside the brackets, so an apostrophe in the surrounding text
        // has no effect. A doubled quote flips the state twice and leaves it as it was.
        bool quoted = false;
        qsizetype close = -1;
        for (qsizetype i = open + 1; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == '\'')
                quoted = !quoted;
            else if (!quoted && c == '[')
                ++depth;
            else if (!quoted && c == ']') {
                if (depth == 0) {
                    close = i;
                    break;
                }
                --depth;
            }
        }
        // Without a matching "]" the rest is printed literally, from its "[" on.
        if (close < 0) {
            out += QStringView(text).mid(open);
            break;
        }
        out += ReportValueText(EvaluateReportExpression(text.mid(open + 1, close - open - 1), scope), format);
        pos = close + 1;
    }
    return out;
}

QString QuoteReportString(const QString &text)
{
    QString doubled = text;
    doubled.replace('\'', QStringLiteral("''"));
    return '\'' + doubled + '\'';
}
