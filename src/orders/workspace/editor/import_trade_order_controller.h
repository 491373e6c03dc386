// import_trade_order_controller.h — "自由打单" without widgets: orders kept outside the marketplaces
// brought in from an .xls, .xlsx or .csv sheet through a column mapping, into an offline shop, grouped
// with earlier unprinted orders of the same buyer and receiver, their paid sums and postage added up per
// order number. A row naming a stored order adds a line to it only when that is an unprinted order of the
// chosen offline shop, and its amounts are added to the order's. The sheet, its columns and the mapping
// lists are the spreadsheet importer's; the mapping is saved as a text file of "column =======>> name"
// lines. Cells only ever reach the store as bound values, and the whole import is one transaction: a bad
// row (a value too long for its column among them) stores nothing and is named.
#pragma once

#include "orders/pipeline/spreadsheets/xls_importer_controller.h"
#include "runtime/currency.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class TDbConnection;

class TImportTradeOrderController {
public:
    static inline const QString Caption = QStringLiteral("自由打单");
    static inline const QString Separator = QStringLiteral(" =======>> ");
    static inline const QString MappingFilter = QStringLiteral("Txt文本|*.txt");
    static inline const QString WorkbookFilter = QStringLiteral("Excel表格|*.xls;*.xlsx;*.csv");

    // The target columns the import knows, with the names shown for them, in this order.
    static const QList<QPair<QString, QString>> &FieldMap();

    // connection nullptr: the data module's main connection.
    explicit TImportTradeOrderController(IImporterPrompts &prompts, TDbConnection *connection = nullptr);
    ~TImportTradeOrderController();

    // The window shown: lists, file and sheet cleared. False (the user told) when the account may neither
    // import nor add orders and the window must close.
    bool Reset(bool mayImport, bool mayAdd);

    TXlsImporterController &Sheet() { return *FSheet; }
    bool OpenFile(const QString &fileName);
    bool LoadSheet(int index);

    // The mapping list as shown, one "column =======>> name" line each.
    QStringList MappingLines() const;
    // "增加匹配" and "删除匹配"; false (the user told) when refused.
    bool AddMapping(const QString &column, const QString &name);
    bool DeleteMapping(int index);
    void ClearMappings();
    // "导出匹配关系文本" to fileName + ".txt"; "加载已有匹配关系" from a saved file.
    bool SaveMappings(const QString &fileName);
    bool LoadMappings(const QString &fileName);

    // The offline shops (seller nicks); with none, offers to add one. Empty when none exists afterwards.
    QStringList LoadShops(bool offerToAdd);
    void SetShop(const QString &sellerNick) { FShop = sellerNick; }
    const QString &Shop() const { return FShop; }

    // "开始导入数据"; false when nothing was stored (a check failed, or a row's error rolled it all back).
    // progress: (done, total) of the rows, then of the orders whose sums are written.
    bool Start(const std::function<void(int done, int total)> &progress = {});
    int Rows() const { return FRows; }
    int Merged() const { return FMerged; }
    // The order numbers stored by the last import, first seen first.
    const QStringList &Tids() const { return FTids; }
    // Called after a successful import (the main window refreshes its active tab).
    std::function<void()> Imported;

    // Base 62 (0-9, A-Z, a-z), the most significant digit first; 0 is "0".
    static QString Base62(quint32 value);
    // The number of a row without one: machine and time in base 62, "-", the counter in six digits.
    static QString GeneratedTid(quint32 machine, quint32 unixTime, int counter);

private:
    struct TMapped {
        int Column = -1;
        QString Field;
        QString Header;  // the sheet's column
        QString Shown;   // the field's display name
    };
    class TRelay;
    TDbConnection &Conn() const;
    void ImportRow(const QStringList &cells, const QList<TMapped> &mapped);
    // Refuses the row when a value is longer than the column it is stored in can hold.
    void CheckLength(const QList<TMapped> &mapped, const QString &field, const QString &table, const QString &column,
                     const QString &value) const;
    void Tell(const QString &text, const QString &detail = QString());

    IImporterPrompts &FPrompts;
    std::unique_ptr<TRelay> FRelay;
    TDbConnection *FConnection;
    std::unique_ptr<TXlsImporterController> FSheet;
    QString FShop;
    int FRows = 0;
    int FMerged = 0;
    int FGenerated = 0;
    quint32 FMachine = 0;
    QStringList FTids;
    std::map<QString, std::pair<Currency, Currency>> FSums;  // paid, postage by order number
    // The amounts stored before this import of the orders its rows add lines to (payment, collection,
    // postage): the rows' sums are added to them.
    struct TStoredAmounts {
        Currency Payment, Fee, PostFee;
    };
    std::map<QString, TStoredAmounts> FStored;
    // The characters the columns of top_trade and top_order hold (0: any), read at the import's start.
    std::map<QString, int> FTradeLengths;
    std::map<QString, int> FLineLengths;
};
