// report_functions.h — the user functions a report template may call: each registered with a
// Pascal-style declaration, a category and a description; all calls go to one handler (name, arguments).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <vector>

// One parameter of a declaration: "const AutoMerge: Boolean = True".
struct TReportFunctionParam {
    QString Modifier;  // "", "const", "var", "out"
    QString Name;
    QString TypeName;  // as written: "string", "Integer", "Boolean", "Currency", "Real" …
    bool HasDefault = false;
    QVariant Default;  // the default's value (a quoted literal, a number, True/False)
};

// A parsed declaration such as "function MyNumSum(const top_xuhao: string): Integer;".
struct TReportFunctionDecl {
    QString Declaration;  // as registered
    bool IsFunction = true;
    QString Name;
    std::vector<TReportFunctionParam> Params;
    QString ResultType;
    QString Category;
    QString Description;

    // Raises EShopException with the declaration when it cannot be read.
    static TReportFunctionDecl Parse(const QString &declaration);
    int RequiredCount() const;
};

// The registered functions and their one handler. Names compare without case.
class TReportFunctions {
public:
    using THandler = std::function<QVariant(const QString &name, const QVariantList &arguments)>;

    // Registers (or replaces) a function; returns its parsed declaration.
    const TReportFunctionDecl &Register(const QString &declaration, const QString &category = QString(),
                                        const QString &description = QString());
    void SetHandler(THandler handler) { FHandler = std::move(handler); }
    void Clear();

    const TReportFunctionDecl *Find(const QString &name) const;
    const std::vector<TReportFunctionDecl> &Functions() const { return FFunctions; }
    // The categories in the order their first function was registered (the designer's groups).
    QStringList Categories() const;

    // Calls a registered function: missing arguments take the declared defaults, each argument is
    // converted to its declared kind, and the handler's value is returned as it is (a handler's
    // exception reaches the caller). False when no function has that name.
    bool Call(const QString &name, const QVariantList &arguments, QVariant &result) const;

private:
    std::vector<TReportFunctionDecl> FFunctions;
    THandler FHandler;
};

// An argument converted to a declared kind: text (null gives ""), Integer, Boolean, Real, Currency.
QVariant ConvertReportArgument(const QVariant &value, const QString &typeName);
