/*
 * Runs the dialog that edits the service catalogue of the TargetStore: a sortable list of the
 * entries, buttons beside it to delete the selected entry or set its slow threshold, and a form
 * that adds a new one. The list is filled from targets_->services(). Each row's id maps in
 * rowServices_ to its protocol and port, which is how the handlers find the catalogue entry again
 * after a header click has re-sorted the rows. Every change goes to the store first and reaches
 * the list, and changed_, only when it was saved. The protocol box enables the UDP request and
 * HTTP status fields, and for UDP the chosen request and the port follow each other.
 */
#include "ui/edit_service_window.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <iterator>

#include "controls/beveled_panel.h"
#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/count_format.h"
#include "controls/gradient_button.h"
#include "controls/message_dialog_ex.h"
#include "controls/colour_contrast.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "targets/target_store.h"
#include "ui/section_title.h"
#include "ui/service_entry_check.h"

namespace {

// The port a new entry starts with, and the one that replaces the ICMP port 0 when another
// protocol is picked.
constexpr int kDefaultPort = 80;
constexpr int kColName = 0, kColPort = 1, kColProtocol = 2, kColSlow = 3, kColDetail = 4;
// Items of the protocol box, in this order.
constexpr int kItemTcp = 0, kItemIcmp = 1;
// Indexed by the protocol box's selection, so it lists the protocols in the order of the box's
// items made in BuildControls.
constexpr Protocol kItemProtocols[] = {Protocol::TCP, Protocol::ICMP, Protocol::UDP, Protocol::HTTP, Protocol::HTTPS};
constexpr int kDefaultHttpStatus = 200;
// Rows the catalogue shows without scrolling.
constexpr int kVisibleRows = 12;

// The requests a UDP check can send; the engine picks one by the port.
struct UdpRequest {
    const char* name;
    std::uint16_t port;
};
// Their order is the order of the payload choice's items: an entry's index is what PayloadForPort
// returns and what OnPayloadChanged reads back.
constexpr UdpRequest kUdpRequests[] = {
    {"DNS", 53}, {"NTP", 123}, {"SNMP", 161}, {"IKEv2", 500}, {"IKEv2 NAT-T", 4500}, {"OpenVPN", 1194},
};
// One past the last request, which is also the index of the trailing none item of the payload
// choice: six requests make it 6.
constexpr int kPayloadNone = static_cast<int>(std::size(kUdpRequests));

// The request a UDP port selects (SNMP traps are asked as SNMP), or none.
int PayloadForPort(int port)
{
    // Port 162 gives index 2, the SNMP entry at 161. Any other port is searched linearly, so the
    // first match wins, and a port with no request yields kPayloadNone.
    if (port == 162)
        return 2;
    for (int i = 0; i < kPayloadNone; ++i)
        if (kUdpRequests[i].port == port)
            return i;
    return kPayloadNone;
}

// The Detail column's text: the request a UDP port selects, the expected status for HTTP and
// HTTPS, and empty for ICMP and TCP.
wxString DetailText(const Service& service)
{
    switch (service.protocol) {
    case Protocol::UDP: {
        const int payload = PayloadForPort(service.port);
        return payload == kPayloadNone ? tr("edit_service.payload_none") : wxString(kUdpRequests[payload].name);
    }
    case Protocol::HTTP:
    case Protocol::HTTPS: return FormatCounts(tr("edit_service.expects_status"), {service.httpExpectedStatus});
    case Protocol::ICMP:
    case Protocol::TCP: break;
    }
    return wxString();
}

// A threshold of 0 or less shows as none; 250 shows as 250.
wxString SlowText(std::int32_t thresholdMs)
{
    return thresholdMs > 0 ? wxString::Format("%d", thresholdMs) : tr("common.none");
}

} // namespace

