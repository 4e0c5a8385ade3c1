#include "controls/cell_compare.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/row_id.h"

using namespace cellview;

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(CompareNumericTest, LeadingIntegerTable)
{
    const std::vector<CompareCase> cases = {
        {"9", "10", -1},         // numbers, not text: 9 before 10
        {"10", "9", 1},
        {"42", "42", 0},
        {"12 ms", "3 ms", 1},    // leading number of a longer text
        {"7abc", "7xyz", 0},     // text after the digits is ignored
        {"abc", "0", 0},         // no digits reads as 0
        {"", "0", 0},
        {"-5", "3", -1},         // a sign is accepted
        {"+5", "5", 0},
        {"   8", "7", 1},        // leading blanks are skipped
        {"1e3", "2", -1},        // no exponent: reads 1
        {"0x1F", "1", -1},       // base 10 only: reads 0
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(CompareNumeric(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(CompareNoCaseTest, CaseInsensitiveTable)
{
    const std::vector<CompareCase> cases = {
        {"abc", "ABD", -1}, // case is ignored: c before D
        {"ABD", "abc", 1},
        {"Host", "host", 0},
        {"", "a", -1},
        {"alpha", "alphabet", -1}, // a prefix comes first
        {"10", "9", -1},           // text order, not numbers
        {"zebra", "Apple", 1},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // The sort keys must order the same way as the comparison.
        const std::wstring ka = NoCaseKey(c.a), kb = NoCaseKey(c.b);
        EXPECT_EQ((ka > kb) - (ka < kb), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(RowIdTest, FormatIsLowerCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(FormatRowId(0x65a1b2c3, 1), "row_65a1b2c3_1");
    EXPECT_EQ(FormatRowId(1700000000, 255), "row_6553f100_ff");
    EXPECT_EQ(FormatRowId(0, 0x10), "row_0_10");
}

TEST(RowIdTest, NewIdsAreUniqueAndCounted)
{
    const wxString a = NewRowId();
    const wxString b = NewRowId();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.StartsWith("row_"));
    unsigned long ca = 0, cb = 0;
    ASSERT_TRUE(a.AfterLast('_').ToULong(&ca, 16));
    ASSERT_TRUE(b.AfterLast('_').ToULong(&cb, 16));
    EXPECT_EQ(cb, ca + 1);
}

} // namespace
