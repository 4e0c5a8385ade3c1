#include "controls/count_format.h"

#include <gtest/gtest.h>

namespace {

TEST(CountFormat, FillsIntegersWithoutPrintf)
{
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"Showing %d of %d results", "Showing 12 of 288 results"},
        {"%i/%u", "12/288"},
        {"%ld of %lld", "12 of 288"},
        {"%s of %s", "12 of 288"},
        {"100%% zoom: %d", "100% zoom: 12"},
        {"only %d", "only 12"},
        {"%d %d %d", "12 288 %d"},          // a third conversion has no value and stays as written
        {"%n%x%p %f", "%n%x%p %f"},         // nothing but the integer conversions is ever interpreted
        {"%lls %5d", "%lls %5d"},
        {"no numbers", "no numbers"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCounts(wxString::FromUTF8(c.pattern), {12, 288}), wxString::FromUTF8(c.expected))
            << c.pattern;
}

TEST(CountFormat, KeepsNonAsciiText)
{
    EXPECT_EQ(FormatCounts(wxString::FromUTF8("%d von %d Ergebnissen – vergrößert"), {3, 7}),
              wxString::FromUTF8("3 von 7 Ergebnissen – vergrößert"));
}

TEST(CountFormat, FillsTextsAsTheyAre)
{
    // A value is never read as a conversion itself, and a damaged translation
    // that asks for a number where a name goes still gets the name.
    EXPECT_EQ(FormatValues("Cannot add \"%s\": port %d/%s", {"100%d %s", "22", "TCP"}),
              "Cannot add \"100%d %s\": port 22/TCP");
    EXPECT_EQ(FormatValues("%d and %s", {"web", "8080"}), "web and 8080");
    EXPECT_EQ(FormatValues("%s %s %s", {"only one"}), "only one %s %s");
    EXPECT_EQ(FormatValues(wxString::FromUTF8("„%s“ – %u%%"), {wxString::FromUTF8("Größe"), "5"}),
              wxString::FromUTF8("„Größe“ – 5%"));
}

} // namespace