EditServiceWindow::EditServiceWindow(wxWindow* parent, const wxString& title,
                                     std::shared_ptr<ThemeManager> themeManager,
                                     std::shared_ptr<TargetStore> targets)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      themeManager_(themeManager ? std::move(themeManager) : std::make_shared<ThemeManager>()),
      targets_(std::move(targets)), source_(std::make_unique<wxCellViewDefaultDataSource>())
{
    // FillList ends in RecolourRows, which refreshes list_, so the controls must be built first.
    BuildControls();
    FillList();
    list_->SetDataSource(source_.get());

    // The columns as wide as their titles and texts, in any language.
    source_->AutoSizeColumns();
    // Sets the enabled state of the payload and status fields for the starting TCP choice.
    ShowProtocolFields();

    // No OK or Cancel: Return adds, and Escape closes as the close box does.
    // The escape id names no button, so neither key nor close box can ever
    // fall back to the affirmative Add.
    SetAffirmativeId(kAddId);
    SetEscapeId(wxID_CLOSE);
    SetDefaultItem(add_);

    Bind(wxEVT_BUTTON, &EditServiceWindow::OnAdd, this, kAddId);
    Bind(wxEVT_BUTTON, &EditServiceWindow::OnDelete, this, kDeleteId);
    Bind(wxEVT_BUTTON, &EditServiceWindow::OnSetSlow, this, kSetSlowId);
    Bind(wxEVT_COMBOBOX, &EditServiceWindow::OnProtocolChanged, this, kProtocolId);
    Bind(wxEVT_CHOICE, &EditServiceWindow::OnPayloadChanged, this, kPayloadId);
    // Keystrokes reach the payload choice through OnPortText; the arrows reach it through the spin
    // event with the new position.
    port_->Bind(wxEVT_TEXT, &EditServiceWindow::OnPortText, this);
    port_->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& event) {
        FollowPort(event.GetPosition());
        event.Skip();
    });
    list_->Bind(wxEVT_CELLVIEW_SELECTION_CHANGED, [this](wxCommandEvent& event) {
        LoadSelected();
        event.Skip();
    });
    // A header click re-sorts the rows; keep the stripes in display order.
    list_->Bind(wxEVT_CELLVIEW_SORTED, [this](wxCommandEvent&) { RecolourRows(); });
    list_->Bind(wxEVT_CELLVIEW_SELECTION_CHANGED, [this](wxCommandEvent& event) {
        OnSelectionChanged();
        event.Skip();
    });
    Bind(wxEVT_BUTTON, &EditServiceWindow::OnSetContent, this, kSetContentId);

    // Room for the rows and every column in full; longer translations or
    // larger fonts may need more, never less. The list takes any extra height.
    const int rowHeight = source_->GetRowCount() > 0 ? list_->GetRowHeight(0) : FromDIP(20);
    const int scrollbar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list_);
    list_->SetMinSize(wxSize(list_->GetTotalWidth() + std::max(scrollbar, FromDIP(16)) + FromDIP(4),
                             list_->GetHeaderHeight() + kVisibleRows * rowHeight + FromDIP(4)));
    const wxSize fitted = GetBestSize();
    // The dialog is at least 500 DIP wide, and as tall as its contents need.
    const wxSize minimum(std::max(FromDIP(500), fitted.x), fitted.y);
    SetSizeHints(minimum);
    SetSize(minimum);
    Centre(wxBOTH);
    name_->SetFocus();
}

EditServiceWindow::~EditServiceWindow()
{
    // The list still points at the source, which goes before the list does.
    if (list_)
        list_->SetDataSource(nullptr);
}

