// grid_test_rows.h — a small table of orders on the test database and a grid model over it, for the
// layout, export and print tests: the values a seller would see, formula-like texts among them.
#pragma once

#include "../data/db_test.h"

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"

#include <memory>

// An entry of a zip file (an xlsx workbook's XML), empty when absent.
QByteArray ZipEntry(const QString &zipPath, const QString &entry);
// The first sheet of an xlsx file as rows of cell texts (shared, inline and number cells, each in the
// column its reference names).
QList<QStringList> ReadSheet(const QString &path);
// The pages of a PDF file.
int PdfPages(const QString &path);

class GridRowsTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // rows orders (1-based numbers) in ui_orders.
    void InsertRows(int rows);
    // A model over "SELECT id, top_tid, top_title, top_payment, top_num, top_created, top_shop_kind,
    // top_plain_recv_mobile FROM ui_orders ORDER BY id", read 50 rows at a time.
    TGridModel &Model();
    // Row 2 and 3 carry texts a spreadsheet would take as formulas.
    static QString TitleOf(int row);

    static constexpr int ColumnCount = 8;

private:
    std::unique_ptr<TGridQuery> FQuery;
    std::unique_ptr<TGridModel> FModel;
};
