/*
 * Checks latencytext::milliseconds against a table. Below 10000 microseconds the text keeps two
 * truncated decimals, so 1050 gives 1.05. From 10000 on it shows whole milliseconds only, so 10999
 * gives 10. Negative input gives empty text.
 */
#include "core/latency_text.h"

#include <gtest/gtest.h>

#include <climits>

TEST(LatencyText, TwoDecimalsBelowTenMillisecondsWholeOnesAbove)
{
    struct Case {
        std::int64_t micros;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00"},       {7, "0.00"},          {214, "0.21"},     {219, "0.21"}, // truncated, as the whole ms are
        {1000, "1.00"},    {1050, "1.05"},       {9999, "9.99"},    {10000, "10"},
        {10999, "10"},     {250400, "250"},      {-1, ""},          {-1000, ""},
        {LLONG_MAX, "9223372036854775"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(latencytext::milliseconds(c.micros), c.text) << c.micros;
}