// Builds the three sections top to bottom inside one beveled panel. The list row takes all extra
// height, while the form row keeps its best height.
void EditServiceWindow::BuildControls()
{
    const Theme& theme = themeManager_->current();
    const int gap = FromDIP(6);
    const int border = FromDIP(8);

    auto* outer = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* box = new wxBoxSizer(wxVERTICAL);

    // 1. The catalogue.
    box->Add(CreateSectionTitle(outer, tr("edit_service.list")), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    list_ = new wxCellView(outer, kListId);
    list_->SetSelectionMode(wxCellView::kSelectRow);
    // Below the last row the list shows the desktop's own list colour, which
    // is dark on a dark desktop.
    list_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    source_->AddColumn(wxColumn(tr("target.service_name"), FromDIP(140), 0, true));
    wxColumn portColumn(tr("common.port"), FromDIP(70), 1, true);
    // Numeric sorting puts port 80 before 443, where text sorting would put "443" first.
    portColumn.SetSortType(wxColumn::kSortNumeric);
    source_->AddColumn(portColumn);
    source_->AddColumn(wxColumn(tr("common.protocol"), FromDIP(80), 2, false));
    wxColumn slowColumn(tr("edit_service.col_slow"), FromDIP(90), 1, true);
    slowColumn.SetSortType(wxColumn::kSortNumeric);
    source_->AddColumn(slowColumn);
    source_->AddColumn(wxColumn(tr("edit_service.col_detail"), FromDIP(110), 0, false));
    // What acts on the selected entry stands beside the list, and Add beside
    // the form: a row of buttons under each would cost the list its rows on
    // a low screen.
    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    listRow->Add(list_, 1, wxEXPAND);
    auto* listButtons = new wxBoxSizer(wxVERTICAL);
    delete_ = new wxGradientButton(outer, kDeleteId, tr("common.delete"), theme);
    setSlow_ = new wxGradientButton(outer, kSetSlowId, tr("edit_service.set_slow"), theme);
    listButtons->Add(delete_, 0, wxEXPAND | wxBOTTOM, gap);
    listButtons->Add(setSlow_, 0, wxEXPAND);
    listRow->Add(listButtons, 0, wxLEFT, border);
    box->Add(listRow, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);

    // 2. The content check of the selected entry.
    BuildContentCheck(outer, box);

    // 3. A new entry.
    box->Add(CreateSectionTitle(outer, tr("edit_service.add_new")), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    auto* form = new wxPanel(outer, wxID_ANY);
    // Two pairs a row, so that the list keeps its height.
    auto* grid = new wxFlexGridSizer(4, gap, gap);
    grid->AddGrowableCol(1);
    const auto label = [form, grid](const wxString& text) {
        grid->Add(new wxStaticText(form, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    };
    // Made in reading order, which is also the order of the Tab key.
    label(tr("common.name"));
    name_ = new wxTextCtrl(form, kNameId, wxEmptyString);
    grid->Add(name_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    label(tr("common.port"));
    // Range 1 to 65535; OnProtocolChanged widens it to 0 only while ICMP is chosen.
    port_ = new wxSpinCtrl(form, kPortId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                           65535, kDefaultPort);
    grid->Add(port_, 0, wxALIGN_CENTER_VERTICAL);

    label(tr("common.protocol"));
    const wxString items[] = {"TCP", "ICMP", "UDP", "HTTP", "HTTPS"};
    protocol_ = new wxComboBox(form, kProtocolId, items[kItemTcp], wxDefaultPosition, wxDefaultSize,
                               static_cast<int>(std::size(items)), items, wxCB_READONLY);
    protocol_->SetSelection(kItemTcp);
    grid->Add(protocol_, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    label(tr("edit_service.slow_threshold"));
    // A value of 0 is shown in the list as none.
    slow_ = new wxSpinCtrl(form, kSlowId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                           kMaxSlowThresholdMs, 0);
    slow_->SetToolTip(tr("edit_service.slow_threshold_hint"));
    grid->Add(slow_, 0, wxALIGN_CENTER_VERTICAL);

    label(tr("edit_service.payload"));
    payload_ = new wxChoice(form, kPayloadId);
    for (const UdpRequest& request : kUdpRequests)
        payload_->Append(wxString::Format("%s (%u)", request.name, static_cast<unsigned>(request.port)));
    // Appended after the six requests, so its index is kPayloadNone, the starting selection.
    payload_->Append(tr("edit_service.payload_none"));
    payload_->SetSelection(kPayloadNone);
    payload_->SetToolTip(tr("edit_service.payload_hint"));
    grid->Add(payload_, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    label(tr("edit_service.expected_status"));
    // Only the HTTP status range 100 to 599 can be entered.
    status_ = new wxSpinCtrl(form, kStatusId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 100,
                             599, kDefaultHttpStatus);
    status_->SetToolTip(tr("edit_service.expected_status_hint"));
    grid->Add(status_, 0, wxALIGN_CENTER_VERTICAL);
    form->SetSizer(grid);
    auto* formRow = new wxBoxSizer(wxHORIZONTAL);
    formRow->Add(form, 1, wxEXPAND);
    add_ = new wxGradientButton(outer, kAddId, tr("common.add"), theme);
    formRow->Add(add_, 0, wxALIGN_BOTTOM | wxLEFT, border);
    box->Add(formRow, 0, wxEXPAND | wxALL, border);

    outer->SetSizer(box);
    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(outer, 1, wxEXPAND);
    SetSizer(fill);
}

void EditServiceWindow::FillList()
{
    source_->ClearRows();
    rowServices_.clear();
    // Rows are appended in catalogue order; only a header click changes their order afterwards.
    const TargetStore::Services catalogue = targets_->services();
    for (const Service& service : *catalogue)
        AppendRow(service);
    RecolourRows();
}

void EditServiceWindow::AppendRow(const Service& service)
{
    wxArrayString texts;
    texts.Add(Translations::fromUtf8Lossy(service.name));
    // ICMP has no port, so its row shows a not-available text in place of a number.
    texts.Add(service.protocol == Protocol::ICMP ? tr("common.not_available") : wxString::Format("%u", service.port));
    texts.Add(wxString::FromUTF8(toString(service.protocol)));
    texts.Add(SlowText(service.slowThresholdMs));
    texts.Add(DetailText(service));
    source_->AddRow(texts);
    // AddRow appends, so the new row is the last one. Its id, not its index, keys rowServices_,
    // because sorting moves rows.
    const wxString id = source_->GetRowId(source_->GetRowCount() - 1);
    rowServices_[id] = {service.protocol, service.port};
}

void EditServiceWindow::RecolourRows()
{
    const Theme& theme = themeManager_->current();
    const wxColour stripes[] = {theme.rowColour(), theme.altRowColour()};
    // Stripes follow the display position, row % 2, so they must be recomputed after every add,
    // delete and sort.
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const wxColour& background = stripes[row % 2];
        // Theme text follows the desktop; the stripes may be fixed pastels.
        const wxColour text = contrast::ReadableOn(theme.textColour(), background);
        wxRow& cells = source_->GetRow(row);
        for (unsigned col = 0; col < source_->GetColumnCount(); ++col) {
            cells.SetItemBackgroundColour(background, col);
            cells.SetItemTextColour(text, col);
        }
    }
    list_->Refresh();
}

void EditServiceWindow::ShowWarning(const wxString& message)
{
    wxMessageBoxEx(message, tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
}

bool EditServiceWindow::IcmpChosen() const
{
    return protocol_->GetSelection() == kItemIcmp;
}

Protocol EditServiceWindow::ChosenProtocol() const
{
    const int item = protocol_->GetSelection();
    // A selection of -1, when nothing is chosen, falls back to TCP.
    return item >= 0 && item < static_cast<int>(std::size(kItemProtocols)) ? kItemProtocols[item] : Protocol::TCP;
}

void EditServiceWindow::ShowProtocolFields()
{
    const Protocol protocol = ChosenProtocol();
    payload_->Enable(protocol == Protocol::UDP);
    status_->Enable(protocol == Protocol::HTTP || protocol == Protocol::HTTPS);
    // Only UDP re-derives the request from the port; for other protocols the disabled choice keeps
    // what it showed.
    if (protocol == Protocol::UDP)
        FollowPort(port_->GetValue());
}

void EditServiceWindow::FollowPort(int port)
{
    payload_->SetSelection(PayloadForPort(port));
}

void EditServiceWindow::OnPayloadChanged(wxCommandEvent&)
{
    // Picking NTP sets port 123 and drops any typed text, so ServiceFromInputs reads the control;
    // an empty name takes the request's name. Picking none recomputes from the port, so on port 53
    // the choice snaps back to DNS.
    const int choice = payload_->GetSelection();
    if (choice >= 0 && choice < kPayloadNone) {
        port_->SetValue(kUdpRequests[choice].port);
        portTyped_ = false;
        if (name_->GetValue().empty())
            name_->ChangeValue(kUdpRequests[choice].name);
        return;
    }
    // The port decides the request: one that has a request keeps it.
    FollowPort(port_->GetValue());
}

void EditServiceWindow::LoadSelected()
{
    const int row = list_->GetSelectedRow();
    // No selection, or a stale index, leaves the form as it is.
    if (row < 0 || static_cast<unsigned>(row) >= source_->GetRowCount())
        return;
    const auto shown = rowServices_.find(source_->GetRowId(static_cast<unsigned>(row)));
    if (shown == rowServices_.end())
        return;
    // The row's protocol and port find the entry; an entry no longer in the catalogue leaves the
    // form unchanged.
    const TargetStore::Services catalogue = targets_->services();
    const auto entry = std::find_if(catalogue->begin(), catalogue->end(), [&](const Service& s) {
        return s.protocol == shown->second.first && s.port == shown->second.second;
    });
    if (entry == catalogue->end())
        return;
    const auto item = std::find(std::begin(kItemProtocols), std::end(kItemProtocols), entry->protocol);
    // SetSelection sends no combo event, so OnProtocolChanged is called by hand to set the port
    // range and the name field for that protocol.
    protocol_->SetSelection(static_cast<int>(item - std::begin(kItemProtocols)));
    wxCommandEvent changed(wxEVT_COMBOBOX, kProtocolId);
    OnProtocolChanged(changed);
    // Set after OnProtocolChanged, which fills in the ICMP name or clears it.
    name_->ChangeValue(Translations::fromUtf8Lossy(entry->name));
    // An ICMP entry keeps the port 0 that OnProtocolChanged set.
    if (entry->protocol != Protocol::ICMP)
        port_->SetValue(entry->port);
    portTyped_ = false;
    status_->SetValue(entry->protocol == Protocol::HTTP || entry->protocol == Protocol::HTTPS
                          ? entry->httpExpectedStatus
                          : kDefaultHttpStatus);
    // A stored threshold outside the spin range shows at the nearest limit, for example -5 as 0.
    slow_->SetValue(std::clamp(entry->slowThresholdMs, 0, kMaxSlowThresholdMs));
    ShowProtocolFields();
}

Service EditServiceWindow::ServiceFromInputs() const
{
    Service service;
    service.name = name_->GetValue().utf8_string();
    service.protocol = ChosenProtocol();
    if (!IcmpChosen())
        service.port = static_cast<std::uint16_t>(ParsePortText(portTyped_ ? typedPortText_ : port_->GetTextValue()));
    service.isDefault = false;
    service.httpExpectedStatus =
        service.protocol == Protocol::HTTP || service.protocol == Protocol::HTTPS ? status_->GetValue()
                                                                                  : kDefaultHttpStatus;
    service.slowThresholdMs = slow_->GetValue();
    return service;
}

void EditServiceWindow::OnAdd(wxCommandEvent&)
{
    const Service service = ServiceFromInputs();
    // Each problem shows its warning and keeps the inputs, so the user can correct them and add
    // again.
    switch (CheckNewService(service, *targets_->services())) {
    case ServiceEntryProblem::SingleIcmp:
        ShowWarning(tr("edit_service.single_icmp"));
        return;
    case ServiceEntryProblem::NameRequired:
        ShowWarning(tr("edit_service.name_required"));
        name_->SetFocus();
        return;
    case ServiceEntryProblem::NameTooLong:
        ShowWarning(FormatCounts(tr("edit_service.name_too_long"), {static_cast<long long>(kMaxServiceNameLength)}));
        name_->SetFocus();
        return;
    case ServiceEntryProblem::InvalidPort:
        ShowWarning(tr("edit_service.invalid_port"));
        // Once the field shows the value the control put in place of the
        // typed text, that value is what the user sees and may add.
        if (port_->GetTextValue() != typedPortText_)
            portTyped_ = false;
        port_->SetFocus();
        port_->SetSelection(-1, -1);
        return;
    case ServiceEntryProblem::Duplicate:
        ShowWarning(FormatValues(tr("edit_service.duplicate"),
                                 {name_->GetValue(), wxString::Format("%u", service.port),
                                  wxString::FromUTF8(toString(service.protocol))}));
        return;
    case ServiceEntryProblem::None:
        break;
    }

    // The store is written first; the list shows the entry only once it was saved.
    if (targets_->addService(service) == TargetStore::Change::NotSaved) {
        // The entries stay, to be added again.
        ShowWarning(tr("edit_service.not_saved"));
        return;
    }
    changed_ = true;
    AppendRow(service);
    RecolourRows();
    const unsigned rows = source_->GetRowCount();
    // The new row is the last one, so selecting and scrolling to it brings it into view.
    list_->SelectRowById(source_->GetRowId(rows - 1));
    list_->Scroll(-1, static_cast<int>(rows));
    list_->Refresh();

    // Name, port and status are reset; protocol, slow threshold and payload stay for a run of
    // similar entries, and ShowProtocolFields re-derives the UDP request from port 80.
    name_->Clear();
    port_->SetValue(kDefaultPort);
    status_->SetValue(kDefaultHttpStatus);
    portTyped_ = false;
    ShowProtocolFields();
    name_->SetFocus();
}

void EditServiceWindow::OnDelete(wxCommandEvent&)
{
    const int row = list_->GetSelectedRow();
    // Without a selected row nothing is deleted.
    if (row < 0 || static_cast<unsigned>(row) >= source_->GetRowCount()) {
        ShowWarning(tr("edit_service.select_delete"));
        return;
    }
    const wxString id = source_->GetRowId(static_cast<unsigned>(row));
    const auto shown = rowServices_.find(id);
    if (shown == rowServices_.end()) {
        ShowWarning(tr("edit_service.select_delete"));
        return;
    }

    const TargetStore::Services catalogue = targets_->services();
    const auto entry = std::find_if(catalogue->begin(), catalogue->end(), [&](const Service& s) {
        return s.protocol == shown->second.first && s.port == shown->second.second;
    });
    // A row whose entry is no longer in the catalogue is still taken off the list, without a store
    // call and without setting changed_.
    if (entry != catalogue->end()) {
        // Default entries are refused before any store call.
        if (entry->isDefault) {
            ShowWarning(tr("edit_service.cannot_delete_default"));
            return;
        }
        if (targets_->removeService(*entry) == TargetStore::Change::NotSaved) {
            ShowWarning(tr("edit_service.not_saved"));
            return;
        }
        changed_ = true;
    }

    // The selection must not slide onto the next entry, where a second
    // Delete would remove something the user did not pick.
    list_->SelectRowById(wxEmptyString);
    // The map entry goes with its row, so rowServices_ keeps exactly the ids of the rows shown.
    rowServices_.erase(shown);
    source_->RemoveRow(static_cast<unsigned>(row));
    RecolourRows();
}

void EditServiceWindow::OnSetSlow(wxCommandEvent&)
{
    const int row = list_->GetSelectedRow();
    // A missing selection and an unmapped row both end in the same warning.
    const auto shown = row < 0 || static_cast<unsigned>(row) >= source_->GetRowCount()
                           ? rowServices_.end()
                           : rowServices_.find(source_->GetRowId(static_cast<unsigned>(row)));
    if (shown == rowServices_.end()) {
        ShowWarning(tr("edit_service.select_slow"));
        return;
    }
    const TargetStore::Services catalogue = targets_->services();
    const auto entry = std::find_if(catalogue->begin(), catalogue->end(), [&](const Service& s) {
        return s.protocol == shown->second.first && s.port == shown->second.second;
    });
    if (entry == catalogue->end())
        return;
    // Only once the store saved it is the Slow cell of the selected row rewritten, from the same
    // spin value.
    if (targets_->setServiceSlowThreshold(*entry, slow_->GetValue()) == TargetStore::Change::NotSaved) {
        ShowWarning(tr("edit_service.not_saved"));
        return;
    }
    changed_ = true;
    source_->SetCellText(SlowText(slow_->GetValue()), static_cast<unsigned>(row), kColSlow);
    list_->Refresh();
}

void EditServiceWindow::OnProtocolChanged(wxCommandEvent&)
{
    const wxString icmpName = tr("edit_service.icmp_ping");
    if (IcmpChosen()) {
        // The one ICMP entry has no port; 0 is outside the range for TCP.
        port_->SetRange(0, 65535);
        port_->SetValue(0);
        port_->Disable();
        name_->ChangeValue(icmpName);
        name_->Disable();
        portTyped_ = false;
        ShowProtocolFields();
        return;
    }
    name_->Enable();
    port_->Enable();
    // Port 0 left by ICMP becomes 80 before the range narrows to 1 to 65535, so it is never
    // clamped to 1.
    if (port_->GetValue() == 0)
        port_->SetValue(kDefaultPort);
    port_->SetRange(1, 65535);
    // Only the ICMP name is cleared; a name the user typed stays.
    if (name_->GetValue() == icmpName)
        name_->Clear();
    ShowProtocolFields();
}

void EditServiceWindow::OnPortText(wxCommandEvent& event)
{
    // Only typing counts: when the field loses the focus the control replaces
    // a text outside its range by the nearest limit, without the focus, and
    // that must not turn a bad entry into a different port unseen.
    if (wxWindow::FindFocus() == port_) {
        // The raw text is kept as typed, so 70000 reaches the check unchanged instead of as 65535.
        typedPortText_ = port_->GetTextValue();
        portTyped_ = true;
        if (ChosenProtocol() == Protocol::UDP)
            FollowPort(ParsePortText(typedPortText_));
    }
    event.Skip();
}
