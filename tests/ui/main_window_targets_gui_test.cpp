// The main window's changes to its hosts, made through the menus as a person
// makes them: loaded and batch-added hosts are checked from the next pass, a
// change the database refuses is not shown as made, and the load message
// counts what was loaded.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <fstream>
#include <memory>
#include <set>

#include <sqlite3.h>

#include "tests/support/gui_modal.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"

using namespace uitest;
using testsupport::ModalAnswerer;
using testsupport::WaitFor;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before any chooser reads it. Binary mode writes the text byte for byte.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

/// Picks one file in every file chooser, as a person would: the chooser
/// shows, takes the path, and is confirmed once it reads the path back (the
/// toolkit's chooser looks the folder up first).
class FileChoice : public wxModalDialogHook {
public:
    // The hook is registered here and unregistered in the destructor, so it answers choosers only
    // while the object is in scope.
    explicit FileChoice(const std::string& path) : path_(wxString::FromUTF8(path)) { Register(); }
    ~FileChoice() override { Unregister(); }
    FileChoice(const FileChoice&) = delete;
    FileChoice& operator=(const FileChoice&) = delete;

protected:
    // Returning wxID_NONE lets the dialog show as usual; the answer is posted with CallAfter, so
    // it runs once the chooser's modal loop is processing events.
    int Enter(wxDialog* dialog) override
    {
        // The toolkit's chooser comes here twice for one showing.
        auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
        // Message boxes and other dialogs are left alone, and so is the second entry of a chooser
        // that is already being answered.
        if (chooser == nullptr || chooser == answering_)
            return wxID_NONE;
        answering_ = chooser;
        chooser->CallAfter([this, chooser] {
            chooser->SetPath(path_);
            // The chooser is confirmed only after it reports the path back; if that takes more
            // than 5 seconds, the test fails but the chooser is still closed.
            EXPECT_TRUE(WaitFor([&] { return chooser->GetPath() == path_; }, std::chrono::seconds(5)))
                << chooser->GetPath();
            chooser->EndModal(wxID_OK);
        });
        return wxID_NONE;
    }
    // Clearing the pointer lets the next showing of a chooser be answered again.
    void Exit(wxDialog*) override { answering_ = nullptr; }

private:
    wxString path_;
    wxFileDialog* answering_ = nullptr;
};

/// Available at once, except the hosts named down, which time out.
class DownHostsSensor : public Sensor {
public:
    // Every probe kind gives the same answer: hosts in the down set time out with latency -1, and
    // all others answer at once with 1 ms.
    explicit DownHostsSensor(std::set<std::string> down) : down_(std::move(down)) {}
    SensorResult probeIcmp(const std::string& host, int) override { return answer(host); }
    SensorResult probeTcp(const std::string& host, std::uint16_t, int) override { return answer(host); }
    SensorResult probeUdp(const std::string& host, std::uint16_t, int) override { return answer(host); }
    SensorResult probeHttp(const std::string& host, std::uint16_t, std::int32_t, int) override
    {
        return answer(host);
    }
    SensorResult probeHttps(const std::string& host, std::uint16_t, std::int32_t, int) override
    {
        return answer(host);
    }

private:
    SensorResult answer(const std::string& host) const
    {
        if (down_.count(host) != 0)
            return {ProbeStatus::Timeout, -1, std::string()};
        return {ProbeStatus::Available, 1, std::string()};
    }
    std::set<std::string> down_;
};

