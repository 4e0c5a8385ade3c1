// Certificates that end soon in the main window: the cell names the days
// left in the warning colour under every theme, one notice per run of such
// results, and the address column shows the address probed.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include "controls/theme_manager.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/list_colours.h"

using namespace uitest;

namespace {

// One host carries an HTTPS service on port 443, whose certificate days are set per result, and a
// Ping service that stays available as the colour to compare against.
class MainWindowCertificateGui : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        targets->addTarget(
            target("web.example", {service("Web", Protocol::HTTPS, 443), service("Ping", Protocol::ICMP, 0)}));
    }

    // Every field except the days left and the status is fixed, so cell text such as "12 ms
    // [HTTP:200] - certificate: 3 days" can be compared exactly.
    static ScanResult https(std::int32_t daysLeft, ProbeStatus status = ProbeStatus::Available)
    {
        ScanResult r = result("web.example", "Web", status, 12, "HTTP:200");
        r.protocol = Protocol::HTTPS;
        r.port = 443;
        r.tls_days_left = daysLeft;
        r.tls_not_after = "2030-01-01 00:00:00 UTC";
        // The address column shows this address, not the hostname.
        r.probed_address = "2001:db8::10";
        return r;
    }

    // The scheduler is stopped for these tests: the list shows its colours
    // toned as while paused.
    wxColour shown(const wxColour& colour) const { return window->pausedColour(colour); }
};

}  // namespace

TEST_F(MainWindowCertificateGui, ExpiringCellShowsTheDaysInTheWarningColourOfEveryTheme)
{
    open();
    // Stops the scheduler so that only the results applied here decide the cells.
    quietScheduler();
    window->applyResults({https(3)});
    EXPECT_EQ(cell("web.example", "Web"), "12 ms [HTTP:200] - certificate: 3 days");
    EXPECT_EQ(cell("web.example", tr("main.col_ip_address")), "2001:db8::10");
    for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
        SCOPED_TRACE(theme);
        themes->setCurrent(theme);
        // Rebuilds the list under the new theme before its colours are read.
        window->resetList(false);
        EXPECT_EQ(background("web.example", "Web"), shown(listcolours::expiring()));
        // The text must not be drawn in the same colour as its warning background.
        EXPECT_NE(rows().GetCellTextColour(rowOf("web.example"), columnOf("Web")), shown(listcolours::expiring()));
        EXPECT_NE(shown(listcolours::expiring()), shown(listcolours::timeout()));
        EXPECT_EQ(cell("web.example", "Web"), "12 ms [HTTP:200] - certificate: 3 days");
        EXPECT_EQ(background("web.example", "Ping"), shown(listcolours::available()));
    }
}

TEST_F(MainWindowCertificateGui, ThresholdFromTheSettingOrTheTarget)
{
    struct Case {
        const char* name;
        int setting;
        std::int32_t own;  // -1: the setting applies
        std::int32_t daysLeft;
        bool marked;
    };
    // The threshold is inclusive: with 14 days set, 14 left is marked and 15 is not. A target's
    // own value of 2 beats the setting of 30, so 20 left stays unmarked. An own value of 0 marks
    // only the last day, and kNoTlsDays is never marked.
    const Case cases[] = {
        {"default 14, 14 left", 14, -1, 14, true},
        {"default 14, 15 left", 14, -1, 15, false},
        {"setting 30", 30, -1, 20, true},
        {"target's own 2 wins", 30, 2, 20, false},
        {"own 0: last day only", 14, 0, 0, true},
        {"far future", 14, -1, 2900000, false},
        {"none read", 14, -1, ScanResult::kNoTlsDays, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setTlsWarnDays(c.setting);
        Target t = (*targets->targets())[0];
        t.tlsWarnDays = c.own;
        targets->updateTarget(t);
        // Each case opens its own window after writing the setting and the target, and closes it
        // at the end.
        open();
        quietScheduler();
        window->applyResults({https(c.daysLeft)});
        EXPECT_EQ(background("web.example", "Web"), c.marked ? shown(listcolours::expiring()) : shown(listcolours::available()));
        EXPECT_EQ(cell("web.example", "Web").Contains("certificate"), c.marked);
        close();
    }
}

TEST_F(MainWindowCertificateGui, OneNoticePerRunAndAnExpiredCertificateStaysAnError)
{
    open();
    quietScheduler();
    const int before = window->certificateNotices();
    // Three expiring results in a row form one run and give one notice.
    window->applyResults({https(5)});
    window->applyResults({https(4)});
    window->applyResults({https(3)});
    EXPECT_EQ(window->certificateNotices() - before, 1) << "once, as the once alarm mode";
    EXPECT_EQ(window->alarmsRaised(), 0) << "an expiring certificate is no outage";
    // 400 days is above the threshold, so it ends the run and the next expiring result starts a
    // new one.
    window->applyResults({https(400)});  // renewed
    window->applyResults({https(2)});
    EXPECT_EQ(window->certificateNotices() - before, 2) << "a new run announces again";
    // An ended certificate fails verification: error, and nothing about
    // days; as every failure does by default, it alarms.
    window->applyResults({https(ScanResult::kNoTlsDays, ProbeStatus::Error)});
    EXPECT_EQ(background("web.example", "Web"), shown(listcolours::alarming()));
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_FALSE(cell("web.example", "Web").Contains("certificate"));
}
