// sku_prop_replace_controller.h — the rule editor "替换销售属性" without its window: the rules as rows of
// source text and replacement (keys unique), the case rule, the result template chosen from five, quick
// search by a typed text, a test of the saved rules, and the rules written to and read from CSV files.
// TfrmSkuPropReplace shows it; tests drive it directly.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class IPipelinePrompts;
class ISkuPropReplacement;
class TLocalSettings;

class TSkuPropReplaceController {
public:
    struct TChoice {
        QString Caption;
        QString Template;
    };
    // The five result templates in the drop-down's order; the first leaves the text as the rules make it.
    static const std::vector<TChoice> &Choices();
    static inline const QString FileFilter = QStringLiteral("CSV 逗号分隔文件 (*.csv)");

    // settings nullptr: the process's.
    TSkuPropReplaceController(ISkuPropReplacement &replacement, IPipelinePrompts &prompts, TLocalSettings *settings = nullptr);

    // FormCreate: the rules, the case box and the choice whose template is the current one.
    void Load();

    // --- the rows
    using TRow = std::pair<QString, QString>;
    const std::vector<TRow> &Rows() const { return FRows; }
    int CurrentRow() const { return FCurrent; }
    void SetCurrentRow(int row);
    // The row shown first when a search moved the current row (the row above it); -1 when unchanged.
    int TopRow() const { return FTopRow; }
    // A new empty row after the current one (or at the end); it becomes current.
    void AddRow();
    void DeleteRow(int row);
    // An edit of a row's source text or replacement; a source text another row has already is refused
    // with a message (false).
    bool SetKey(int row, const QString &key);
    void SetValue(int row, const QString &value);

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    int Choice() const { return FChoice; }
    void SetChoice(int index);

    // btnOkClick: the rules, the case rule and the template saved; true (the window closes with OK).
    bool Save();
    // btnTestClick: asks for a text and shows what the saved rules make of it.
    void Test();
    // edtKeyChange: the next row below the current one whose line (source "=" replacement) contains the
    // text, else the first from the top down to the current one; nothing moves when none does.
    void Find(const QString &text);
    // btnExportClick / btnImportClick; the file names are asked when empty. False when nothing was done.
    bool Export(QString fileName = QString());
    bool Import(QString fileName = QString());

    // One CSV line of a rule and the rule of a line (split at the first comma outside double quotes).
    static QString CsvLine(const QString &key, const QString &value);
    static bool ParseCsvLine(const QString &line, QString &key, QString &value);
    // A CSV file's text: with a byte-order mark as it says, else UTF-8, else GB18030.
    static QString DecodeText(const QByteArray &bytes);

private:
    int RowOfKey(const QString &key, int except = -1) const;

    ISkuPropReplacement &FReplacement;
    IPipelinePrompts &FPrompts;
    TLocalSettings *FSettings;
    std::vector<TRow> FRows;
    int FCurrent = -1;
    int FTopRow = -1;
    bool FCaseSensitive = false;
    int FChoice = 0;
};
