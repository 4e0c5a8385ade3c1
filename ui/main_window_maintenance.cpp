// MainWindow: maintenance windows of groups, the quiet time, and what both
// change in the list and the alarms.
#include "ui/main_window.h"

#include <wx/textdlg.h>

#include <algorithm>
#include <ctime>

#include "controls/message_dialog_ex.h"
#include "core/app_config.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "targets/target_store.h"
#include "ui/maintenance_dialog.h"

namespace {

// The windows every member has, in the first member's order.
MaintenanceWindows sharedWindows(const std::vector<const Target*>& members)
{
    // Each window of the first member is kept if every member has it, and is added only once even
    // if the first member lists it twice; for example, A {w1, w2, w1} and B {w1} give {w1}.
    MaintenanceWindows shared;
    if (members.empty())
        return shared;
    for (const MaintenanceWindow& window : members.front()->maintenance) {
        const bool everywhere = std::all_of(members.begin(), members.end(), [&](const Target* t) {
            return std::find(t->maintenance.begin(), t->maintenance.end(), window) != t->maintenance.end();
        });
        if (everywhere && std::find(shared.begin(), shared.end(), window) == shared.end())
            shared.push_back(window);
    }
    return shared;
}

}  // namespace

void MainWindow::editGroupMaintenance(const std::string& group)
{
    std::vector<const Target*> members;
    // Only targets in shown_ count, and an empty group name gathers the ungrouped ones.
    for (const Target& target : *shown_)
        if (target.group == group)
            members.push_back(&target);
    if (members.empty())
        return;
    const MaintenanceWindows before = sharedWindows(members);
    const wxString subject = group.empty() ? tr("target.group_ungrouped") : Translations::fromUtf8Lossy(group);
    MaintenanceDialog dialog(this, subject, before);
    // A cancelled dialog, or one that returns the same shared list, leaves every member untouched
    // and skips the save.
    if (dialog.ShowModal() != wxID_OK || dialog.windows() == before)
        return;
    // A group has no record of its own: its windows are those its members
    // share, so that a member keeps the windows only it has.
    std::vector<Target> changed;
    for (const Target* member : members) {
        Target target = *member;
        // Every copy of a window that was shared is dropped before the new list is appended; for
        // example, a member with {w1, w3}, shared {w1} and dialog result {w2} ends with {w3, w2}.
        std::erase_if(target.maintenance, [&](const MaintenanceWindow& w) {
            return std::find(before.begin(), before.end(), w) != before.end();
        });
        target.maintenance.insert(target.maintenance.end(), dialog.windows().begin(), dialog.windows().end());
        changed.push_back(std::move(target));
    }
    bool saved = true;
    for (const Target& target : changed)
        saved = targets_->updateTarget(target) != TargetStore::Change::NotSaved && saved;
    if (!saved)
        wxMessageBoxEx(tr("target.change_not_saved"), tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE,
                       this);
    // The list is rebuilt whether or not every save succeeded.
    resetList(true);
}

void MainWindow::chooseQuietUntil()
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t current = settings_->quietUntil();
    // The field shows the current end while it is still ahead, otherwise one hour from now in
    // minutes; at 14:20 it offers 15:20.
    const std::string shown = current > now ? LocalTime::of(current).text()
                                            : LocalTime::fromMinutes(LocalTime::of(now).minutes() + 60).text();
    wxString text = wxString::FromUTF8(shown);
    for (;;) {
        wxTextEntryDialog ask(this, tr("quiet.prompt"), tr("quiet.title"), text);
        if (ask.ShowModal() != wxID_OK)
            return;
        text = ask.GetValue().Strip(wxString::both);
        // An empty entry stores 0, which isQuiet treats as no quiet time because 0 is not after
        // now.
        if (text.empty()) {
            settings_->setQuietUntil(0);
            break;
        }
        const auto until = LocalTime::parse(text.utf8_string());
        if (!until) {
            wxMessageBoxEx(tr("quiet.bad_time"), tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, this);
            // The prompt opens again with the rejected text kept for correction.
            continue;
        }
        // The local time back to an instant; mktime settles a time that a
        // clock change skips or repeats.
        std::tm parts{};
        // std::tm counts years from 1900 and months from 0, so month 3 is stored as 2.
        parts.tm_year = until->year - 1900;
        parts.tm_mon = until->month - 1;
        parts.tm_mday = until->day;
        parts.tm_hour = until->hour;
        parts.tm_min = until->minute;
        parts.tm_isdst = -1;
        settings_->setQuietUntil(static_cast<std::int64_t>(std::mktime(&parts)));
        break;
    }
    // Reached only after a change; cancelling returns before the status is rewritten.
    setStatus(0, stateText_);
}

bool MainWindow::isQuiet(std::int64_t now) const
{
    // The comparison is strict, so quiet ends at the stored instant itself.
    return settings_->quietUntil() > now;
}

bool MainWindow::isMuted(const ScanResult& result, std::int64_t now) const
{
    // A result is muted by its own maintenance flag or by quiet time, whichever holds.
    return result.maintenance || isQuiet(now);
}

bool MainWindow::inMaintenanceNow(const Target& target, std::int64_t now) const
{
    // The latest result decides once there is one of this pass's time; the
    // windows themselves before, so that a window shows when it begins.
    for (const Service& service : target.services) {
        const auto it = latest_.find({target.hostname, service.name});
        // One service's flag is enough, and a result without the flag does not end a window, since
        // the windows are still checked below.
        if (it != latest_.end() && it->second.maintenance)
            return true;
    }
    return inMaintenance(target.maintenance, now);
}

wxString MainWindow::hostCellText(const Target& target, std::int64_t now) const
{
    wxString host = Translations::fromUtf8Lossy(target.hostname);
    // A disabled target shows only the disabled marker, never the maintenance one as well.
    if (!target.enabled)
        host += " " + tr("target.monitoring_disabled");
    else if (inMaintenanceNow(target, now))
        host += " " + tr("maintenance.marker");
    return host;
}

wxString MainWindow::withQuietNote(const wxString& text) const
{
    // With no settings_ there is no quiet time, and the text is returned unchanged.
    const std::int64_t until = settings_ ? settings_->quietUntil() : 0;
    if (until <= static_cast<std::int64_t>(std::time(nullptr)))
        return text;
    const wxString note = textformat::formatText("main.status_quiet", LocalTime::of(until).text());
    // The note stands alone on empty text and is otherwise joined after " - ".
    return text.empty() ? note : text + " - " + note;
}
