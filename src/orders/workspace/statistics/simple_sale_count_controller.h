// simple_sale_count_controller.h — the sales statistics "统计报表" without a screen: report type, shop
// choice, time type and window, the goods report's option boxes (ini section [SimpleSaleCount]), the run
// with its result and the three charts' figures, the sums of the footer, the print through a sales
// template ("Template/SaleCount/<code>.fr3", data set "销售统计") and the xlsx export of the result.
// TfrmSimpleSaleCount is the thin window over it.
#pragma once

#include "data/trades/sale_count.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class IMainPrompts;
class TDbConnection;
class TIniFile;
class TLocalSettings;
class TReportEngine;

// The result as a table model: the grid shows it, the export reads it; money as numbers.
class TSaleCountModel : public QAbstractTableModel {
public:
    void SetResult(const TSaleCountResult &result);
    const TSaleCountResult &Result() const { return FResult; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TSaleCountResult FResult;
};

class TSimpleSaleCountController {
public:
    static inline const QString Caption = QStringLiteral("统计报表");
    static inline const QString Section = QStringLiteral("SimpleSaleCount");
    static inline const QString TimeTypeSetting = QStringLiteral("Statics.Orders.TimeType");
    static inline const QString DataSetName = QStringLiteral("销售统计");
    static inline const QString LayoutAliasPrefix = QStringLiteral("SimpleSaleCountShowDbg_");
    // The columns with a sum in the footer.
    static const QStringList &SumColumns();

    // One entry of the shop box.
    struct TShopEntry {
        QString Text;      // column 0
        QString KindName;  // column 1
        QString ShopName;  // column 2
        int Code = -1;     // -1 every shop, -2 … -9 a platform's shops, 0 one shop
        QString Kind;
    };
    // One chart: its title and bars; Counts: its bars count waybills (whole numbers).
    struct TChart {
        QString Title;
        std::vector<std::pair<QString, double>> Bars;
        bool Counts = false;
    };
    // A chart's value axis from 0: its end, its number of ticks and the format of their labels.
    struct TChartAxis {
        double Max = 1;
        int TickCount = 2;
        QString LabelFormat;
    };
    // The axis for the highest bar: a step of 1, 2 or 5 times a power of ten, about four of them up to
    // the highest bar, the end the first whole step a twentieth or more above it; a chart of counts steps
    // by whole numbers, and its labels, like those of amounts in whole steps, have no decimals.
    static TChartAxis ValueAxis(double top, bool counts);

    // ini nullptr: setup.ini; settings nullptr: the process's config.settings; connection nullptr: the
    // data module's main connection.
    TSimpleSaleCountController(IMainPrompts &prompts, TIniFile *ini = nullptr, TLocalSettings *settings = nullptr,
                               TDbConnection *connection = nullptr);
    ~TSimpleSaleCountController();

    QString TypeName;
    QString TimeType;
    TDateTime Start, End;
    QString TemplateName;
    std::optional<TShopEntry> Shop;
    bool Option(TSaleCountOption option) const { return FOptions[size_t(option)]; }
    // A click on an option box: its ini key is written (the memo-count box writes the shop box's key).
    void SetOption(TSaleCountOption option, bool on);

    // FormShow: today from 00:00:00 to now, no shop, the stored time type, "店铺实付金额表", no template,
    // the option boxes from their keys.
    void FormShow();
    // The shop box's entries (rebuilt at every drop-down).
    std::vector<TShopEntry> ShopEntries() const;
    // A shop chosen: a shop text unticks the 卖出店铺 grouping.
    void ChooseShop(const std::optional<TShopEntry> &entry);
    QStringList TemplateNames() const;
    // The layout alias of the current report type.
    QString LayoutAlias() const;

    // "开始统计": false when a choice is missing (its message shown). The result, the charts and the sums
    // follow a run.
    bool Run();
    TSaleCountModel &Model() { return FModel; }
    const TSaleCountResult &Result() const { return FModel.Result(); }
    const std::array<TChart, 3> &Charts() const { return FCharts; }
    // The footer's sums by result name.
    std::vector<std::pair<QString, double>> Sums() const;

    // "打印商品销售统计表": false with the message shown when no template is chosen or its file is missing;
    // otherwise the engine holds the template with the result as "销售统计", prepared.
    bool PreparePrint(TReportEngine &engine);
    // "导出Excel": the result to fileName (".xlsx"); false with the reason in error.
    bool ExportXlsx(const QString &fileName, QString *error = nullptr) const;

    // What a report needs of the print engine (its user functions); the program registers it at start.
    // The value returned lives as long as the engine prints.
    using TReportFunctions = std::function<std::shared_ptr<void>(TReportEngine &engine)>;
    static void SetReportFunctions(TReportFunctions functions);

    // The grid's loading state.
    std::function<void(bool loading)> Loading;

private:
    TIniFile &Ini() const;
    TDbConnection &Conn() const;

    IMainPrompts &FPrompts;
    std::unique_ptr<TIniFile> FOwnIni;
    TIniFile *FIni;
    TLocalSettings *FSettings;
    TDbConnection *FConnection;
    std::array<bool, SaleCountOptionCount> FOptions{};
    TSaleCountModel FModel;
    std::array<TChart, 3> FCharts;
    std::shared_ptr<void> FPrintData;
};
