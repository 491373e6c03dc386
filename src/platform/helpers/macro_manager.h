// macro_manager.h — the "[" name "]" macros of the URL and SQL templates: values pushed by name, or
// functions evaluated afresh at each use with their parameters ("[Aonce(6,Num)]"); a mark that puts the
// pushed set back as it was; the expansion of a plain text, and the compilation of an SQL template whose
// macros become bound parameters, so that a value (a spreadsheet cell, say) never turns into statement text.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class TMacroManager;

// An SQL template, compiled once and expanded for each row. A macro outside quotes becomes one parameter;
// a quoted literal holding macros becomes one parameter with the whole literal's text (an N prefix of
// the literal dropped): '[top_waybill_no]' and 'No.[seq_no]' are bound values, never spliced.
class TSqlMacroTemplate {
public:
    TSqlMacroTemplate() = default;
    explicit TSqlMacroTemplate(const QString &sql);

    bool IsEmpty() const { return FSlots.empty(); }
    // The statement text (the same for every expansion) and the parameters' values now.
    QString Sql() const { return FSql; }
    QList<QPair<QString, QVariant>> Params(const TMacroManager &macros) const;

private:
    struct TPart {
        bool IsMacro = false;
        QString Text;  // literal text, or the macro's name
        QStringList Params;
    };
    struct TSlot {
        QString Name;  // the parameter's name
        bool Quoted = false;
        std::vector<TPart> Parts;
    };
    QString FSql;
    std::vector<TSlot> FSlots;
};

class TMacroManager {
public:
    using TFunction = std::function<QString(const QStringList &params)>;

    // Later pushes of a name hide earlier ones until a Restore takes them back. Names compare without case.
    void Push(const QString &name, const QString &value);
    void Push(const QString &name, TFunction function);
    // The state to come back to, and the way back.
    int Mark() const { return int(FMacros.size()); }
    void Restore(int mark);

    // An undefined macro expands to null (true) or the empty text (false, the default).
    void SetUndefinedAsNull(bool value) { FUndefinedAsNull = value; }
    bool UndefinedAsNull() const { return FUndefinedAsNull; }
    bool IsDefined(const QString &name) const;
    // The macro's value now; a null QVariant, or the empty text, when undefined.
    QVariant Value(const QString &name, const QStringList &params = {}) const;

    // The text with every macro replaced by its value.
    QString Expand(const QString &text) const;

    // The macros of a text in order: each one's place, length, name and parameters ("[IntRand(100)]" →
    // "IntRand", {"100"}). A bracket that does not hold a macro name stays text.
    struct TFound {
        qsizetype At = 0;
        qsizetype Length = 0;
        QString Name;
        QStringList Params;
    };
    static QList<TFound> Find(const QString &text);

private:
    struct TMacro {
        QString Name;
        QString Value;
        TFunction Function;
    };
    const TMacro *Lookup(const QString &name) const;

    std::vector<TMacro> FMacros;
    bool FUndefinedAsNull = false;
};