/// Another connection holding the write lock, as a backup or an sqlite3
/// shell with an open transaction does.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so the window's writes wait out their busy
    // timeout and then fail. EXPECT is used instead of ASSERT because this is a constructor.
    explicit WriteLock(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // A second call does nothing, because db_ is null after the first; this is why the destructor
    // can call it after a test already released the lock.
    void release()
    {
        if (db_ == nullptr)
            return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

class MainWindowTargetsGui : public MainWindowFixture {
protected:
    // Reads the hosts from the database, not from the window, so the result is what was actually
    // saved.
    std::vector<std::string> storedHosts()
    {
        std::vector<std::string> out;
        for (const Target& t : database->loadTargets())
            out.push_back(t.hostname);
        return out;
    }
};

} // namespace

TEST_F(MainWindowTargetsGui, HostsOfALoadedConfigurationAreCheckedAndCanAlarm)
{
    targets->addTarget(target("old.example", {service("Ping", Protocol::ICMP, 0)}));
    settings->setAlarmMode(kAlarmOnce);
    // With a mode that alarms once, the timeouts of down.example must still raise at least one
    // alarm.
    open(std::make_shared<DownHostsSensor>(std::set<std::string>{"down.example"}));
    const std::string file = dir / "config.json";
    writeText(file, R"({"version": 1,
      "services": [{"name": "Ping", "protocol": "ICMP", "port": 0}],
      "targets": [{"hostname": "up.example", "services": [{"name": "Ping", "protocol": "ICMP", "port": 0}]},
                  {"hostname": "down.example", "services": [{"name": "Ping", "protocol": "ICMP", "port": 0}]}]})");
    FileChoice choice(file);
    ModalAnswerer answers;
    // The yes answers the replace question; the second message counted below is the load report.
    answers.answer(wxYES);  // replace everything?
    command(cmd::LoadConfig);
    ASSERT_EQ(answers.messages().size(), 2u);
    ASSERT_EQ(rowOf("up.example") >= 0 && rowOf("down.example") >= 0, true);

    // This wait accepts either outcome and only waits for up.example's first pass; the check after
    // it requires that the answer was a latency.
    EXPECT_TRUE(WaitFor([&] { return cell("up.example", "Ping") == tr("probe.timeout") ||
                                     cell("up.example", "Ping").EndsWith(" ms"); },
                        std::chrono::seconds(5)))
        << cell("up.example", "Ping");
    EXPECT_TRUE(WaitFor([&] { return cell("down.example", "Ping") == tr("probe.timeout"); },
                        std::chrono::seconds(5)))
        << cell("down.example", "Ping");
    EXPECT_TRUE(cell("up.example", "Ping").EndsWith(" ms")) << cell("up.example", "Ping");
    EXPECT_GE(window->alarmsRaised(), 1);
}

TEST_F(MainWindowTargetsGui, HostsAddedAsAListAreChecked)
{
    open();
    ModalAnswerer answers;
    bool confirmed = false;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        if (!confirmed) {
            // The lookup returns each host as given, so no name resolution is needed for the
            // addresses.
            dialog.setHostLookup([](const std::string& host) -> std::optional<std::string> { return host; });
            dialog.setSeveralMode(true);
            dialog.hostsField()->SetValue("127.0.0.2\n127.0.0.3\n");
            dialog.catalogueChoice()->SetSelection(0);
            dialog.addFromCatalogue();
            confirmed = true;
            // Confirming through CallAfter lets the handler return kKeepOpen first, so confirm
            // runs inside the dialog's own modal loop.
            dialog.CallAfter([&dialog] { dialog.confirm(); });
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::AddHost);
    EXPECT_TRUE(answers.messages().empty());
    ASSERT_GE(rowOf("127.0.0.2"), 0);
    ASSERT_GE(rowOf("127.0.0.3"), 0);
    // The title of column 2 is read from the list, and each new host's cell in that column must
    // show a latency.
    const wxString first = rows().GetColumnTitle(2);
    for (const std::string host : {"127.0.0.2", "127.0.0.3"})
        EXPECT_TRUE(WaitFor([&] { return cell(host, first).EndsWith(" ms"); }, std::chrono::seconds(5)))
            << host << ": " << cell(host, first);
}

