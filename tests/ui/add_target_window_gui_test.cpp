// The target dialog: driven by the keyboard from the main window, its checks
// in their order, edit mode, and the monitoring settings it gives back.
#include "ui/add_target_window.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <atomic>
#include <optional>
#include <thread>

#include "controls/cell_view.h"
#include "tests/support/gui_dialog_driver.h"
#include "tests/support/gui_modal.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"

using namespace uitest;
using testsupport::ModalAnswerer;

namespace {

// Anything that may open a message box runs from the event loop, not from
// inside an action: the answering timer cannot tick while its own handler
// waits for a nested modal loop.
template <typename F>
void later(wxWindow& window, F f)
{
    window.CallAfter(f);
}

class AddTargetWindowGui : public MainWindowFixture {
protected:
    /// Shows a dialog modally and hands it to action (see ModalAnswerer).
    int run(AddTargetWindow& dialog, ModalAnswerer& answers,
            std::function<int(AddTargetWindow&)> action)
    {
        answers.act([action](wxDialog& d) { return action(static_cast<AddTargetWindow&>(d)); });
        return dialog.ShowModal();
    }

    int catalogueIndex(const std::string& name) const
    {
        const TargetStore::Services services = targets->services();
        for (std::size_t i = 0; i < services->size(); ++i)
            if ((*services)[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
};

// Without a window manager the keyboard goes to the window under the pointer.
void pointAt(wxWindow* window)
{
    wxUIActionSimulator().MouseMove(window->GetScreenPosition() + wxPoint(5, 5));
}

} // namespace

TEST_F(AddTargetWindowGui, KeyboardAddsAHostWithAServiceFromTheMainWindow)
{
    open();
    ModalAnswerer answers;
    int step = 0;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        wxUIActionSimulator keys;
        switch (step) {
        case 0:
            pointAt(&dialog);
            dialog.hostField()->SetFocus();
            keys.Text("127.0.0.1");
            ++step;
            break;
        case 1:
            if (dialog.hostField()->GetValue() != "127.0.0.1")
                break;
            keys.Char(WXK_TAB);  // on to the description
            ++step;
            break;
        case 2:
            if (wxWindow::FindFocus() != dialog.descriptionField())
                break;
            keys.Text("Loopback");
            ++step;
            break;
        case 3:
            if (dialog.descriptionField()->GetValue() != "Loopback")
                break;
            dialog.catalogueChoice()->SetSelection(catalogueIndex("ICMP Ping"));
            dialog.FindWindow(AddTargetWindow::AddButton)->SetFocus();
            keys.Char(WXK_RETURN);  // a focused button takes Return as its click
            ++step;
            break;
        case 4:
            if (dialog.target().services.size() != 1)
                break;
            dialog.descriptionField()->SetFocus();
            keys.Char(WXK_RETURN);  // Return elsewhere confirms
            ++step;
            break;
        default: break;
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::AddHost);
    EXPECT_EQ(step, 5);
    EXPECT_TRUE(answers.messages().empty());
    ASSERT_EQ(targets->targets()->size(), 1u);
    const Target& added = (*targets->targets())[0];
    EXPECT_EQ(added.hostname, "127.0.0.1");
    EXPECT_EQ(added.ipAddress, "127.0.0.1");
    EXPECT_EQ(added.description, "Loopback");
    ASSERT_EQ(added.services.size(), 1u);
    EXPECT_EQ(added.services[0].name, "ICMP Ping");
    EXPECT_EQ(added.scanPeriod, 0);
    EXPECT_EQ(added.alarmModeOverride, -1);
    EXPECT_EQ(columnZero(), std::vector<wxString>{"127.0.0.1"});
}

// A service the catalogue lacks is typed in by port and protocol: the host
// gets it, and so does the catalogue, once the host is added.
TEST_F(AddTargetWindowGui, APortTheCatalogueLacksIsTypedInAndJoinsTheCatalogue)
{
    open();
    ModalAnswerer answers;
    std::vector<std::string> names;
    bool done = false;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        if (done)  // called again while the host resolves
            return ModalAnswerer::kKeepOpen;
        done = true;
        testsupport::Input::TypeInto(dialog.hostField(), "127.0.0.1");
        testsupport::Input::TypeInto(dialog.otherPortSpin(), "8443");
        dialog.otherProtocolChoice()->SetSelection(3);  // HTTPS
        testsupport::Input::Click(dialog.FindWindow(AddTargetWindow::OtherAddButton));
        // A port the catalogue knows keeps the catalogue's name.
        testsupport::Input::TypeInto(dialog.otherPortSpin(), "22");
        dialog.otherProtocolChoice()->SetSelection(0);  // TCP
        testsupport::Input::Click(dialog.FindWindow(AddTargetWindow::OtherAddButton));
        for (const Service& s : dialog.target().services)
            names.push_back(s.name);
        EXPECT_EQ(dialog.newCatalogueEntries().size(), 1u);
        later(dialog, [&dialog] { dialog.confirm(); });
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::AddHost);
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_EQ(names, (std::vector<std::string>{"HTTPS 8443", "SSH"}));
    ASSERT_EQ(targets->targets()->size(), 1u);
    const std::vector<Service>& added = (*targets->targets())[0].services;
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].protocol, Protocol::HTTPS);
    EXPECT_EQ(added[0].port, 8443);
    EXPECT_EQ(added[0].httpExpectedStatus, 200);
    const auto inCatalogue = [](const std::vector<Service>& services) {
        return std::count_if(services.begin(), services.end(), [](const Service& s) {
            return s.protocol == Protocol::HTTPS && s.port == 8443 && s.name == "HTTPS 8443";
        });
    };
    EXPECT_EQ(inCatalogue(*targets->services()), 1);
    EXPECT_EQ(inCatalogue(database->loadServices()), 1) << "stored";
}

