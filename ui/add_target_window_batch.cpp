// AddTargetWindow: the several-hosts mode. The pasted list is parsed, hosts
// already monitored are refused, the rest resolve off the GUI thread with a
// progress bar, and every refused entry is listed with its reason. The hosts
// that passed are handed to the caller as one list, which adds them in one
// transaction.
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <unordered_set>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/colour_contrast.h"
#include "controls/message_dialog_ex.h"
#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "targets/target_store.h"
#include "ui/add_target_window.h"

namespace {

constexpr int kBatchPollMs = 100;
// What "already monitored" looks like: a host name compared as the parser
// compares the listed ones.
std::string presentKey(const std::string& hostname)
{
    const std::string key = hostlist::hostKey(hostname);
    return key.empty() ? hostname : key;
}

} // namespace

wxString AddTargetWindow::problemText(HostListProblem problem)
{
    switch (problem) {
    case HostListProblem::BadSyntax: return tr("target.hosts_bad_syntax");
    case HostListProblem::TooLong: return tr("target.hosts_too_long");
    case HostListProblem::Duplicate: return tr("target.hosts_duplicate");
    case HostListProblem::TooMany: return tr("target.hosts_too_many");
    case HostListProblem::Present: return tr("target.hosts_present");
    case HostListProblem::Unresolved: return tr("target.hosts_unresolved");
    }
    return tr("target.hosts_bad_syntax");
}

wxString AddTargetWindow::refusalText(const HostListRefusal& refusal)
{
    return textformat::formatText("target.hosts_refused_line", static_cast<int>(refusal.line),
                            Translations::fromUtf8Lossy(refusal.text), problemText(refusal.problem));
}

void AddTargetWindow::buildSeveralHosts(wxWindow* parent, wxSizer* into, int gap)
{
    auto* panel = new wxPanel(parent, wxID_ANY);
    severalPanel_ = panel;
    auto* box = new wxBoxSizer(wxVERTICAL);
    // A label, not a hint: the toolkit draws a multi-line field's hint as
    // grey text, and text set while it shows stays grey.
    auto* hint = new wxStaticText(panel, wxID_ANY, tr("target.hosts_hint"));
    // Broken into lines where a translation is longer than the dialog is wide.
    hint->Wrap(FromDIP(470));
    box->Add(hint, 0, wxEXPAND | wxBOTTOM, gap);
    // What was refused is said above the field, and listed beside it: below
    // it, the list would take the services' height on a low screen.
    refusedLabel_ = new wxStaticText(panel, wxID_ANY, tr("target.hosts_refused"));
    box->Add(refusedLabel_, 0, wxEXPAND | wxBOTTOM, gap);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    hostsField_ = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(-1, 110)),
                                 wxTE_MULTILINE | wxHSCROLL);
    hostsField_->SetToolTip(tr("target.hosts_hint"));
    row->Add(hostsField_, 1, wxEXPAND);
    progress_ = new wxGauge(panel, wxID_ANY, 1);
    // One row an entry, in columns, scrolling however many there are.
    refusedList_ = new wxCellView(panel, wxID_ANY);
    wxColumn line(tr("target.hosts_col_line"), FromDIP(50), 1, true);
    line.SetSortType(wxColumn::kSortNumeric);
    refusedRows_->AddColumn(line);
    refusedRows_->AddColumn(wxColumn(tr("target.hosts_col_entry"), FromDIP(150), 0, true));
    refusedRows_->AddColumn(wxColumn(tr("target.hosts_col_reason"), FromDIP(180), 0, true));
    refusedList_->SetDataSource(refusedRows_.get());
    refusedList_->SetSelectionMode(wxCellView::kSelectRow);
    refusedList_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // Line and entry in view without scrolling across, and three rows.
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, refusedList_));
    refusedList_->SetMinSize(
        wxSize(refusedRows_->GetColumnWidth(0) + refusedRows_->GetColumnWidth(1) + bar + FromDIP(4), FromDIP(90)));
    // The list gets the larger share: its reasons are what is read.
    row->Add(refusedList_, 2, wxEXPAND | wxLEFT, gap);
    box->Add(row, 1, wxEXPAND);
    box->Add(progress_, 0, wxEXPAND | wxTOP, gap);
    panel->SetSizer(box);
    into->Add(panel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
    progress_->Hide();
    refusedLabel_->Hide();
    refusedList_->Hide();
    panel->Hide();
    // A changed list must be resolved again before anything is added.
    hostsField_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        batchReady_ = false;
        event.Skip();
    });
}

bool AddTargetWindow::isSeveralMode() const
{
    return severalRadio_ != nullptr && severalRadio_->GetValue();
}

void AddTargetWindow::setSeveralMode(bool several)
{
    if (editMode_ || severalRadio_ == nullptr || batch_)
        return;
    (several ? severalRadio_ : singleRadio_)->SetValue(true);
    for (wxWindow* w : std::initializer_list<wxWindow*>{hostLabel_, hostField_, descriptionLabel_, descriptionField_})
        w->Show(!several);
    severalPanel_->Show(several);
    // The list box takes the room of the service list's stretch.
    if (wxSizer* sizer = severalPanel_->GetParent()->GetSizer())
        sizer->Layout();
    if (wxSizer* outer = severalPanel_->GetParent()->GetContainingSizer()) {
        if (wxSizerItem* item = outer->GetItem(severalPanel_->GetParent()))
            item->SetProportion(several ? 1 : 0);
    }
    fitToScreen();
    (several ? static_cast<wxWindow*>(hostsField_) : hostField_)->SetFocus();
}

