// export_excel.h — the order export "订单导出为Excel": the signed-in user's selected orders staged in
// top_export_excel (rows marked with the user, so exports from several PCs keep apart), the chosen columns
// grouped with sums of the quantities and amounts, a second verification at the vendor's server before any
// file is written, the workbook, and "Orders.Exported" with the file's MD5 for the marketplaces' audit.
// Receiver names, addresses, phones and e-mails never reach the staging table.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class IPipelinePrompts;
class IProgressView;
class TDbConnection;
class TOrderExports;

struct TExportColumn {
    QString Field;
    QString Label;
};

class TExportExcelApi {
public:
    static inline const QString TradeOrderMode = QStringLiteral("TradeOrder");
    static inline const QString OnlyTradeMode = QStringLiteral("OnlyTrade");

    explicit TExportExcelApi(TDbConnection &db);

    // Every column the grid can show, in catalogue order.
    static const QList<TExportColumn> &Catalogue();
    // The labels of the window's check list, in its order (every one but 买家邮箱).
    static const QStringList &CheckListLabels();
    static QString FieldOfLabel(const QString &label);
    static QString LabelOfField(const QString &field);
    static bool IsSumColumn(const QString &field);
    static bool IsShopColumn(const QString &field);

    // Replaces the user's staged rows by one per order line (TradeOrder) or per order (OnlyTrade) of the
    // orders the user has selected; the number of rows.
    int Stage(const QString &mode, const QString &userId);
    // The grid's statement over the chosen fields (unknown ones skipped; empty when none is left).
    static QString GridSql(const QStringList &fields);
    // (shop kind, order id, shop) of every distinct staged order of the user.
    void FillExports(const QString &userId, TOrderExports &exports);

private:
    TDbConnection &FDb;
};

// The grouped rows as the grid shows and the workbook writes them: every value held once, in memory, so
// that a grid of 100,000 rows costs no object per cell. Sorting by a column title is local.
class TExportGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void Reset(const QStringList &titles = {}, QList<QList<QVariant>> rows = {});
    const QVariant &Value(int row, int column) const { return FRows.at(row).at(column); }
    QString Title(int column) const { return FTitles.value(column); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QStringList FTitles;
    QList<QList<QVariant>> FRows;
    QList<bool> FLeft;  // columns of long texts, left-aligned
};

class TExportExcelController {
public:
    static inline const QString Caption = QStringLiteral("订单导出为Excel");
    static inline const QString Section = QStringLiteral("ImportExportExcelCsv");
    static inline const QString FieldListKey = QStringLiteral("ExportExcelFieldList");
    static inline const QString VerifyHint = QStringLiteral("[导出Excel]操作需要二次验证，请输入图片中的验证码。");
    static inline const QString Notice = QStringLiteral("根据拼多多平台规定，敏感字段已自动加密处理。");
    static inline const QString Done = QStringLiteral("导出订单表成功");

    struct THooks {
        // The image-code prompt; an empty answer ends the export.
        std::function<QString()> AskCode;
        // The server's answer to the typed code (default: "ExportExcelSecondVerify" at the gateway).
        std::function<bool(const QString &code)> SecondVerify;
    };

    // iniFile: the settings file of the chosen columns (default setup.ini).
    TExportExcelController(TDbConnection &db, IPipelinePrompts &prompts, const QString &iniFile = QString());
    ~TExportExcelController();

    THooks &Hooks() { return FHooks; }
    void SetMode(const QString &mode) { FMode = mode; }
    const QString &Mode() const { return FMode; }
    void SetUserId(const QString &userId) { FUserId = userId; }

    // The chosen source columns (old names renamed and written back, as the window's show does).
    QStringList ChosenFields();
    // The check list's click: the ticked labels, stored as fields in check-list order; the grid rebuilt.
    void SetChosenLabels(const QStringList &labels);
    // Stages the selection and builds the grid; the number of staged rows.
    int Stage(IProgressView *progress = nullptr);
    // The grid over the staged rows: false (with "请选择要导出的列") when no column is chosen.
    bool BuildGrid();
    TExportGridModel &Grid() { return *FGrid; }
    bool GridOpen() const { return FGridOpen; }
    // The grid's footer: the sum of a money column (应付金额, 实付金额, 优惠金额, 分摊邮费) over its rows,
    // with two decimals; empty for the other columns.
    QString FooterText(int column) const;

    // "导出 Excel": the verification, the workbook, the audit record; true when a file was written.
    bool Export();
    // "导出特殊Excel（针对长字段不截断）": the same verification and audit, a tab-separated text file.
    bool ExportTabSeparated();
    // The record of the last written file.
    const TOrderExports &LastExport() const { return *FLast; }

    static bool SecondVerifyAtGateway(const QString &code);
    static QString FileMd5(const QString &fileName);

private:
    bool Verified();
    QString AskTarget();
    void Report(const QString &fileName);

    TDbConnection &FDb;
    IPipelinePrompts &FPrompts;
    QString FIniFile;
    THooks FHooks;
    QString FMode = TExportExcelApi::TradeOrderMode;
    QString FUserId;
    std::unique_ptr<TExportGridModel> FGrid;
    std::shared_ptr<TOrderExports> FLast;
    bool FGridOpen = false;
    bool FStaged = false;  // the selection staged since the window was shown
};