TEST_F(MainWindowTargetsGui, AHostTheLockedDatabaseRefusedIsNotShownAndTheDialogKeepsIt)
{
    open();
    // With a 100 ms busy timeout, a write refused by the held lock fails quickly instead of
    // blocking the test.
    database->setBusyTimeout(100);
    WriteLock lock(dir / "tellurivane.db");
    ModalAnswerer answers;
    int shown = 0;
    wxString secondHost;
    auto fill = [&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        ++shown;
        dialog.hostField()->SetValue("127.0.0.1");
        dialog.catalogueChoice()->SetSelection(0);
        dialog.addFromCatalogue();
        dialog.CallAfter([&dialog] { dialog.confirm(); });
        return ModalAnswerer::kKeepOpen;
    };
    bool once = false;
    // Each handler acts only once, guarded by its own flag: this one fills in the first showing,
    // and the one below handles the showing after the refusal.
    answers.act([&](wxDialog& d) {
        if (once)
            return ModalAnswerer::kKeepOpen;
        once = true;
        return fill(d);
    });
    // Shown again after the refusal: with the same entries, which go in once
    // the lock is gone.
    bool again = false;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        if (again)
            return ModalAnswerer::kKeepOpen;
        again = true;
        secondHost = dialog.hostField()->GetValue();
        // The lock is released before the second confirm, so that save succeeds. secondHost
        // records what the reshown dialog still held.
        lock.release();
        dialog.CallAfter([&dialog] { dialog.confirm(); });
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::AddHost);
    // Only the refusal warning is expected: the second save succeeds and shows nothing.
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0], tr("target.add_not_saved"));
    EXPECT_EQ(secondHost, "127.0.0.1");
    EXPECT_EQ(storedHosts(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_GE(rowOf("127.0.0.1"), 0);
}

TEST_F(MainWindowTargetsGui, ChangesTheLockedDatabaseRefusedAreNotShown)
{
    targets->addTarget(target("a.example", {service("Ping", Protocol::ICMP, 0)}));
    targets->addTarget(target("b.example", {service("Ping", Protocol::ICMP, 0)}));
    open();
    database->setBusyTimeout(100);
    WriteLock lock(dir / "tellurivane.db");

    // Delete: the host stays.
    window->list()->SelectRowById("a.example");
    {
        ModalAnswerer answers;
        // The yes confirms the delete; the two messages are that question and then the refusal.
        answers.answer(wxYES);
        command(cmd::DeleteHost);
        ASSERT_EQ(answers.messages().size(), 2u);
        EXPECT_EQ(answers.messages()[1], tr("target.change_not_saved"));
    }
    EXPECT_GE(rowOf("a.example"), 0);

    // Monitoring off: the row still says it is on.
    window->list()->SelectRowById("b.example");
    {
        ModalAnswerer answers;
        command(cmd::ToggleMonitoring);
        ASSERT_EQ(answers.messages().size(), 1u);
        EXPECT_EQ(answers.messages()[0], tr("target.change_not_saved"));
    }
    // The host column still holds exactly the plain name, so the refused change has left the row's
    // text unchanged.
    EXPECT_EQ(rows().GetCellText(rowOf("b.example"), 0), "b.example");

    // After the lock is gone, the database must still hold both hosts, both of them still enabled.
    lock.release();
    EXPECT_EQ(storedHosts(), (std::vector<std::string>{"a.example", "b.example"}));
    for (const Target& t : database->loadTargets())
        EXPECT_TRUE(t.enabled) << t.hostname;
}

TEST_F(MainWindowTargetsGui, LoadMessageCountsWhatWasLoadedAndNamesWhatWasSkipped)
{
    open();
    const std::string file = dir / "twice.json";
    // The file lists two services on TCP port 22 and the same host twice. Only SSH and Ping are
    // kept as services and only one same.example is kept, so the report is formatted with 1 and 2
    // and names the skipped host and "Secure shell (TCP:22)".
    writeText(file, R"({"version": 1,
      "services": [{"name": "SSH", "protocol": "TCP", "port": 22},
                   {"name": "Secure shell", "protocol": "TCP", "port": 22},
                   {"name": "Ping", "protocol": "ICMP", "port": 0}],
      "targets": [{"hostname": "same.example", "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]},
                  {"hostname": "same.example", "services": [{"name": "Ping", "protocol": "ICMP", "port": 0}]}]})");
    FileChoice choice(file);
    ModalAnswerer answers;
    answers.answer(wxYES);
    command(cmd::LoadConfig);
    ASSERT_EQ(answers.messages().size(), 2u);
    const wxString message = answers.messages()[1];
    EXPECT_TRUE(message.StartsWith(wxString::Format(tr("config.loaded"), std::size_t{1}, std::size_t{2})))
        << message;
    EXPECT_TRUE(message.Contains(wxString::Format(tr("config.skipped_hosts"), "same.example"))) << message;
    EXPECT_TRUE(message.Contains(wxString::Format(tr("config.skipped_services"), "Secure shell (TCP:22)")))
        << message;
    EXPECT_EQ(storedHosts(), std::vector<std::string>{"same.example"});
}