void AddTargetWindow::confirmSeveral()
{
    readCommonFields();
    if (target_.services.empty()) {
        wxMessageBoxEx(tr("target.need_service"), tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
        return;
    }
    if (batchReady_) {
        // The list was resolved and shown with its refusals; this OK adds
        // the rest with the settings as they are now.
        for (Target& t : batchTargets_) {
            const std::string host = t.hostname, address = t.ipAddress;
            t = target_;
            t.hostname = host;
            t.ipAddress = address;
            t.description.clear();
        }
        EndModal(wxID_OK);
        return;
    }
    HostList list = parseHostList(hostsField_->GetValue().utf8_string());
    std::unordered_set<std::string> present;
    const TargetStore::Targets current = targets_->targets();
    for (const Target& t : *current)
        present.insert(presentKey(t.hostname));
    batchEntries_.clear();
    batchRefused_ = std::move(list.refused);
    for (HostListEntry& entry : list.hosts) {
        if (present.count(entry.key) != 0)
            batchRefused_.push_back({entry.line, entry.host, HostListProblem::Present});
        else
            batchEntries_.push_back(std::move(entry));
    }
    if (batchEntries_.empty() && batchRefused_.empty()) {
        wxMessageBoxEx(tr("target.need_hosts"), tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
        hostsField_->SetFocus();
        return;
    }
    if (batchEntries_.empty()) {
        showRefusals(batchRefused_, tr("target.hosts_none_left"));
        return;
    }
    std::vector<std::string> hosts;
    hosts.reserve(batchEntries_.size());
    for (const HostListEntry& entry : batchEntries_)
        hosts.push_back(entry.host);
    progress_->SetRange(static_cast<int>(hosts.size()));
    progress_->SetValue(0);
    progress_->Show();
    refusedLabel_->Hide();
    refusedList_->Hide();
    severalPanel_->Layout();
    batch_ = std::make_unique<HostBatchResolver>(std::move(hosts), batchLookup_);
    setResolving(true);
    // setResolving leaves Cancel on: it stops the lookups.
    batchTimer_.Start(kBatchPollMs);
}

void AddTargetWindow::onBatchTimer(wxTimerEvent&)
{
    if (!batch_)
        return;
    progress_->SetValue(static_cast<int>(batch_->done()));
    if (batch_->finished())
        finishBatch();
}

void AddTargetWindow::cancelBatch()
{
    batchTimer_.Stop();
    batch_.reset();  // cancels the hosts not yet started
    progress_->Hide();
    setResolving(false);
    severalPanel_->Layout();
    hostsField_->SetFocus();
}

void AddTargetWindow::finishBatch()
{
    batchTimer_.Stop();
    const auto answers = batch_->results();
    batch_.reset();
    setResolving(false);
    progress_->Hide();
    batchTargets_.clear();
    for (std::size_t i = 0; i < batchEntries_.size() && i < answers.size(); ++i) {
        if (!answers[i]) {
            batchRefused_.push_back({batchEntries_[i].line, batchEntries_[i].host, HostListProblem::Unresolved});
            continue;
        }
        Target t = target_;
        t.hostname = batchEntries_[i].host;
        t.ipAddress = *answers[i];
        t.description.clear();
        batchTargets_.push_back(std::move(t));
    }
    if (batchRefused_.empty()) {
        EndModal(wxID_OK);
        return;
    }
    batchReady_ = !batchTargets_.empty();
    showRefusals(batchRefused_,
                 batchReady_ ? textformat::formatText("target.hosts_summary", static_cast<int>(batchTargets_.size()),
                                                      static_cast<int>(batchRefused_.size()))
                             : tr("target.hosts_none_left"));
}

void AddTargetWindow::showRefusals(const std::vector<HostListRefusal>& refused, const wxString& summary)
{
    // In line order, whatever step refused them.
    std::vector<std::size_t> order(refused.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return refused[a].line < refused[b].line; });
    // A pasted line may be very long: the list shows its start.
    constexpr std::size_t kShownChars = 120;
    const Theme& theme = themeManager_->current();
    refusedRows_->ClearRows();
    for (const std::size_t i : order) {
        wxString entry = Translations::fromUtf8Lossy(refused[i].text);
        if (entry.length() > kShownChars)
            entry = entry.Left(kShownChars) + wxString::FromUTF8("\u2026");
        wxArrayString texts;
        texts.Add(wxString::Format("%d", static_cast<int>(refused[i].line)));
        texts.Add(entry);
        texts.Add(problemText(refused[i].problem));
        refusedRows_->AddRow(texts);
        const unsigned row = refusedRows_->GetRowCount() - 1;
        const wxColour background = row % 2 == 0 ? theme.rowColour() : theme.altRowColour();
        for (unsigned col = 0; col < refusedRows_->GetColumnCount(); ++col) {
            refusedRows_->SetCellBackgroundColour(background, row, col);
            refusedRows_->SetCellTextColour(contrast::ReadableOn(theme.textColour(), background), row, col);
        }
    }
    // The reasons are short sentences: their column shows them whole.
    int reasonWidth = refusedList_->GetTextExtent(refusedRows_->GetColumnTitle(2)).x;
    for (const HostListRefusal& refusal : refused)
        reasonWidth = std::max(reasonWidth, refusedList_->GetTextExtent(problemText(refusal.problem)).x);
    refusedRows_->SetColumnWidth(2, std::max(refusedRows_->GetColumnWidth(2), reasonWidth + FromDIP(16)));
    refusedLabel_->SetLabelText(summary);
    refusedLabel_->Wrap(std::max(FromDIP(200), severalPanel_->GetClientSize().x));
    refusedLabel_->Show();
    refusedList_->Show();
    refusedList_->Refresh();
    severalPanel_->Layout();
    fitToScreen();
}