TEST_F(AddTargetWindowGui, EscapeCancelsAndDiscardsEverything)
{
    open();
    ModalAnswerer answers;
    bool pressed = false;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<AddTargetWindow&>(d);
        if (!pressed) {
            pointAt(&dialog);
            dialog.hostField()->SetValue("127.0.0.1");
            dialog.addFromCatalogue();
            dialog.hostField()->SetFocus();
            wxUIActionSimulator().Char(WXK_ESCAPE);
            pressed = true;
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::AddHost);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(targets->targets()->empty());
}

TEST_F(AddTargetWindowGui, ChecksComeInTheirOrder)
{
    targets->addTarget(target("127.0.0.1", {service("ICMP Ping", Protocol::ICMP, 0)}));
    struct Case {
        const char* name;
        const char* host;
        bool withService;
        wxString message;
    };
    const Case cases[] = {
        {"no service before anything else", "", false, tr("target.need_service")},
        {"blank host", "   ", true, tr("target.need_hostname")},
        {"known host", " 127.0.0.1 ", true,
         wxString::Format(tr("target.duplicate_host"), "127.0.0.1")},
        {"name that does not resolve", "no-such-host.tellurivane.invalid", true,
         wxString::Format(tr("target.resolve_failed"), "no-such-host.tellurivane.invalid")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddTargetWindow dialog(nullptr, themes, targets);
        ModalAnswerer answers;
        bool confirmed = false;
        const int result = run(dialog, answers, [&](AddTargetWindow& d) {
            if (!confirmed) {
                d.hostField()->SetValue(c.host);
                if (c.withService)
                    d.addFromCatalogue();
                later(d, [&d] { d.confirm(); });
                confirmed = true;
            }
            // Done once the message was shown and any lookup has ended.
            return answers.messages().empty() || d.isResolving() ? ModalAnswerer::kKeepOpen
                                                                  : wxID_CANCEL;
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(answers.messages(), std::vector<wxString>{c.message});
    }
}

TEST_F(AddTargetWindowGui, HostNameIsStoredTrimmedWithTheResolvedAddress)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    ModalAnswerer answers;
    bool started = false;
    const int result = run(dialog, answers, [&](AddTargetWindow& d) {
        if (!started) {
            started = true;
            d.hostField()->SetValue("  ::1 ");
            d.descriptionField()->SetValue("  six  ");
            d.groupBox()->SetValue(" Lab ");
            d.addFromCatalogue();
            later(d, [&d] { d.confirm(); });
        }
        return ModalAnswerer::kKeepOpen;
    });
    ASSERT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.target().hostname, "::1");
    EXPECT_EQ(dialog.target().ipAddress, "::1");
    EXPECT_EQ(dialog.target().description, "six");
    EXPECT_EQ(dialog.target().group, "Lab");
}

TEST_F(AddTargetWindowGui, ServiceListWarnsAboutDuplicatesAndMissingSelection)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    ModalAnswerer answers;
    bool started = false;
    run(dialog, answers, [&](AddTargetWindow& d) {
        if (!started) {
            started = true;
            d.catalogueChoice()->SetSelection(catalogueIndex("ICMP Ping"));
            d.addFromCatalogue();
            later(d, [&d] {
                d.addFromCatalogue();
                d.serviceList()->SelectRowById(wxString());
                d.removeService();
            });
        }
        return answers.messages().size() < 2 ? ModalAnswerer::kKeepOpen : wxID_CANCEL;
    });
    EXPECT_EQ(answers.messages(),
              (std::vector<wxString>{wxString::Format(tr("target.service_already_added"), "ICMP Ping"),
                                     tr("target.select_service_remove")}));
    EXPECT_EQ(dialog.target().services.size(), 1u);
}

