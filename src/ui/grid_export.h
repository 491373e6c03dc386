// grid_export.h — export of a grid's rows to an Excel workbook (xlsx through libxlsxwriter): every row of
// the model, the plain values underneath any display masking, texts that a spreadsheet would read as a
// formula turned into their full-width form first. TGridExportController holds the command's flow (file
// name, overwrite question, messages) so a test drives it without dialogs.
#pragma once

#include "ui/grid_columns.h"

#include <QString>

#include <functional>

class QAbstractItemModel;
class QTableView;
class QWidget;

// A text beginning with "=", "-", "+" or "@" in full-width form (space → U+3000, U+0021…U+007E →
// + U+FEE0), so that a spreadsheet shows it instead of evaluating it; any other text unchanged.
QString EscapeExcelFormula(const QString &text);

struct TExportFileName {
    QString FileName;
    QString Note;  // why the name differs from the chosen one; empty when it does not
};
// The name the workbook is written under. No library here writes the old binary ".xls" format, so a name
// ending in ".xls" is written as xlsx under ".xlsx", and any name not ending in ".xlsx" gets ".xlsx".
TExportFileName XlsxExportFileName(const QString &chosen);

// Writes a title row and every row of model (rows still to be fetched are fetched) under columns to
// fileName as xlsx. Values are read at role (the edit role: plain values, not masked display texts);
// numbers, Booleans and date-times keep their type. The file is replaced only when the workbook is
// complete. False with the reason in error.
bool WriteGridXlsx(QAbstractItemModel &model, const TGridOutputColumns &columns, const QString &fileName,
                   QString *error = nullptr, int role = Qt::EditRole);

class TGridExportController {
public:
    static inline const QString FileFilter = QStringLiteral("Excel表格|*.xls;*.xlsx");
    static inline const QString SuccessText = QStringLiteral("导出成功");
    static inline const QString FailureText = QStringLiteral("导出失败");
    static inline const QString OverwriteText = QStringLiteral("您好,此文件已经存在,是否覆盖？");

    // The chosen file name, empty when the user cancelled.
    std::function<QString()> AskFileName;
    // Yes/No; asked only when the written name differs from the chosen one and exists already (the save
    // dialog asked about the chosen one itself).
    std::function<bool(const QString &text)> Confirm;
    std::function<void(const QString &text)> ShowMessage;

    // The command: file name, export, "导出成功" (with the note on the name when there is one) or
    // "导出失败" (cancelled, or the file could not be written: the reason follows).
    bool Export(QAbstractItemModel &model, const TGridOutputColumns &columns);
    // The hooks as the program has them: the save dialog, a Yes/No box, a message box (logged where there
    // is no screen).
    void UseDialogs(QWidget *parent);

    const QString &FileName() const { return FFileName; }
    const QString &Note() const { return FNote; }
    const QString &Error() const { return FError; }

private:
    QString FFileName;
    QString FNote;
    QString FError;
};

// "导出Excel" of a view with the save dialog and message boxes: the view's visible columns in screen
// order, the values of the view's model at the edit role.
bool ExportGridWithDialog(QWidget *parent, QTableView &view);
// The Qt form of FileFilter ("Excel表格 (*.xls *.xlsx)").
QString QtFileFilter(const QString &filter);
