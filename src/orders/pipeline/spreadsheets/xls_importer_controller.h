// xls_importer_controller.h — the spreadsheet importer "导入 Excel" without widgets: one sheet of an .xls,
// .xlsx or .csv file, its columns mapped to the caller's target fields (by hand, by equal names, from a
// saved preset), the offline shop the rows belong to, and the import of each row through the caller's
// SQL templates. A template's macros are bound values: a cell never becomes statement text.
#pragma once

#include "platform/helpers/macro_manager.h"
#include "runtime/json.h"
#include "runtime/spreadsheet_reader.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What the caller gives the importer.
struct TXlsImporterSetup {
    QList<QPair<QString, QString>> FieldMaps;  // target field, label shown
    QStringList RequireFields;                 // fields that must be mapped
    QString ExistsTemplate;                    // a row it finds skips the sheet row (empty: none skipped)
    QString InsertTemplate;                    // inserts one row
    QString PresetIdent;                       // where mapping presets are saved
    QString Notice;                            // shown above the import button
    bool UndefinedAsNull = false;
    // The caller's own macros, pushed before the import's (a mapped field's macro hides one of its name).
    std::function<void(TMacroManager &macros)> PushMacros;
};

class IImporterPrompts {
public:
    virtual ~IImporterPrompts() = default;
    virtual void Message(const QString &title, const QString &text, const QString &detail) = 0;
    // A line of text; false when cancelled.
    virtual bool Input(const QString &title, const QString &prompt, QString &text) = 0;
};

class TXlsImporterController {
public:
    static inline const QString FileFilter = QStringLiteral("Excel 文件|*.xls;*.xlsx");
    static inline const QString DoneTitle = QStringLiteral("导入完成");

    TXlsImporterController(IImporterPrompts &prompts, TXlsImporterSetup setup);
    ~TXlsImporterController();

    const TXlsImporterSetup &Setup() const { return FSetup; }
    TMacroManager &Macros() { return FMacros; }

    // The offline shops as "account|name", read again.
    void LoadShops();
    const QStringList &Shops() const { return FShops; }
    // "添加店铺(&A)...": asks the shop's account and adds an offline shop of it; the list is read again in
    // any case. False when nothing was added.
    bool AddShop();
    void SetShop(const QString &text) { FShop = text; }
    const QString &Shop() const { return FShop; }

    // Reads the workbook, lists its sheets and loads the first; false (the reader's error told) on failure.
    bool OpenFile(const QString &fileName);
    const QString &FileName() const { return FFileName; }
    const QStringList &Sheets() const { return FSheets; }
    bool LoadSheet(int index);
    int SheetIndex() const { return FSheetIndex; }

    // The sheet columns not mapped yet, the labels not mapped yet, and the mappings (column, label).
    const QStringList &Columns() const { return FColumns; }
    const QStringList &Labels() const { return FLabels; }
    const QList<QPair<QString, QString>> &Mappings() const { return FMappings; }
    // "↓  匹配", "↑ 删除", "清空".
    bool Match(const QString &column, const QString &label);
    void Unmatch(int index);
    void ClearMappings();
    // The mappings as a preset {column: label}, and a preset loaded (pairs whose column and label are free).
    TJson MappingPreset() const;
    void ApplyPreset(const TJson &preset);

    // The preview: one column per sheet column (names made unique), the rows after the first.
    const QStringList &PreviewColumns() const { return FPreviewColumns; }
    const TSpreadsheetRows &PreviewRows() const { return FPreviewRows; }

    // "导入数据"; false when a check stopped it before any row was written. A statement that fails raises
    // (the rows before it stay).
    bool Start(const std::function<void(int percent)> &progress = {});
    int Imported() const { return FImported; }
    int LastImported() const { return FLastImported; }
    int LastSkipped() const { return FLastSkipped; }

    // Base 62 with 0-9, A-Z, a-z, the least significant digit first; 0 gives the empty text.
    static QString Base62(quint64 value);
    // The import's unique id of a row.
    static QString UniqueId(quint32 mac, qint64 timestamp, int seqNo);
    // The machine part of the unique id: the last eight hex digits of the MAC address.
    static quint32 MachineNumber();

private:
    QString LabelOf(const QString &field) const;
    QString FieldOf(const QString &label) const;

    IImporterPrompts &FPrompts;
    TXlsImporterSetup FSetup;
    TMacroManager FMacros;
    QStringList FShops;
    QString FShop;
    QString FFileName;
    TSpreadsheetReader FReader;
    QStringList FSheets;
    int FSheetIndex = -1;
    QStringList FColumns;
    QStringList FLabels;
    QList<QPair<QString, QString>> FMappings;
    QStringList FPreviewColumns;
    TSpreadsheetRows FPreviewRows;
    int FImported = 0;
    int FLastImported = 0;
    int FLastSkipped = 0;
};
