// report_expression.h — the expressions of report templates: dataset.field with Unicode names, variables,
// quoted literals ('' doubling), numbers, True/False, nested calls with or without "()", and the small
// set of operators a template needs; plus the texts with [ ] parts that text objects print.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

// What an expression can reach while it is evaluated.
class IReportScope {
public:
    virtual ~IReportScope() = default;
    // A field of a dataset at its current record; false when the dataset or the field is unknown.
    virtual bool FieldValue(const QString &dataSet, const QString &field, QVariant &value) = 0;
    // A variable; false when no variable has that name.
    virtual bool VariableValue(const QString &name, QVariant &value) = 0;
    // A function call; false when no function has that name (names compare without case).
    virtual bool CallFunction(const QString &name, const QVariantList &arguments, QVariant &value) = 0;
    // A name nothing knows: the scope decides what it prints (empty) and logs it.
    virtual void UnknownName(const QString &name) = 0;
};

struct TReportExpressionNode;

// One parsed expression; parsing raises EShopException with the position on a syntax error.
class TReportExpression {
public:
    TReportExpression() = default;
    static TReportExpression Parse(const QString &text);

    bool IsEmpty() const { return !FRoot; }
    QVariant Evaluate(IReportScope &scope) const;

private:
    std::shared_ptr<const TReportExpressionNode> FRoot;
};

// Parses once per distinct text (a template evaluates the same few expressions on every page).
std::shared_ptr<const TReportExpression> CachedReportExpression(const QString &text);
// Evaluates an expression text; an empty text gives a null value.
QVariant EvaluateReportExpression(const QString &text, IReportScope &scope);

// How a text object shows a value: date-times and money in their display formats.
struct TReportDisplayFormat {
    QString Kind;     // "" (as it is), "datetime", "money", "number"
    QString Pattern;  // datetime: "yyyy-mm-dd hh:nn:ss" style (mm month, nn minutes)
    int Decimals = 2; // money and number
    QString Symbol;   // money: put in front, for example "￥"

    bool IsEmpty() const { return Kind.isEmpty(); }
};

// The printed text of a value: null and unassigned print empty; whole numbers without decimals.
QString ReportValueText(const QVariant &value, const TReportDisplayFormat &format = {});
bool ReportValueBool(const QVariant &value);

// A text with [expression] parts: every part is evaluated and replaced by its printed text.
QString ExpandReportText(const QString &text, IReportScope &scope, const TReportDisplayFormat &format = {});

// A text as a report-expression string: in single quotes, each inner quote doubled.
QString QuoteReportString(const QString &text);