TEST_F(AddTargetWindowGui, RemovingTheSelectedServiceKeepsTheOthersInOrder)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    ModalAnswerer answers;
    run(dialog, answers, [&](AddTargetWindow& d) {
        for (int i = 0; i < 3; ++i) {
            d.catalogueChoice()->SetSelection(i);
            d.addFromCatalogue();
        }
        d.serviceList()->SelectRowById(d.serviceList()->GetDataSource()->GetRowId(1));
        d.removeService();
        return wxID_CANCEL;
    });
    const TargetStore::Services services = targets->services();
    const std::vector<Service>& catalogue = *services;
    ASSERT_EQ(dialog.target().services.size(), 2u);
    EXPECT_EQ(dialog.target().services[0].name, catalogue[0].name);
    EXPECT_EQ(dialog.target().services[1].name, catalogue[2].name);
    EXPECT_EQ(dialog.serviceList()->GetDataSource()->GetRowCount(), 2u);
}

TEST_F(AddTargetWindowGui, EditModeShowsTheTargetAndNeverResolves)
{
    Target stored = target("no-such-host.tellurivane.invalid", {service("SSH", Protocol::TCP, 22)}, "Lab");
    stored.ipAddress = "192.0.2.7";
    stored.alarmModeOverride = 2;
    stored.scanPeriod = 120;
    stored.httpProbeOverrides["Web"] = 401;
    AddTargetWindow dialog(nullptr, themes, targets, stored);
    EXPECT_FALSE(dialog.hostField()->IsEditable());
    EXPECT_EQ(dialog.addressField()->GetValue(), "192.0.2.7");
    EXPECT_EQ(dialog.groupBox()->GetValue(), "Lab");
    EXPECT_EQ(dialog.alarmChoice()->GetSelection(), 3);
    EXPECT_TRUE(dialog.customPeriodRadio()->GetValue());
    EXPECT_TRUE(dialog.periodSpin()->IsEnabled());
    EXPECT_EQ(dialog.periodSpin()->GetValue(), 120);
    EXPECT_EQ(dialog.serviceList()->GetDataSource()->GetCellText(0, 1), "22");

    ModalAnswerer answers;
    bool started = false;
    const int result = run(dialog, answers, [&](AddTargetWindow& d) {
        if (!started) {
            started = true;
            d.descriptionField()->SetValue(" edited ");
            d.enabledBox()->SetValue(false);
            d.alarmChoice()->SetSelection(1);
            later(d, [&d] { d.confirm(); });
        }
        return ModalAnswerer::kKeepOpen;
    });
    ASSERT_EQ(result, wxID_OK);
    EXPECT_TRUE(answers.messages().empty());
    const Target& edited = dialog.target();
    EXPECT_EQ(edited.hostname, stored.hostname);
    EXPECT_EQ(edited.ipAddress, "192.0.2.7");
    EXPECT_EQ(edited.description, "edited");
    EXPECT_FALSE(edited.enabled);
    EXPECT_EQ(edited.alarmModeOverride, 0);
    EXPECT_EQ(edited.scanPeriod, 120);
    EXPECT_EQ(edited.httpProbeOverrides, stored.httpProbeOverrides);
}

