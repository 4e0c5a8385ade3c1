// What the main window shows at a glance: the selected host keeps its status
// colours, uptime figures come with the first results, and the window fits
// the screen it opens on.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/display.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/cell_view.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"

using namespace uitest;
using testsupport::WaitFor;

namespace {

class MainWindowGlance : public MainWindowFixture {};

/// Answers every probe at once as refused: a host that is down.
class RefusingSensor : public Sensor {
public:
    SensorResult probeIcmp(const std::string&, int) override { return answer(); }
    SensorResult probeTcp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeUdp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeHttp(const std::string&, std::uint16_t, std::int32_t, int) override { return answer(); }
    SensorResult probeHttps(const std::string&, std::uint16_t, std::int32_t, int) override { return answer(); }

private:
    static SensorResult answer() { return {ProbeStatus::Refused, -1, std::string()}; }
};

/// How many pixels of the image's rectangle r have this colour.
int pixelsOf(const wxImage& image, const wxRect& r, const wxColour& colour)
{
    int count = 0;
    for (int y = std::max(0, r.y); y < std::min(image.GetHeight(), r.GetBottom() + 1); ++y)
        for (int x = std::max(0, r.x); x < std::min(image.GetWidth(), r.GetRight() + 1); ++x)
            if (testsupport::ColourNear(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)),
                                        colour))
                ++count;
    return count;
}

} // namespace

