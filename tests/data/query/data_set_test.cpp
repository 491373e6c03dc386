// The data-set probes the shared helpers offer: is there a row, and a field's text with a default.
#include "data/query/data_set.h"

#include <gtest/gtest.h>

namespace {

// Goes through the states a data set can be in: no object, never opened, open without rows,
// filled, and cleared. The default text stands in for a missing set, row or column, but not for a
// null value.
TEST(DataSetProbes, RowsAndFieldTextsWithDefaults)
{
    // The cast selects the raw-pointer form; the other calls pass shared pointers.
    EXPECT_FALSE(DataSetHasRecords(static_cast<const TDataSet *>(nullptr)));
    EXPECT_EQ(DataSetFieldText(TDataSetPtr(), "tid", "none"), "none");

    auto closed = std::make_shared<TDataSet>();
    EXPECT_FALSE(DataSetHasRecords(closed));

    auto empty = std::make_shared<TDataSet>();
    empty->Begin({"tid", "status"});
    EXPECT_FALSE(DataSetHasRecords(empty)) << "open but without rows";
    EXPECT_EQ(DataSetFieldText(empty, "tid", "none"), "none");

    auto rows = std::make_shared<TDataSet>();
    rows->Begin({"tid", "status"});
    rows->AppendRow({QVariant(QStringLiteral("T1")), QVariant()});
    rows->AppendRow({QVariant(QStringLiteral("T2")), QVariant(QStringLiteral("WAIT_SELLER_SEND_GOODS"))});
    EXPECT_TRUE(DataSetHasRecords(rows));
    // Appending leaves the cursor on the first row, so this reads T1 and not the row added last.
    EXPECT_EQ(DataSetFieldText(rows, "tid"), "T1");
    EXPECT_EQ(DataSetFieldText(rows, "TID"), "T1") << "field names compare without case";
    EXPECT_EQ(DataSetFieldText(rows, "status", "d"), "") << "a null field is an empty text, not the default";
    EXPECT_EQ(DataSetFieldText(rows, "missing", "d"), "d");
    // The probe reads the current row, so moving on changes the status from empty to the second
    // row's text.
    rows->Next();
    EXPECT_EQ(DataSetFieldText(rows, "status"), "WAIT_SELLER_SEND_GOODS");
    rows->Clear();
    EXPECT_FALSE(DataSetHasRecords(rows));
}

} // namespace
