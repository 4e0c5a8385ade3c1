#include "core/text_format.h"

#include <gtest/gtest.h>

namespace {

using textformat::Arg;

TEST(TextFormat, AcceptsOnlyConversionsThatReadTheGivenArguments)
{
    struct Case {
        const char* format;
        std::initializer_list<Arg> args;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"100%% sure", {}, true},
        {"%s: %s", {Arg::Text, Arg::Text}, true},
        {"%d items", {Arg::Int}, true},
        {"%5d|%-3i", {Arg::Int, Arg::Int}, true},
        {"%lld ms", {Arg::LongLong}, true},
        {"%zu of %zu", {Arg::Size, Arg::Size}, true},
        {"%.1f%%", {Arg::Double}, true},
        {"%s (%d)", {Arg::Text, Arg::Int}, true},
        {"%d", {Arg::Text}, false},          // would read a string as a number
        {"%s", {Arg::Int}, false},           // would read a number as a pointer
        {"%s %s", {Arg::Text}, false},       // one argument too few
        {"%s", {Arg::Text, Arg::Text}, false},
        {"%n", {Arg::Int}, false},           // writes through a pointer
        {"%*d", {Arg::Int}, false},          // the width would take an argument
        {"%ld", {Arg::Int}, false},
        {"%d", {Arg::LongLong}, false},
        {"%x", {Arg::Int}, false},
        {"trailing %", {}, false},
        {"%lld", {Arg::Int}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textformat::accepts(c.format, c.args), c.accepted) << c.format;
}

TEST(TextFormat, ApplyFormatsOrKeepsTheText)
{
    EXPECT_EQ(textformat::apply("%s: %s", std::string("h\xC3\xA9"), "svc"),
              wxString::FromUTF8("h\xC3\xA9: svc"));
    EXPECT_EQ(textformat::apply("%d services", 3), "3 services");
    EXPECT_EQ(textformat::apply("%lld ms", std::int64_t{5000000000}), "5000000000 ms");
    EXPECT_EQ(textformat::apply("%zu host(s)", std::size_t{2}), "2 host(s)");
    EXPECT_EQ(textformat::apply("%.1f%%", 94.96), "95.0%");
    // A text that does not fit is shown as it is rather than misread.
    EXPECT_EQ(textformat::apply("%s stopped", 7), "%s stopped");
}

} // namespace
