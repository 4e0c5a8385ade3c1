// Slow answers in the target list: their own text and colour in every theme,
// counted as answers by the badge, and alarming only with "also when slow".
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include "controls/colour_contrast.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/list_colours.h"
#include "ui/status_badge.h"

using namespace uitest;

namespace {

// Every test starts from the single host h.example with one ICMP service named Ping, so each
// lookup below addresses that one cell.
class MainWindowSlowGui : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        targets->addTarget(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    }

    // An Available answer with its slow flag set; the latency is what the cell shows, so slow(912)
    // must read "Slow, 912 ms".
    static ScanResult slow(std::int64_t latency = 900)
    {
        ScanResult r = result("h.example", "Ping", ProbeStatus::Available, latency);
        r.slow = true;
        return r;
    }
    // The two answers a slow one is checked against: a normal 3 ms answer and a timeout, both for
    // the same cell.
    static ScanResult fast() { return result("h.example", "Ping", ProbeStatus::Available, 3); }
    static ScanResult timeout() { return result("h.example", "Ping", ProbeStatus::Timeout); }
};

} // namespace

TEST_F(MainWindowSlowGui, SlowCellHasItsTextAndTheThemesColourInEveryTheme)
{
    // The window is opened and closed inside the loop so that each theme set here is the one it
    // draws with.
    for (int index = 0; index < ThemeManager::kThemeCount; ++index) {
        SCOPED_TRACE(index);
        themes->setCurrent(index);
        const Theme& theme = themes->current();
        // Its own colour: apart from the status colours and the theme's rows,
        // and the text drawn on it reads.
        const wxColour slowColour = theme.slowColour();
        // The slow colour is compared with the three status colours, the alarm colour and both row
        // colours of the current theme.
        for (const wxColour& other : {listcolours::available(), listcolours::timeout(), listcolours::failed(),
                                      listcolours::alarming(), theme.rowColour(), theme.altRowColour()}) {
            // Distance is the sum of the channel differences: (200,100,0) against (160,120,30)
            // gives 40 + 20 + 30 = 90, which passes the bound of 60.
            const int distance = std::abs(slowColour.Red() - other.Red()) +
                                 std::abs(slowColour.Green() - other.Green()) +
                                 std::abs(slowColour.Blue() - other.Blue());
            EXPECT_GE(distance, 60) << other.GetAsString().utf8_string();
        }
        open();
        window->applyResults({slow(912)});
        EXPECT_EQ(cell("h.example", "Ping"), "Slow, 912 ms");
        EXPECT_EQ(background("h.example", "Ping"), slowColour);
        const wxColour text = rows().GetCellTextColour(rowOf("h.example"), columnOf("Ping"));
        // The text colour the list chose for the cell must reach the readable contrast ratio
        // against the slow background.
        EXPECT_GE(contrast::Ratio(text, slowColour), contrast::kReadable);
        // A slow answer is an answer: the badge stays green, no alarm.
        EXPECT_EQ(window->iconState(), IconState::AllAvailable);
        EXPECT_EQ(window->alarmsRaised(), 0);
        // A normal answer after a slow one gives the cell the ordinary available colour again.
        window->applyResults({fast()});
        EXPECT_EQ(background("h.example", "Ping"), listcolours::available());
        close();
    }
}

TEST_F(MainWindowSlowGui, SlowAnswersAlarmOnlyWhenChosen)
{
    // One row per alarm setting; alarms holds the running total since the window opened, not the
    // count for each batch.
    struct Case {
        const char* name;
        bool alarmWhenSlow;
        int mode;
        std::vector<ScanResult> batches;
        std::vector<int> alarms;  // alarms raised so far, after each batch
    };
    // In the once-per-run case, the first slow answer raises alarm 1 and the second adds none. The
    // timeout adds none either, since it continues the same run. The fast answer ends the run, so
    // the last slow answer raises alarm 2.
    const Case cases[] = {
        {"off by default", false, kAlarmEvery, {slow(), slow(), timeout()}, {0, 0, 1}},
        {"every", true, kAlarmEvery, {slow(), slow(), fast(), slow()}, {1, 2, 2, 3}},
        {"once per run, a timeout continues it", true, kAlarmOnce, {slow(), slow(), timeout(), fast(), slow()},
         {1, 1, 1, 1, 2}},
    };
    // Slow answers must raise no alarm unless this setting is turned on.
    EXPECT_FALSE(settings->alarmWhenSlow());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAlarmWhenSlow(c.alarmWhenSlow);
        settings->setAlarmMode(c.mode);
        open();
        // The count at opening is subtracted, so an alarm raised before the first batch does not
        // shift the expected totals.
        const int start = window->alarmsRaised();
        for (std::size_t i = 0; i < c.batches.size(); ++i) {
            const int before = window->alarmsRaised();
            window->applyResults({c.batches[i]});
            EXPECT_EQ(window->alarmsRaised() - start, c.alarms[i]) << "batch " << i;
            // A slow batch that raised an alarm paints the cell in the alarm colour; otherwise it
            // shows the theme's slow colour.
            if (c.batches[i].slow) {
                EXPECT_EQ(background("h.example", "Ping"), window->alarmsRaised() > before
                                                               ? listcolours::alarming()
                                                               : themes->current().slowColour());
            }
        }
        close();
    }
}