TEST_F(AddTargetWindowGui, PeriodRadiosSwitchTheSpinControl)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    EXPECT_TRUE(dialog.globalPeriodRadio()->GetValue());
    EXPECT_FALSE(dialog.periodSpin()->IsEnabled());
    EXPECT_EQ(dialog.periodSpin()->GetValue(), 60);
    EXPECT_EQ(dialog.periodSpin()->GetMin(), 30);
    EXPECT_EQ(dialog.periodSpin()->GetMax(), 3600);
    auto click = [&](wxRadioButton* radio) {
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
        event.SetEventObject(radio);
        radio->GetEventHandler()->ProcessEvent(event);
    };
    click(dialog.customPeriodRadio());
    EXPECT_TRUE(dialog.periodSpin()->IsEnabled());
    dialog.periodSpin()->SetValue(90);

    ModalAnswerer answers;
    bool started = false;
    run(dialog, answers, [&](AddTargetWindow& d) {
        if (!started) {
            started = true;
            d.hostField()->SetValue("127.0.0.1");
            d.addFromCatalogue();
            later(d, [&d] { d.confirm(); });
        }
        return ModalAnswerer::kKeepOpen;
    });
    EXPECT_EQ(dialog.target().scanPeriod, 90);

    AddTargetWindow second(nullptr, themes, targets);
    click(second.customPeriodRadio());
    click(second.globalPeriodRadio());
    EXPECT_FALSE(second.periodSpin()->IsEnabled());
}

TEST_F(AddTargetWindowGui, GroupListOffersEachExistingGroupOnceSorted)
{
    for (const auto& [host, group] : std::vector<std::pair<std::string, std::string>>{
             {"a", "Web"}, {"b", "DB"}, {"c", "Web"}, {"d", ""}, {"e", "db"}})
        targets->addTarget(target(host, {service("ICMP Ping", Protocol::ICMP, 0)}, group));
    AddTargetWindow dialog(nullptr, themes, targets);
    wxArrayString expected;
    for (const char* g : {"DB", "Web", "db"})
        expected.Add(g);
    EXPECT_EQ(dialog.groupBox()->GetStrings(), expected);
    EXPECT_EQ(dialog.groupBox()->GetValue(), "");
    // Catalogue entries read "name (PROTOCOL:port)", ICMP without a port.
    EXPECT_EQ(dialog.catalogueChoice()->GetString(catalogueIndex("ICMP Ping")), "ICMP Ping (ICMP)");
    EXPECT_EQ(dialog.catalogueChoice()->GetString(catalogueIndex("SSH")), "SSH (TCP:22)");
}