TEST_F(MainWindowGlance, SelectedHostKeepsItsStatusColour)
{
    struct Case {
        const char* name;
        std::shared_ptr<Sensor> sensor;
        wxColour colour;
    };
    const Case cases[] = {
        {"up", std::make_shared<InstantSensor>(), listcolours::available()},
        // A refused service alarms by default, so it wears the alarm colour.
        {"down", std::make_shared<RefusingSensor>(), listcolours::alarming()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets->addTarget(target(std::string(c.name) + ".example", {service("Ping", Protocol::ICMP, 0)}));
        open(c.sensor);
        window->list()->SetFocus();
        const int row = rowOf(std::string(c.name) + ".example");
        ASSERT_GE(row, 0);
        // The first host is selected at start.
        ASSERT_TRUE(WaitFor([&] { return window->list()->GetSelectedRow() == row; }));
        const int col = columnOf("Ping");
        ASSERT_EQ(background(std::string(c.name) + ".example", "Ping"), c.colour);
        window->list()->Refresh();
        window->list()->Update();
        const wxImage shot = testsupport::GrabClientArea(window->list());
        testsupport::SaveScreenshot(shot, std::string("main_window_selected_") + c.name);
        const cellview::RowLayout& layout = window->list()->GetRowLayout();
        int left = 0;
        for (int i = 0; i < col; ++i)
            left += window->list()->GetColumnWidth(i);
        const wxPoint topLeft = window->list()->CalcScrolledPosition(wxPoint(left, layout.Top(row)));
        const wxRect cell(topLeft.x, topLeft.y, window->list()->GetColumnWidth(col), layout.Height(row));
        // Most of the cell, not just a sliver, shows the host's colour.
        EXPECT_GT(pixelsOf(shot, cell, c.colour), cell.width * cell.height / 3);
        close();
        targets->removeTarget(std::string(c.name) + ".example");
    }
}

TEST_F(MainWindowGlance, UptimeShowsWithTheFirstResults)
{
    targets->addTarget(target("first.example", {service("Ping", Protocol::ICMP, 0)}));
    settings->setUptimeMode(1);
    open();
    // The first pass is in: its result counts at once.
    EXPECT_TRUE(WaitFor([&] { return cell("first.example", tr("main.col_uptime")) == "100.0%"; },
                        std::chrono::seconds(5)))
        << cell("first.example", tr("main.col_uptime"));

    // A host added later gets its figure with its first result too, not a minute later.
    targets->addTarget(target("later.example", {service("Ping", Protocol::ICMP, 0)}));
    window->resetList(true);
    window->scheduler()->requestScanNow();
    EXPECT_TRUE(WaitFor([&] { return cell("later.example", tr("main.col_uptime")) == "100.0%"; },
                        std::chrono::seconds(5)))
        << cell("later.example", tr("main.col_uptime"));
}

TEST(MainWindowSize, SizeForScreenKeepsTheWindowOnTheScreen)
{
    struct Case {
        wxSize wanted, area, expected;
    };
    const Case cases[] = {
        {{800, 600}, {1920, 1050}, {800, 600}},  // fits: kept
        {{800, 600}, {1280, 690}, {800, 600}},   // a 1280x720 screen with a panel
        {{800, 600}, {640, 330}, {624, 314}},    // the same screen at a scale of 2
        {{800, 600}, {683, 354}, {666, 337}},    // 1366x768 at a scale of 2
        {{4000, 3000}, {1366, 738}, {1330, 702}},
        {{800, 600}, {0, 0}, {800, 600}},  // no screen known: as asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::sizeForScreen(c.wanted, c.area), c.expected) << c.area.x << "x" << c.area.y;
}

TEST_F(MainWindowGlance, WindowAskedLargerThanTheScreenFitsIt)
{
    window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(4000, 3000), themes, settings,
                            database, targets, std::make_shared<InstantSensor>());
    window->Show(true);
    testsupport::Pump(std::chrono::milliseconds(200));
    const int index = wxDisplay::GetFromWindow(window);
    const wxRect area = wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
    EXPECT_LE(window->GetSize().x, area.width);
    EXPECT_LE(window->GetSize().y, area.height);
    EXPECT_LE(window->GetMinSize().x, area.width);
    EXPECT_LE(window->GetMinSize().y, area.height);
}

namespace {

// The whole screen as the X server shows it (an empty image without ImageMagick's "import").
wxImage grabScreen()
{
    testsupport::Pump(std::chrono::milliseconds(400));
    const std::string file = std::string(TV_BIN_DIR) + "/../tests/glance-grab.png";
    if (std::system(("import -window root " + file).c_str()) != 0)
        return {};
    wxImage image(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    return image;
}

} // namespace

// Not a check: pictures of the window at its default size with a host down
// and LAN latencies, and of a statistics window over two days, for a person
// to look at. Run with --gtest_also_run_disabled_tests under the screen,
// scale and theme to look at; the name says which (GLANCE_NAME).
TEST_F(MainWindowGlance, DISABLED_Pictures)
{
    const char* name = std::getenv("GLANCE_NAME");
    const std::string tag = name != nullptr ? name : "default";
    const std::vector<Service> services = {service("Ping", Protocol::ICMP, 0), service("SSH", Protocol::TCP, 22),
                                           service("HTTPS", Protocol::HTTPS, 443)};
    const char* hosts[] = {"gw.lan", "nas.lan", "printer.lan", "web-01.example.net", "db-01.example.net"};
    for (const char* host : hosts)
        targets->addTarget(target(host, services, std::string(host).ends_with(".lan") ? "Office" : "Data centre"));
    // Two days of checks every 20 minutes, sub-millisecond and a few slow ones.
    const std::int64_t now = std::time(nullptr);
    for (int i = 0; i < 150; ++i) {
        ScanResult r = result("gw.lan", "Ping", i % 37 == 5 ? ProbeStatus::Timeout : ProbeStatus::Available);
        r.scanned_at = now - (150 - i) * 1200;
        if (r.status == ProbeStatus::Available) {
            r.latency_us = 180 + (i * 53) % 400;
            r.latency_ms = r.latency_us / 1000;
        }
        database->saveScanResult(r);
    }
    settings->setUptimeMode(1);
    window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(800, 600), themes, settings, database,
                            targets, std::make_shared<InstantSensor>());
    window->Show(true);
    testsupport::WaitFor([&] { return !status(1).empty(); }, std::chrono::seconds(10));
    std::vector<ScanResult> batch;
    for (const char* host : hosts) {
        ScanResult ping = result(host, "Ping", ProbeStatus::Available);
        ping.latency_us = 214 + static_cast<std::int64_t>(std::strlen(host)) * 37;
        ping.latency_ms = 0;
        batch.push_back(ping);
        batch.push_back(result(host, "SSH", ProbeStatus::Available, 3));
        batch.push_back(result(host, "HTTPS", std::string(host) == "gw.lan" ? ProbeStatus::Refused
                                                                            : ProbeStatus::Available,
                               42, "HTTP:200"));
    }
    batch.push_back(result("gw.lan", "SSH", ProbeStatus::Timeout));
    window->applyResults(batch);
    window->list()->SetFocus();
    window->list()->SelectRowById(wxString());
    testsupport::Pump(std::chrono::milliseconds(300));
    // The first host row.
    for (unsigned r = 0; r < rows().GetRowCount(); ++r)
        if (rows().GetCellText(r, 0) == "gw.lan")
            window->list()->SelectRowById(rows().GetRow(r).GetId());
    testsupport::SaveScreenshot(grabScreen(), "glance-main-" + tag);
    command(cmd::ViewStatistics);
    testsupport::Pump(std::chrono::milliseconds(1500));
    testsupport::SaveScreenshot(grabScreen(), "glance-stats-" + tag);
}
