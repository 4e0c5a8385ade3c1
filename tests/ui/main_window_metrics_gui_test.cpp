// The window's metrics endpoint: off unless asked for; when on it serves the
// window's own latest results, with counters that go on from the stored
// totals; the dialog warns about an address other machines reach and will
// not take a malformed one; the preferences start, move and stop it.
#include "ui/metrics_dialog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/unique_fd.h"
#include "tests/support/gui_modal.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"
#include "ui/preferences_window.h"

namespace {

using namespace std::chrono_literals;

// A port free on loopback a moment ago.
int freePort()
{
    // Binding with port 0 lets the kernel choose; getsockname reads it back. The socket closes on
    // return, so another process may take the port before the test uses it.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// GET /metrics from 127.0.0.1:port; empty when nothing answers.
std::string scrape(int port)
{
    // Sends one request and returns whatever arrived, possibly partial. It is empty when connect
    // or send fails.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a peer that already closed into a failed send instead of SIGPIPE.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    std::string answer;
    char buffer[16384];
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        // Stops after 5 seconds without data, or when recv reports close or error.
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

class MainWindowMetricsTest : public uitest::MainWindowFixture {};

TEST_F(MainWindowMetricsTest, ServesTheWindowsResultsOnlyWhileOn)
{
    using namespace uitest;
    const int port = freePort();
    // The address is stored while metrics are still off, so the first open must not serve on it.
    settings->setMetricsListen("127.0.0.1:" + std::to_string(port));
    targets->addTarget(target("web.example", {service("SSH", Protocol::TCP, 22)}));
    // Stored earlier: the counter goes on from these.
    for (int i = 0; i < 3; ++i) {
        ScanResult stored = result("web.example", "SSH", ProbeStatus::Timeout);
        stored.protocol = Protocol::TCP;
        stored.port = 22;
        // Each stored timeout lies an hour (plus i seconds) in the past, so the three rows have
        // distinct times.
        stored.scanned_at -= 3600 + i;
        ASSERT_TRUE(database->saveScanResult(stored));
    }
    open();
    EXPECT_EQ(scrape(port), "") << "off by default";

    settings->setMetricsEnabled(true);
    close();
    open();  // the setting is read at start
    std::string text;
    // Scrapes again for up to 10 seconds until the web.example series appears; text keeps the last
    // answer for the failure message.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        text = scrape(port);
        return text.find("probe_success{host=\"web.example\"") != std::string::npos;
    }, 10s)) << text;
    EXPECT_NE(text.find("probe_success{host=\"web.example\",service=\"SSH\",protocol=\"tcp\",port=\"22\",location=\""),
              std::string::npos) << text;
    EXPECT_NE(text.find("\"} 1\n"), std::string::npos);
    // The location label is the machine's hostname. Reading at most 255 bytes into a zeroed buffer
    // keeps it terminated even when truncated.
    EXPECT_NE(text.find("service=\"SSH\",protocol=\"tcp\",port=\"22\",location=\"" +
                        [] {
                            char name[256] = {};
                            ::gethostname(name, sizeof name - 1);
                            return std::string(name);
                        }() +
                        "\",outcome=\"timeout\"} 3\n"),
              std::string::npos)
        << "the stored timeouts count on:\n" << text;
    EXPECT_NE(text.find("tellurivane_build_info{program=\"tellurivane\""), std::string::npos);
}

