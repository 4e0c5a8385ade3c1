#pragma once
// A real main window on the test display with its settings file and database
// in a temporary directory, the shipped language files loaded, and helpers to
// read its list by host name and column title.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/program_files.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"
#include "targets/target_store.h"
#include "storage/database_manager.h"
#include "tests/support/gui_support.h"
#include "tests/support/program_files_at.h"
#include "tests/support/temp_dir.h"
#include "ui/main_window.h"

namespace uitest {

/// The program's files looked up in a private directory for as long as the
/// object lives, holding only a test logo (a blue disc): badges need a picture
/// to sit on, and no other program file (the alarm sound) is there.
class ScopedLogo {
public:
    ScopedLogo()
    {
        std::filesystem::create_directories(dir_ / "images");
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        for (int size : {64, 128}) {
            wxImage image(size, size, true);
            image.InitAlpha();
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int dx = 2 * x - size, dy = 2 * y - size;
                    const bool in = dx * dx + dy * dy < size * size * 3 / 4;
                    image.SetRGB(x, y, 40, 90, 200);
                    image.SetAlpha(x, y, in ? 255 : 0);
                }
            image.SaveFile(wxString::FromUTF8(dir_ / ("images/logo-" + std::to_string(size) + ".png")),
                           wxBITMAP_TYPE_PNG);
        }
    }

private:
    testsupport::TempDir dir_;
    testsupport::ProgramFilesAt at_{{dir_.path()}};
};

inline Service service(const std::string& name, Protocol protocol, std::uint16_t port)
{
    return Service(name, protocol, port);
}

inline Target target(const std::string& host, std::vector<Service> services,
                     const std::string& group = std::string(), bool enabled = true)
{
    Target t;
    t.hostname = host;
    t.ipAddress = host;
    t.group = group;
    t.enabled = enabled;
    t.services = std::move(services);
    return t;
}

inline ScanResult result(const std::string& host, const std::string& svc, ProbeStatus status,
                         std::int64_t latency = -1, const std::string& details = std::string())
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = svc;
    r.status = status;
    r.latency_ms = latency;
    r.details = details;
    r.scanned_at = std::time(nullptr);
    return r;
}

/// Answers every probe at once as available in 1 ms, without any network.
class InstantSensor : public Sensor {
public:
    SensorResult probeIcmp(const std::string&, int) override { return answer(); }
    SensorResult probeTcp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeUdp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeHttp(const std::string&, std::uint16_t, std::int32_t, int) override
    {
        return answer();
    }
    SensorResult probeHttps(const std::string&, std::uint16_t, std::int32_t, int) override
    {
        return answer();
    }

private:
    static SensorResult answer() { return {ProbeStatus::Available, 1, std::string()}; }
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir / "tellurivane.conf"));
        // Quiet by default: a test that wants notifications turns them on.
        settings->setOsNotifications(false);
        database = std::make_shared<DatabaseManager>();
        ASSERT_TRUE(database->open(dir / "tellurivane.db"));
        database->initSchema();
        database->seedDefaultServices();
        targets = std::make_shared<TargetStore>(database);
        themes = std::make_shared<ThemeManager>();
    }

    void TearDown() override
    {
        close();
        database->close();
        Translations::instance().setLanguage("en");
    }

    /// Creates and shows the window. Its scheduler runs as in the program,
    /// but with the instant sensor unless one is given; the first pass (every
    /// enabled service available) has been applied when this returns, and
    /// the next comes only after the scan period, far beyond any test.
    MainWindow& open(std::shared_ptr<Sensor> sensor = std::make_shared<InstantSensor>())
    {
        window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(800, 600),
                                themes, settings, database, targets, std::move(sensor));
        window->Show(true);
        const TargetStore::Targets current = targets->targets();
        const bool probes = std::any_of(current->begin(), current->end(), [](const Target& t) {
            return t.enabled && !t.services.empty();
        });
        if (probes) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return !status(1).empty(); },
                                             std::chrono::seconds(10)));
        }
        testsupport::Pump(std::chrono::milliseconds(50));
        return *window;
    }

    /// The real sensor, for tests that probe servers they started on loopback.
    static std::shared_ptr<Sensor> realSensor() { return createSensor(); }

    /// Destroys the window (its destructor stops the scheduler).
    void close()
    {
        if (window == nullptr)
            return;
        wxWindow* gone = window;
        window = nullptr;
        gone->Destroy();
        testsupport::WaitFor([&] {
            return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), gone) ==
                   wxTopLevelWindows.end();
        });
    }

    /// Runs a command as the menu would.
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    /// Stops the scheduler so that only the results a test feeds arrive.
    void quietScheduler() { window->scheduler()->stop(); }

    wxCellViewDefaultDataSource& rows() { return window->listSource(); }

    int rowOf(const std::string& host)
    {
        // Disabled targets carry a suffix after a blank.
        for (unsigned r = 0; r < rows().GetRowCount(); ++r) {
            const std::string text = rows().GetCellText(r, 0).utf8_string();
            if (text == host || text.rfind(host + " ", 0) == 0)
                return static_cast<int>(r);
        }
        return -1;
    }

    int columnOf(const wxString& title)
    {
        for (unsigned c = 0; c < rows().GetColumnCount(); ++c)
            if (rows().GetColumnTitle(c) == title)
                return static_cast<int>(c);
        return -1;
    }

    wxString cell(const std::string& host, const wxString& title)
    {
        return rows().GetCellText(rowOf(host), columnOf(title));
    }

    wxColour background(const std::string& host, const wxString& title)
    {
        return rows().GetCellBackgroundColour(rowOf(host), columnOf(title));
    }

    std::vector<wxString> columnZero()
    {
        std::vector<wxString> out;
        for (unsigned r = 0; r < rows().GetRowCount(); ++r)
            out.push_back(rows().GetCellText(r, 0));
        return out;
    }

    wxString status(int field) { return window->GetStatusBar()->GetStatusText(field); }

    testsupport::TempDir dir;
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<DatabaseManager> database;
    /// The window's hosts; tests add theirs before open() or through it.
    std::shared_ptr<TargetStore> targets;
    std::shared_ptr<ThemeManager> themes;
    MainWindow* window = nullptr;
};

} // namespace uitest
