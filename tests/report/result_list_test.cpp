// The result list's numbering across detection, retrieval and clearing.

#include "report/result_list.h"

#include <gtest/gtest.h>

namespace {

using results::ResultList;
using results::ResultRow;

// Collects the numbers in row order, so one comparison checks both the numbering and the order.
std::vector<int> Sequences(const ResultList& list) {
    std::vector<int> out;
    for (const ResultRow& row : list.Rows()) out.push_back(row.sequence);
    return out;
}

results::RecordPage Page(int rows) {
    results::RecordPage page;
    page.name = QStringLiteral("京A12345");
    // Rows go in with number 0, so the numbers seen later can come only from the list.
    for (int i = 0; i < rows; ++i) page.rows.push_back({0, page.name, "白色", 12.5f, "合格", {}});
    return page;
}

TEST(ResultList, DetectionCountsOnRetrievalRenumbersAndTheNextRowFollowsWithoutAGap) {
    ResultList list;
    list.AddMeasurement({});
    list.AddMeasurement({});
    EXPECT_EQ(Sequences(list), (std::vector<int>{1, 2}));

    // Starting a retrieval drops the two detection rows, and the retrieved ones count from 1 again
    // instead of going on at 3.
    list.BeginRetrieval();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.AddRecordPage(Page(5)), 5);
    // The result counts the rows of this page alone: 2, not the running total of 7.
    EXPECT_EQ(list.AddRecordPage(Page(2)), 2);
    // Seven retrieved rows: the next detection row is 8, not 9.
    EXPECT_EQ(list.AddMeasurement({}).sequence, 8);
    EXPECT_EQ(Sequences(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Index 6 is the last retrieved row, from the second page.
    EXPECT_EQ(list.Rows()[6].plate, QStringLiteral("京A12345"));

    list.Clear();
    EXPECT_EQ(list.AddMeasurement({}).sequence, 1);
}

TEST(ResultRow, ShownTextsOfTypedValues) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.0f, "0.0"}, {0.9f, "0.0"},     {-5.0f, "0.0"},
                 {1.0f, "1.0"}, {123.4f, "123.4"}, {6553.5f, "6553.5"}};
    for (const auto& c : cases) {
        ResultRow row;
        // Values below 1.0 end up as "0.0", so 0.9 is not rounded up, while 1.0 itself is kept.
        row.value = results::ShownValue(c.value);
        EXPECT_EQ(row.valueText(), QString::fromUtf8(c.text)) << c.value;
    }
    ResultRow row;
    row.sequence = 12;
    EXPECT_EQ(row.sequenceText(), QStringLiteral("12"));
}

}  // namespace