namespace {

// Answers every name with an address of its own, except names under .nx;
// holds every answer back until released, so a test sees the lookups run.
struct FakeResolver {
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    HostBatchResolver::Lookup lookup() const
    {
        return [open = open, calls = calls](const std::string& host) -> std::optional<std::string> {
            ++*calls;
            while (!open->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (host.size() > 3 && host.compare(host.size() - 3, 3, ".nx") == 0)
                return std::nullopt;
            return "192.0.2." + std::to_string(host.size());
        };
    }
};

} // namespace

TEST_F(AddTargetWindowGui, SeveralHostsResolveWithProgressAndListWhatWasRefused)
{
    targets->addTarget(target("present.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    AddTargetWindow dialog(nullptr, themes, targets);
    FakeResolver resolver;
    dialog.setHostLookup(resolver.lookup());
    ModalAnswerer answers;
    int step = 0;
    bool sawProgress = false;
    const std::string pasted = "# lab hosts\n"
                               "a.example, b.example c.example\n"
                               "bad_host!\n"
                               "A.EXAMPLE\n"
                               "present.example\n"
                               "gone.nx\n"
                               "[2001:db8::7]\n" +
                               std::string(100000, 'x') + "\n" + "\xef\xbf\xbd\xef\xbf\xbd\n";
    const int result = run(dialog, answers, [&](AddTargetWindow& d) {
        switch (step) {
        case 0:
            d.setSeveralMode(true);
            EXPECT_TRUE(d.hostsField()->IsShown());
            EXPECT_FALSE(d.hostField()->IsShown());
            d.hostsField()->SetValue(wxString::FromUTF8(pasted));
            d.addFromCatalogue();
            d.groupBox()->SetValue("Lab");
            d.slowSpin()->SetValue(250);
            later(d, [&d] { d.confirm(); });
            step = 1;
            break;
        case 1:
            // Resolving: the bar shows, the window answers, Cancel stays usable.
            if (d.isResolvingHosts()) {
                sawProgress = d.progressBar()->IsShown() && !d.hostsField()->IsEnabled();
                wxYield();
                resolver.open->store(true);
                step = 2;
            }
            break;
        case 2:
            if (!d.isResolvingHosts()) {
                EXPECT_TRUE(d.refusedList()->IsShown());
                EXPECT_FALSE(d.progressBar()->IsShown());
                later(d, [&d] { d.confirm(); });  // adds the rest
                step = 3;
            }
            break;
        default: break;
        }
        return ModalAnswerer::kKeepOpen;
    });
    ASSERT_EQ(result, wxID_OK);
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(answers.messages().empty());
    EXPECT_EQ(*resolver.calls, 5) << "only the hosts that passed the list's own checks are looked up";

    // One row a refused entry, in line order: line, entry, reason.
    const wxCellViewDefaultDataSource& refused = dialog.refusedRows();
    std::vector<std::string> rows;
    for (unsigned r = 0; r < refused.GetRowCount(); ++r)
        rows.push_back((refused.GetCellText(r, 0) + "|" + refused.GetCellText(r, 1).Left(20) + "|" +
                        refused.GetCellText(r, 2)).utf8_string());
    const auto row = [](int line, const std::string& entry, const char* reason) {
        return std::to_string(line) + "|" + entry + "|" + tr(reason).utf8_string();
    };
    EXPECT_EQ(rows, (std::vector<std::string>{
                        row(3, "bad_host!", "target.hosts_bad_syntax"),
                        row(4, "A.EXAMPLE", "target.hosts_duplicate"),
                        row(5, "present.example", "target.hosts_present"),
                        row(6, "gone.nx", "target.hosts_unresolved"),
                        row(8, std::string(20, 'x'), "target.hosts_too_long"),
                        row(9, "\xef\xbf\xbd\xef\xbf\xbd", "target.hosts_bad_syntax"),
                    }));
    EXPECT_LE(refused.GetCellText(4, 1).length(), 121u) << "a long line shows its start";

    std::vector<std::string> hosts;
    for (const Target& t : dialog.batchTargets()) {
        hosts.push_back(t.hostname);
        EXPECT_EQ(t.group, "Lab");
        EXPECT_EQ(t.slowThresholdMs, 250);
        EXPECT_EQ(t.services.size(), 1u);
        EXPECT_FALSE(t.ipAddress.empty());
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example", "b.example", "c.example", "2001:db8::7"}));

    // The main window hands the list over in one go; each host is there once.
    ASSERT_EQ(targets->addTargets(dialog.batchTargets()), TargetStore::Change::Made);
    EXPECT_EQ(targets->addTargets(dialog.batchTargets()), TargetStore::Change::Invalid);
    EXPECT_EQ(targets->targets()->size(), 5u);
    EXPECT_EQ(TargetStore(database).targets()->size(), 5u);
}

TEST_F(AddTargetWindowGui, CancelStopsAListThatIsStillResolving)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    FakeResolver resolver;  // never released: every lookup hangs
    dialog.setHostLookup(resolver.lookup());
    ModalAnswerer answers;
    int step = 0;
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "h" + std::to_string(i) + ".example\n";
    const int result = run(dialog, answers, [&](AddTargetWindow& d) {
        if (step == 0) {
            d.setSeveralMode(true);
            d.hostsField()->SetValue(many);
            d.addFromCatalogue();
            later(d, [&d] { d.confirm(); });
            step = 1;
        } else if (step == 1 && d.isResolvingHosts()) {
            wxCommandEvent click(wxEVT_BUTTON, AddTargetWindow::CancelButton);
            d.GetEventHandler()->ProcessEvent(click);
            EXPECT_FALSE(d.isResolvingHosts());
            EXPECT_TRUE(d.hostsField()->IsEnabled());
            EXPECT_TRUE(d.IsModal()) << "the list stays to be edited";
            step = 2;
        } else if (step == 2) {
            return static_cast<int>(wxID_CANCEL);
        }
        return ModalAnswerer::kKeepOpen;
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // At most the capped number of lookups ever started.
    EXPECT_LE(*resolver.calls, static_cast<int>(HostBatchResolver::kMaxConcurrent));
    resolver.open->store(true);  // let the helpers end
}
