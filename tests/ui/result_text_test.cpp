/*
 * Checks resultText, the one-line text for a scan result. Without a latency it shows the
 * translated status name alone, an available result shows its latency in milliseconds with an
 * optional "Slow, " prefix, and any details follow in brackets.
 */
#include "ui/result_text.h"

#include <gtest/gtest.h>

#include "core/translations.h"

namespace {

class ResultText : public ::testing::Test {
protected:
    // Loads the English texts from the built lang folder, so tr() returns the same strings
    // resultText uses.
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
        Translations::instance().setLanguage("en");
    }
};

ScanResult make(ProbeStatus status, std::int64_t latency, const std::string& details)
{
    ScanResult r;
    r.status = status;
    r.latency_ms = latency;
    r.details = details;
    return r;
}

TEST_F(ResultText, EachOutcomeWithItsDetails)
{
    struct Case {
        ScanResult result;
        wxString expected;
    };
    ScanResult loopback = make(ProbeStatus::Available, 0, "");
    loopback.latency_us = 214;
    ScanResult lan = make(ProbeStatus::Available, 9, "");
    lan.latency_us = 9999;
    ScanResult slowLan = lan;
    slowLan.slow = true;
    // 9999 microseconds show as 9.99, not 10.00, so the two decimals are cut rather than rounded.
    // A latency beyond 32 bits prints whole, an unknown status falls back to the error text, and
    // an invalid byte in details becomes U+FFFD while the valid text before it stays.
    const Case cases[] = {
        {make(ProbeStatus::Available, -1, ""), tr("probe.available")},
        {make(ProbeStatus::Available, 12, ""), "12 ms"},
        // Below 10 ms with two decimals; a result without microseconds
        // (stored before they were kept) from its whole milliseconds.
        {make(ProbeStatus::Available, 0, ""), "0.00 ms"},
        {loopback, "0.21 ms"},
        {lan, "9.99 ms"},
        {slowLan, "Slow, 9.99 ms"},
        {make(ProbeStatus::Available, 5000000000LL, ""), "5000000000 ms"},
        {make(ProbeStatus::Available, 12, "HTTP:200"), "12 ms [HTTP:200]"},
        {make(ProbeStatus::Timeout, -1, ""), tr("probe.timeout")},
        {make(ProbeStatus::Refused, -1, "HTTP:404"), tr("probe.refused") + " [HTTP:404]"},
        {make(ProbeStatus::Error, -1, ""), tr("probe.error")},
        {make(static_cast<ProbeStatus>(9), -1, ""), tr("probe.error")},
        {make(ProbeStatus::Error, -1, "\xC3\xA9t\xFF"), tr("probe.error") + " [" + wxString::FromUTF8("\xC3\xA9t") + wxUniChar(0xFFFD) + "]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resultText(c.result), c.expected);
}

} // namespace
