// The alarm part of the target dialog: which failures alarm, the parent
// (a choice of the other hosts, a loop refused with a message) and
// reminders, in edit mode and for every host of the several-hosts mode.
#include "ui/target_alarm_panel.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "tests/support/gui_modal.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"

using namespace uitest;
using testsupport::ModalAnswerer;

namespace {

class TargetAlarmPanelGui : public MainWindowFixture {
protected:
    // Three hosts are added: gw, sw whose parent is gw, and a-off, which is switched off. The
    // order of adding differs from the sorted order the choice shows.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        targets->addTarget(target("gw.example", {service("Ping", Protocol::ICMP, 0)}));
        Target sw = target("sw.example", {service("Ping", Protocol::ICMP, 0)});
        sw.parent = "gw.example";
        targets->addTarget(sw);
        targets->addTarget(target("a-off.example", {service("Ping", Protocol::ICMP, 0)}, "", false));
    }

    // Lists a choice's entries in display order.
    static std::vector<wxString> items(wxChoice* choice)
    {
        std::vector<wxString> out;
        for (unsigned i = 0; i < choice->GetCount(); ++i)
            out.push_back(choice->GetString(i));
        return out;
    }
};

}  // namespace

TEST_F(TargetAlarmPanelGui, EditModeOffersTheOtherHostsAndRefusesALoop)
{
    Target gw = *targets->find("gw.example");
    // The alarm choice index is alarmOnOverride plus one (-1 to 0, 0 to 1, 1 to 2); remindMinutes
    // 45 selects the third entry and puts the minutes in the enabled spin.
    gw.alarmOnOverride = 0;
    gw.remindMinutes = 45;
    AddTargetWindow dialog(nullptr, themes, targets, gw);
    TargetAlarmPanel& panel = *dialog.alarmPanel();
    // Sorted, without the host itself; one switched off is offered too.
    EXPECT_EQ(items(panel.parentChoice()),
              (std::vector<wxString>{tr("target.parent_none"), "a-off.example", "sw.example"}));
    EXPECT_EQ(panel.parentChoice()->GetSelection(), 0);
    EXPECT_EQ(panel.alarmOnChoice()->GetSelection(), 1);  // timeouts only
    EXPECT_EQ(panel.remindChoice()->GetSelection(), 2);
    EXPECT_TRUE(panel.remindSpin()->IsEnabled());
    EXPECT_EQ(panel.remindSpin()->GetValue(), 45);

    ModalAnswerer answers;
    int step = 0;
    // The answerer's callback may run more than once while the dialog is modal; step and the count
    // of answered message boxes decide which pass acts, and kKeepOpen leaves the closing to
    // confirm().
    const int result = [&] {
        answers.act([&](wxDialog& d) {
            auto& add = static_cast<AddTargetWindow&>(d);
            if (step == 0) {
                // sw is reached through gw: gw cannot be reached through sw.
                add.alarmPanel()->parentChoice()->SetSelection(2);
                // confirm() is deferred so that it runs inside the modal loop; here it shows the
                // loop message, which the answerer closes, and the dialog stays open.
                add.CallAfter([&add] { add.confirm(); });
                step = 1;
            } else if (step == 1 && answers.messages().size() == 1) {
                // Index 1 is a-off, which has no parent chain back to gw; alarm index 2 stores 1
                // and remind index 1 stores 0.
                add.alarmPanel()->parentChoice()->SetSelection(1);
                add.alarmPanel()->alarmOnChoice()->SetSelection(2);
                add.alarmPanel()->remindChoice()->SetSelection(1);
                add.CallAfter([&add] { add.confirm(); });
                step = 2;
            }
            return ModalAnswerer::kKeepOpen;
        });
        return dialog.ShowModal();
    }();
    ASSERT_EQ(result, wxID_OK);
    // Only the loop was refused, and the second confirm closed the dialog with OK.
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0], wxString::Format(tr("target.parent_loop"), "sw.example"));
    EXPECT_EQ(dialog.target().parent, "a-off.example");
    EXPECT_EQ(dialog.target().alarmOnOverride, 1);
    EXPECT_EQ(dialog.target().remindMinutes, 0);
}

TEST_F(TargetAlarmPanelGui, AStoredParentThatIsGoneShowsAsNone)
{
    Target sw = *targets->find("sw.example");
    // A parent name that is not among the targets.
    sw.parent = "deleted.example";
    AddTargetWindow dialog(nullptr, themes, targets, sw);
    // Each choice sits at its first entry and the spin is disabled; store writes these as an empty
    // parent and -1 for both settings.
    EXPECT_EQ(dialog.alarmPanel()->parentChoice()->GetSelection(), 0);
    EXPECT_EQ(dialog.alarmPanel()->alarmOnChoice()->GetSelection(), 0);
    EXPECT_EQ(dialog.alarmPanel()->remindChoice()->GetSelection(), 0);
    EXPECT_FALSE(dialog.alarmPanel()->remindSpin()->IsEnabled());
    Target stored;
    dialog.alarmPanel()->store(stored);
    EXPECT_EQ(stored.parent, "");
    EXPECT_EQ(stored.alarmOnOverride, -1);
    EXPECT_EQ(stored.remindMinutes, -1);
}

TEST_F(TargetAlarmPanelGui, EveryHostOfTheSeveralHostsModeGetsTheParent)
{
    AddTargetWindow dialog(nullptr, themes, targets);
    // Every name resolves through this stub to one fixed answer.
    dialog.setHostLookup([](const std::string&) -> std::optional<std::string> { return "192.0.2.9"; });
    // Adding: every host in the list may be chosen.
    EXPECT_EQ(items(dialog.alarmPanel()->parentChoice()),
              (std::vector<wxString>{tr("target.parent_none"), "a-off.example", "gw.example", "sw.example"}));
    ModalAnswerer answers;
    bool started = false;
    const int result = [&] {
        answers.act([&](wxDialog& d) {
            auto& add = static_cast<AddTargetWindow&>(d);
            if (!started) {
                started = true;
                add.setSeveralMode(true);
                // Two hosts, one per line, are taken in by addFromCatalogue before the alarm
                // settings are chosen.
                add.hostsField()->SetValue("p1.example\np2.example");
                add.addFromCatalogue();
                // Index 3 is sw.example; remind index 2 takes its minutes, 20, from the spin.
                add.alarmPanel()->parentChoice()->SetSelection(3);
                add.alarmPanel()->remindChoice()->SetSelection(2);
                add.alarmPanel()->remindSpin()->SetValue(20);
                add.CallAfter([&add] { add.confirm(); });
            }
            return ModalAnswerer::kKeepOpen;
        });
        return dialog.ShowModal();
    }();
    ASSERT_EQ(result, wxID_OK);
    ASSERT_EQ(dialog.batchTargets().size(), 2u);
    // The parent and reminder chosen once reach each target of the batch.
    for (const Target& t : dialog.batchTargets()) {
        EXPECT_EQ(t.parent, "sw.example") << t.hostname;
        EXPECT_EQ(t.remindMinutes, 20) << t.hostname;
    }
}