TEST_F(MainWindowMetricsTest, PreferencesStartAndStopTheEndpoint)
{
    const int port = freePort();
    open();
    // Nothing answers before the preferences turn the endpoint on.
    EXPECT_EQ(scrape(port), "");
    // Preferences > "Metrics endpoint…", set there, OK in both dialogs.
    const auto throughPreferences = [&](bool on, const std::string& listen) {
        testsupport::ModalAnswerer answerer;
        bool clicked = false;
        answerer.act([&](wxDialog& dialog) {
            // When the nested metrics dialog comes up, its fields are set and it closes with OK.
            if (auto* metrics = dynamic_cast<MetricsDialog*>(&dialog)) {
                metrics->GetEnabled()->SetValue(on);
                metrics->GetListen()->ChangeValue(wxString::FromUTF8(listen));
                return static_cast<int>(wxID_OK);
            }
            // clicked makes sure the metrics button is pressed only once, even if this answer sees
            // the preferences dialog again.
            if (!clicked) {
                clicked = true;
                // Opened from the event loop, not from inside this answer.
                dialog.CallAfter([&dialog] {
                    wxCommandEvent click(wxEVT_BUTTON, PreferencesWindow::kMetricsId);
                    dialog.FindWindow(PreferencesWindow::kMetricsId)->GetEventHandler()->ProcessEvent(click);
                });
            }
            return testsupport::ModalAnswerer::kKeepOpen;
        });
        // The second answer presses OK in the preferences dialog, which applies the change.
        answerer.act([&](wxDialog& dialog) {
            wxCommandEvent ok(wxEVT_BUTTON, PreferencesWindow::kOkId);
            dialog.FindWindow(PreferencesWindow::kOkId)->GetEventHandler()->ProcessEvent(ok);
            return testsupport::ModalAnswerer::kKeepOpen;
        });
        // Opens the preferences; the queued answers drive both dialogs.
        command(cmd::Preferences);
    };
    throughPreferences(true, "127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(settings->metricsEnabled());
    // An HTTP 200 on the chosen port shows the endpoint started with the new address.
    EXPECT_NE(scrape(port).find("HTTP/1.1 200 OK"), std::string::npos);
    throughPreferences(false, "127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(settings->metricsEnabled());
    // Turned off, the port no longer answers.
    EXPECT_EQ(scrape(port), "");
}

TEST(MetricsDialog, WarnsOffLoopbackAndRefusesMalformedAddresses)
{
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    // Constructed enabled, so warnings and errors show as the field changes.
    MetricsDialog dialog(nullptr, nullptr, true, "127.0.0.1:9788");
    const struct {
        const char* listen;
        bool warning;
        bool error;
    } cases[] = {
        {"127.0.0.1:9788", false, false},
        {"[::1]:9788", false, false},
        {"localhost:9788", false, false},
        {"0.0.0.0:9788", true, false},
        {"192.0.2.7:9100", true, false},
        {"[::]:9788", true, false},
        {"9788", false, true},
        {"monitor.example:9788", false, true},
        {"127.0.0.1:99999", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        dialog.GetListen()->SetValue(wxString::FromUTF8(c.listen));  // SetValue sends the text event
        EXPECT_EQ(dialog.GetWarning()->IsShown(), c.warning);
        EXPECT_EQ(dialog.GetError()->IsShown(), c.error);
    }
    // Off: neither shows, and the field rests.
    dialog.GetListen()->SetValue("0.0.0.0:9788");
    // Setting a checkbox sends no event, so the toggle event is sent by hand to reach the dialog's
    // handler.
    dialog.GetEnabled()->SetValue(false);
    wxCommandEvent toggled(wxEVT_CHECKBOX, MetricsDialog::kEnabledId);
    dialog.GetEnabled()->GetEventHandler()->ProcessEvent(toggled);
    EXPECT_FALSE(dialog.GetWarning()->IsShown());
    EXPECT_FALSE(dialog.GetListen()->IsEnabled());
}

}  // namespace

namespace {

// Pictures of the dialog for a person to look at (TV_SCREENSHOT_DIR set;
// GTK_THEME or GDK_SCALE as wanted), in English and German, with the warning.
TEST(MetricsDialog, Screenshots)
{
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    for (const char* language : {"en", "de"}) {
        Translations::instance().setLanguage(language);
        // One address per kind: loopback, exposed and malformed.
        for (const char* listen : {"127.0.0.1:9788", "0.0.0.0:9788", "monitor:9788"}) {
            MetricsDialog dialog(nullptr, nullptr, true, listen);
            dialog.Show();
            dialog.Raise();
            ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
            testsupport::Pump(std::chrono::milliseconds(300));
            const double scale = dialog.GetContentScaleFactor();
            const wxRect r = dialog.GetScreenRect();
            // The file name's kind comes from the address: a "127" prefix is loopback, a leading
            // '0' is exposed, anything else is malformed.
            const std::string name = std::string(dir) + "/metrics-" + language + "-" +
                                     (std::string(listen).rfind("127", 0) == 0 ? "loopback"
                                      : std::string(listen)[0] == '0'          ? "exposed"
                                                                               : "malformed") +
                                     ".png";
            const std::string command =
                "import -window root -crop " + std::to_string(static_cast<int>(r.width * scale)) + "x" +
                std::to_string(static_cast<int>(r.height * scale)) + "+" +
                std::to_string(static_cast<int>(r.x * scale)) + "+" + std::to_string(static_cast<int>(r.y * scale)) +
                " '" + name + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            // Hidden before the next dialog is built, so only one is on screen for each capture.
            dialog.Hide();
        }
    }
    Translations::instance().setLanguage("en");
}

}  // namespace
