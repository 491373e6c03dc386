// js_helper.h — the native functions that pages of the embedded web view call (CurrentUserName, RowCount,
// ExcelToJson, ExecuteSQL …). Only a page the program wrote itself or a page whose origin is exactly one
// of the trusted origins ("WebView.TrustedOrigins": https origins of the vendor's hosts) is answered; any
// other page gets the function's empty or failure result. Statements take their values bound, files are
// read and written only where the user chose them, and the settings that guard the program's own
// connections cannot be written from a page.
#pragma once

#include "runtime/json.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class TDbConnection;
class QWidget;

// Who calls: the page's address as the engine reports it, and whether the program wrote the page.
struct TJsCaller {
    QUrl Page;
    bool OwnPage = false;
};

class TJsHelper {
public:
    explicit TJsHelper(TDbConnection &connection);

    // The registered functions with their argument counts, in registration order.
    static const QList<QPair<QString, int>> &Functions();
    // The origins whose pages are answered: the setting, else https on each vendor host and its "www.".
    static QStringList TrustedOrigins();
    static bool IsTrusted(const TJsCaller &caller);

    // One call of a page: the function's result as text (empty for "nothing" and null).
    QString Call(const QString &name, const TJson &args, const TJsCaller &caller);

    // The functions (also for tests).
    QString RowCount(const QString &queryJson);
    QString ExcelToJson(const QString &fileName, const QString &sheet);
    QString OpenDataSet(const TJson &statement) { return RunStatement(statement, true); }
    QString ExecuteSQL(const TJson &statement) { return RunStatement(statement, false); }
    QString BrowseFile(const QString &title, const QString &filter, const QString &options);
    QString GetShops();
    static QString ReadSetting(const QString &name);
    static bool WriteSetting(const QString &path, const QString &value);
    QString Signal(const QString &name, const QString &payload);
    // Whether a page may write the setting at path (the connections' and the web view's own are refused).
    static bool IsWritableSetting(const QString &path);

    // Files the user chose through BrowseFile; ExcelToJson reads only these.
    const QSet<QString> &ChosenFiles() const { return FChosen; }
    // The parent of the dialogs and what a wrong payload shows.
    QWidget *DialogParent = nullptr;
    std::function<void(const QString &text)> ShowMessage;

private:
    // The failure result of a function for an untrusted page.
    static QString Refused(const QString &name);
    // A page's statement: text, or {"sql", "params": {name: value}} with the values bound.
    QString RunStatement(const TJson &statement, bool withRows);
    // The statement set on query with its values; false with error for a refused one.
    bool Prepare(const QString &statementText, const TJson &values, class TAqApi &query, QString &error);

    TDbConnection &FConnection;
    QSet<QString> FChosen;
};
