/*
 * A dialog that adds a target, one host or a pasted list of several, or edits an existing one.
 * Both constructors call create, which builds the layout, fills the catalogue, loads target_ when
 * editing and binds the events. target_ is the working copy: adding and removing services change
 * it at once, while the services_ data source mirrors its services row for row, and
 * readCommonFields copies the other controls into it on confirm. Adding one host resolves it in
 * the background through HostLookup, polled by lookupTimer_ with the controls disabled, and
 * finishAdd then ends the modal loop. fitToScreen recomputes the minimum and the actual size
 * whenever the shown parts change.
 */
#include "ui/add_target_window.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <set>

#include "controls/beveled_panel.h"
#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/gradient_button.h"
#include "controls/message_dialog_ex.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "model/host_address.h"
#include "targets/target_store.h"
#include "ui/host_lookup.h"
#include "ui/maintenance_panel.h"
#include "ui/section_title.h"
#include "ui/target_alarm_panel.h"
#include "ui/target_actions_dialog.h"
#include "controls/colour_contrast.h"

namespace {

// The lookup is polled up to twenty times a second.
constexpr int kLookupPollMs = 50;
// Kept free of the screen's height for a title bar and a desktop panel.
constexpr int kScreenMarginDip = 80;
// The dialog asks no more height than a laptop's screen has, however tall
// this one is: whoever wants more rows makes it taller.
constexpr int kLaptopScreenHeightDip = 720;
// Nor, to show more of a list, more width than such a screen has.
constexpr int kLaptopScreenWidthDip = 1280;
// Height beyond the least the service list is given when there is room.
constexpr int kListExtraDip = 60;
// Height of the buttons and the advanced section's title and frame.
constexpr int kAdvancedChromeDip = 110;
// Height of the pasted hosts' field, and the least it shrinks to on a low
// screen (three lines).
constexpr int kHostsWantedDip = 110;
constexpr int kHostsLeastDip = 60;

// Builds "<name> (<protocol>:<port>)"; ICMP has no port, so it shows just "<name> (<protocol>)".
wxString catalogueLabel(const Service& service)
{
    wxString label = Translations::fromUtf8Lossy(service.name) + " (" +
                     wxString::FromUTF8(toString(service.protocol));
    if (service.protocol != Protocol::ICMP)
        label += wxString::Format(":%d", static_cast<int>(service.port));
    return label + ")";
}

// A section of the dialog: its bold title, then the panel its controls go on.
wxBeveledPanel* addSection(wxWindow* outer, wxSizer* column, const wxString& title, int gap)
{
    // The title goes straight into the column, but the returned panel is not added: the caller
    // adds it after filling it.
    column->Add(CreateSectionTitle(outer, title), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    return new wxBeveledPanel(outer, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_NONE,
                              wxBEVEL_SUNKEN);
}

// Forgets the sizes measured before: a window keeps its best size until told,
// and a list shown or a label wrapped since changes it.
void forgetBestSizes(wxWindow* window)
{
    // Top-level children, such as dialogs owned by this window, are skipped, since their sizes do
    // not count in this one's.
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            forgetBestSizes(child);
    window->InvalidateBestSize();
}

// No parent window is given.
void warn(const wxString& message)
{
    wxMessageBoxEx(message, tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
}

} // namespace

AddTargetWindow::AddTargetWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                                 std::shared_ptr<const TargetStore> targets, std::shared_ptr<AppConfig> settings)
    : wxDialog(parent, wxID_ANY, tr("add_target.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      themeManager_(std::move(themeManager)), targets_(std::move(targets)), settings_(std::move(settings))
{
    // Add mode: target_ starts default-constructed and gets its host only in finishAdd.
    create(false);
}

AddTargetWindow::AddTargetWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                                 std::shared_ptr<const TargetStore> targets, const Target& target,
                                 std::shared_ptr<AppConfig> settings)
    : wxDialog(parent, wxID_ANY, tr("edit_target.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      themeManager_(std::move(themeManager)), targets_(std::move(targets)), settings_(std::move(settings)),
      target_(target)
{
    // Edit mode works on a copy of the given target; it changes only through this dialog's own
    // steps.
    create(true);
}

AddTargetWindow::~AddTargetWindow()
{
    // The timers stop first, so neither fires into a dialog being torn down. The lists drop their
    // data sources because the unique_ptrs holding those are destroyed with the members, before
    // the wxDialog base destroys the child windows.
    lookupTimer_.Stop();
    batchTimer_.Stop();
    if (serviceList_ != nullptr)
        serviceList_->SetDataSource(nullptr);
    if (refusedList_ != nullptr)
        refusedList_->SetDataSource(nullptr);
}

void AddTargetWindow::create(bool editMode)
{
    editMode_ = editMode;
    // Made before buildLayout, which hands them to the lists.
    services_ = std::make_unique<wxCellViewDefaultDataSource>();
    refusedRows_ = std::make_unique<wxCellViewDefaultDataSource>();
    // Owned by the dialog, the timers send their events here; they are bound below by their ids.
    lookupTimer_.SetOwner(this);
    batchTimer_.SetOwner(this);
    buildLayout();
    // The catalogue choice exists only after buildLayout, and fillFromTarget needs the layout too.
    fillCatalogue();
    if (editMode_)
        fillFromTarget();
    // Further per-target settings go here: a panel made on advancedPane() and
    // handed to addAdvancedPanel(), loaded from target_ here and written back
    // in readCommonFields().
    showAdvanced(settings_ && settings_->advancedShown());
    Centre(wxBOTH);

    // Button clicks from the panels' children reach the dialog as command events, so binding by id
    // here catches them.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addFromCatalogue(); }, AddButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { removeService(); }, RemoveButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addOtherService(); }, OtherAddButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The choice is remembered only when there are settings to keep it in.
        showAdvanced(!isAdvancedShown());
        if (settings_)
            settings_->setAdvancedShown(isAdvancedShown());
    }, AdvancedButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); }, OkButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The actions dialog gets a copy of target_; target_ changes only when it ends with OK.
        TargetActionsDialog dialog(this, themeManager_, target_);
        if (dialog.ShowModal() == wxID_OK)
            dialog.applyTo(target_);
    }, ChecksActionsButton);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // While a list resolves, Cancel stops that and keeps the list to edit.
        if (batch_)
            cancelBatch();
        else
            EndModal(wxID_CANCEL);
    }, CancelButton);
    // Return confirms and Escape cancels, through the themed buttons.
    SetAffirmativeId(OkButton);
    SetEscapeId(CancelButton);
    Bind(wxEVT_TIMER, &AddTargetWindow::onLookupTimer, this, lookupTimer_.GetId());
    Bind(wxEVT_TIMER, &AddTargetWindow::onBatchTimer, this, batchTimer_.GetId());
    // One handler for both radios: the spin is enabled only while the own period is chosen.
    auto onPeriodRadio = [this](wxCommandEvent& event) {
        periodSpin_->Enable(event.GetId() == CustomPeriodRadio);
    };
    globalRadio_->Bind(wxEVT_RADIOBUTTON, onPeriodRadio);
    ownTlsWarnBox_->Bind(wxEVT_CHECKBOX,
                         [this](wxCommandEvent& event) { tlsWarnSpin_->Enable(event.IsChecked()); });
    customRadio_->Bind(wxEVT_RADIOBUTTON, onPeriodRadio);

    (editMode_ ? descriptionField_ : hostField_)->SetFocus();
}

void AddTargetWindow::buildLayout()
{
    // The theme is read once; the buttons made here keep it.
    const Theme& theme = themeManager_->current();
    const int gap = FromDIP(6);
    auto* outer = new wxBeveledPanel(this);
    auto* column = new wxBoxSizer(wxVERTICAL);

    // Host.
    auto* info = addSection(outer, column, tr("target.information"), gap);
    auto* infoBox = new wxBoxSizer(wxVERTICAL);
    // The mode radios exist only when adding, so in edit mode singleRadio_ and severalRadio_ stay
    // nullptr, which setResolving checks.
    if (!editMode_) {
        auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
        singleRadio_ = new wxRadioButton(info, SingleHostRadio, tr("target.mode_single"), wxDefaultPosition,
                                         wxDefaultSize, wxRB_GROUP);
        severalRadio_ = new wxRadioButton(info, SeveralHostsRadio, tr("target.mode_several"));
        singleRadio_->SetValue(true);
        modeRow->Add(singleRadio_, 0, wxRIGHT, 4 * gap);
        modeRow->Add(severalRadio_, 0);
        infoBox->Add(modeRow, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
        singleRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { setSeveralMode(false); });
        severalRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { setSeveralMode(true); });
    }
    // Labels in a right-aligned column, fields in the growing one.
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    grid->AddGrowableCol(1);
    auto addRow = [&](const wxString& label, wxWindow* field) {
        auto* text = new wxStaticText(info, wxID_ANY, label);
        grid->Add(text, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        grid->Add(field, 1, wxEXPAND);
        return text;
    };
    hostField_ = new wxTextCtrl(info, wxID_ANY);
    hostField_->SetHint(tr("target.hostname_hint"));
    hostLabel_ = addRow(tr("target.hostname"), hostField_);
    // The address row exists only when editing; fillFromTarget writes into addressField_ without a
    // check and relies on that.
    if (editMode_) {
        addressField_ = new wxTextCtrl(info, wxID_ANY, wxString(), wxDefaultPosition,
                                       wxDefaultSize, wxTE_READONLY);
        addRow(tr("target.ip_address"), addressField_);
    }
    descriptionField_ = new wxTextCtrl(info, wxID_ANY);
    descriptionField_->SetHint(tr("target.description_hint"));
    descriptionLabel_ = addRow(tr("common.description"), descriptionField_);
    // std::set drops repeats and sorts the names: "lab", "core", "lab" offer "core" then "lab".
    // Empty groups are left out.
    std::set<std::string> groups;
    const TargetStore::Targets present = targets_->targets();
    for (const Target& t : *present)
        if (!t.group.empty())
            groups.insert(t.group);
    wxArrayString groupNames;
    for (const std::string& g : groups)
        groupNames.Add(Translations::fromUtf8Lossy(g));
    // A dropdown combo, so a new group can be typed as well as an existing one picked.
    groupBox_ = new wxComboBox(info, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               groupNames, wxCB_DROPDOWN);
    groupBox_->SetHint(tr("target.group_hint"));
    addRow(tr("target.group"), groupBox_);
    infoBox->Add(grid, 0, wxEXPAND | wxALL, 2 * gap);
    // The pasted-hosts part is built only when adding.
    if (!editMode_)
        buildSeveralHosts(info, infoBox, gap);
    info->SetSizer(infoBox);
    // Grows only while it holds the host list.
    column->Add(info, 0, wxEXPAND | wxALL, gap);

    // Services: the chosen ones, then two ways to add one, from the
    // catalogue or by port and protocol.
    auto* servicePanel = addSection(outer, column, tr("target.services"), gap);
    auto* serviceBox = new wxBoxSizer(wxVERTICAL);
    auto* serviceRow = new wxBoxSizer(wxHORIZONTAL);
    // The three columns read text indices 0, 1 and 2, the order appendServiceRow adds them in.
    serviceList_ = new wxCellView(servicePanel, ServiceList);
    services_->AddColumn(wxColumn(tr("target.service_name"), FromDIP(160), 0, false));
    wxColumn port(tr("common.port"), FromDIP(70), 1, false);
    // Sorted numerically, so 443 comes before 8080.
    port.SetSortType(wxColumn::kSortNumeric);
    services_->AddColumn(port);
    services_->AddColumn(wxColumn(tr("common.protocol"), FromDIP(80), 2, false));
    serviceList_->SetDataSource(services_.get());
    serviceList_->SetSelectionMode(wxCellView::kSelectRow);
    // The list scrolls: it gives up room before anything else does.
    serviceList_->SetMinSize(FromDIP(wxSize(300, 80)));
    serviceRow->Add(serviceList_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    removeButton_ = new wxGradientButton(servicePanel, RemoveButton, tr("common.remove"), theme);
    serviceRow->Add(removeButton_, 0, wxTOP | wxRIGHT, 2 * gap);
    serviceBox->Add(serviceRow, 1, wxEXPAND);

    auto* addGrid = new wxFlexGridSizer(3, gap, gap);
    addGrid->AddGrowableCol(1);
    addGrid->Add(new wxStaticText(servicePanel, wxID_ANY, tr("target.from_catalogue")), 0,
                 wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    catalogueChoice_ = new wxChoice(servicePanel, CatalogueChoice);
    addGrid->Add(catalogueChoice_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    addButton_ = new wxGradientButton(servicePanel, AddButton, tr("common.add"), theme);
    addGrid->Add(addButton_, 0, wxALIGN_CENTER_VERTICAL);
    addGrid->Add(new wxStaticText(servicePanel, wxID_ANY, tr("target.other_port")), 0,
                 wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    auto* otherRow = new wxBoxSizer(wxHORIZONTAL);
    // A port from 1 to 65535, starting at 8080.
    otherPortSpin_ = new wxSpinCtrl(servicePanel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS, 1, 65535, 8080);
    otherPortSpin_->SetToolTip(tr("target.other_port_hint"));
    otherRow->Add(otherPortSpin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    otherProtocolChoice_ = new wxChoice(servicePanel, wxID_ANY);
    // The order here must match kProtocols in addOtherService, which maps the selection index to a
    // protocol.
    for (const char* name : {"TCP", "UDP", "HTTP", "HTTPS"})
        otherProtocolChoice_->Append(name);
    otherProtocolChoice_->SetSelection(0);
    otherRow->Add(otherProtocolChoice_, 0, wxALIGN_CENTER_VERTICAL);
    addGrid->Add(otherRow, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    otherAddButton_ = new wxGradientButton(servicePanel, OtherAddButton, tr("common.add"), theme);
    addGrid->Add(otherAddButton_, 0, wxALIGN_CENTER_VERTICAL);
    serviceBox->Add(addGrid, 0, wxEXPAND | wxALL, 2 * gap);
    servicePanel->SetSizer(serviceBox);
    // Proportion 1 for now; fitToScreen resets the shares of the services and the host panel.
    column->Add(servicePanel, 1, wxEXPAND | wxALL, gap);

    // The advanced settings open beside the others: screens have more room
    // across than down.
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(column, 1, wxEXPAND);
    // The advanced side goes in the same horizontal row, right of the column.
    buildAdvanced(outer, body, gap);
    auto* whole = new wxBoxSizer(wxVERTICAL);
    whole->Add(body, 1, wxEXPAND);

    // Monitoring on or off, the buttons, and at the side where they open the
    // way to the rarely changed settings: one row, so that the services keep
    // their height on a low screen.
    auto* buttonPanel = new wxBeveledPanel(outer, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxBEVEL_NONE, wxBEVEL_NONE);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    enabledBox_ = new wxCheckBox(buttonPanel, wxID_ANY, tr("target.enabled"));
    // New targets start monitored; fillFromTarget sets the stored value when editing.
    enabledBox_->SetValue(true);
    okButton_ = new wxGradientButton(buttonPanel, OkButton, tr("common.ok"), theme);
    cancelButton_ = new wxGradientButton(buttonPanel, CancelButton, tr("common.cancel"), theme);
    advancedButton_ = new wxGradientButton(buttonPanel, AdvancedButton, tr("target.advanced_show"), theme);
    buttons->Add(enabledBox_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap);
    buttons->AddStretchSpacer();
    buttons->Add(okButton_, 0, wxALL, gap);
    buttons->Add(cancelButton_, 0, wxALL, gap);
    buttons->AddStretchSpacer();
    buttons->Add(advancedButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    buttonPanel->SetSizer(buttons);
    whole->Add(buttonPanel, 0, wxEXPAND | wxALL, gap);

    outer->SetSizer(whole);
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    dialogSizer->Add(outer, 1, wxEXPAND);
    SetSizer(dialogSizer);
}

void AddTargetWindow::buildAdvanced(wxWindow* outer, wxSizer* column, int gap)
{
    auto* section = new wxBeveledPanel(outer, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_NONE,
                                       wxBEVEL_SUNKEN);
    advancedSection_ = section;
    // The settings scroll when there are more than the screen has room for.
    advancedPane_ = new wxScrolledWindow(section, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    advancedPane_->SetScrollRate(0, FromDIP(10));
    wxWindow* pane = advancedPane_;
    auto* box = new wxBoxSizer(wxVERTICAL);
    // Kept so that fitToScreen can measure the settings' natural size and addAdvancedPanel can
    // append to them.
    advancedSizer_ = box;
    auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
    grid->AddGrowableCol(1);
    auto label = [&](const wxString& text) {
        grid->Add(new wxStaticText(pane, wxID_ANY, text), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    };

    label(tr("target.scan_period"));
    auto* periodRow = new wxBoxSizer(wxHORIZONTAL);
    globalRadio_ = new wxRadioButton(pane, GlobalPeriodRadio, tr("target.use_global"), wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP);
    customRadio_ = new wxRadioButton(pane, CustomPeriodRadio, tr("target.scan_period_own"));
    globalRadio_->SetValue(true);
    // From 30 to 3600, starting at 60, and disabled until the own period is chosen.
    periodSpin_ = new wxSpinCtrl(pane, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                 30, 3600, 60);
    periodSpin_->Enable(false);
    periodSpin_->SetToolTip(tr("target.scan_period_custom"));
    // The two choices one above the other: side by side they made the
    // column too wide for a laptop screen beside the others.
    auto* periodChoices = new wxBoxSizer(wxVERTICAL);
    periodChoices->Add(globalRadio_, 0, wxBOTTOM, gap);
    periodRow->Add(customRadio_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    periodRow->Add(periodSpin_, 0, wxALIGN_CENTER_VERTICAL);
    periodChoices->Add(periodRow, 0);
    grid->Add(periodChoices, 0, wxALIGN_CENTER_VERTICAL);

    label(tr("target.alarm_mode"));
    alarmChoice_ = new wxChoice(pane, wxID_ANY);
    // The index is the stored override plus one: 0 stands for the global mode (-1), and
    // readCommonFields subtracts one again.
    for (const char* key : {"target.use_global", "preferences.alarm_every",
                            "preferences.alarm_once", "preferences.alarm_after_retries"})
        alarmChoice_->Append(tr(key));
    alarmChoice_->SetSelection(0);
    grid->Add(alarmChoice_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);

    label(tr("target.slow_threshold"));
    // From 0 to kMaxSlowThresholdMs, starting at 0.
    slowSpin_ = new wxSpinCtrl(pane, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 0, kMaxSlowThresholdMs, 0);
    slowSpin_->SetToolTip(tr("target.slow_threshold_hint"));
    grid->Add(slowSpin_, 0, wxALIGN_CENTER_VERTICAL);

    label(tr("target.address_family"));
    familyChoice_ = new wxChoice(pane, wxID_ANY);
    // The index is cast to and from the address family in fillFromTarget and readCommonFields, so
    // this order has to match those values.
    for (const char* key : {"target.family_any", "target.family_ipv4", "target.family_ipv6"})
        familyChoice_->Append(tr(key));
    familyChoice_->SetSelection(0);
    grid->Add(familyChoice_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);

    label(tr("target.tls_warn"));
    auto* tlsRow = new wxBoxSizer(wxHORIZONTAL);
    ownTlsWarnBox_ = new wxCheckBox(pane, wxID_ANY, tr("target.tls_warn_days"));
    tlsWarnSpin_ = new wxSpinCtrl(pane, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, AppConfig::kMaxTlsWarnDays, AppConfig::kDefaultTlsWarnDays);
    tlsWarnSpin_->Enable(false);
    tlsRow->Add(ownTlsWarnBox_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    tlsRow->Add(tlsWarnSpin_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(tlsRow, 0, wxALIGN_CENTER_VERTICAL);

    box->Add(grid, 0, wxEXPAND | wxALL, 2 * gap);
    maintenancePanel_ = new MaintenancePanel(pane);
    box->Add(maintenancePanel_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
    box->Add(CreateSectionTitle(pane, tr("target.alarms")), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    // The alarm panel gets every stored target and, when editing, this target's hostname; when
    // adding, an empty string.
    alarmPanel_ = new TargetAlarmPanel(pane, *targets_->targets(), editMode_ ? target_.hostname : std::string());
    box->Add(alarmPanel_, 0, wxEXPAND | wxALL, gap);
    box->Add(new wxGradientButton(pane, ChecksActionsButton, tr("target.checks_actions"), themeManager_->current()), 0,
             wxALL, 2 * gap);
    advancedPane_->SetSizer(box);
    auto* sectionBox = new wxBoxSizer(wxVERTICAL);
    sectionBox->Add(advancedPane_, 1, wxEXPAND);
    section->SetSizer(sectionBox);
    advancedTitle_ = CreateSectionTitle(outer, tr("target.advanced"));
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(advancedTitle_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    side->Add(section, 1, wxEXPAND | wxALL, gap);
    // Proportion 0 across: the side is as wide as its content needs.
    column->Add(side, 0, wxEXPAND);
    // Hidden here; create shows it when the settings say so.
    section->Hide();
    advancedTitle_->Hide();
}

wxWindow* AddTargetWindow::advancedPane() const
{
    return advancedPane_;
}

void AddTargetWindow::addAdvancedPanel(wxWindow* panel)
{
    const int gap = FromDIP(6);
    // The panel is appended below the others, and the dialog is resized to the new content.
    advancedSizer_->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
    fitToScreen();
}

bool AddTargetWindow::isAdvancedShown() const
{
    // Whether the section is shown is the only record of the state.
    return advancedSection_->IsShown();
}

void AddTargetWindow::showAdvanced(bool show)
{
    advancedSection_->Show(show);
    advancedTitle_->Show(show);
    // The button names the action it will do next.
    advancedButton_->SetLabel(tr(show ? "target.advanced_hide" : "target.advanced_show"));
    fitToScreen();
}

void AddTargetWindow::fitToScreen()
{
    const int display = wxDisplay::GetFromWindow(this);
    // With no display found for the window, the first is used. room is the height the dialog may
    // take: a 1080-high area gives min(1080, 720) − 80 = 640 DIP, and a 360-high one gives 280,
    // raised to 320.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // Room for the title bar and a desktop panel the window manager may add.
    const int room =
        std::max(FromDIP(320), std::min(area.height, FromDIP(kLaptopScreenHeightDip)) - FromDIP(kScreenMarginDip));
    // The advanced settings take what they need up to half of that room;
    // beyond it they scroll.
    advancedPane_->SetMinSize(wxDefaultSize);
    const wxSize wanted = advancedSizer_->GetMinSize();
    // Scrolling sets in past the height left by the chrome: wanted 700 with room 640 gives a pane
    // of 640 − 110 = 530.
    const int paneHeight = std::min(wanted.y, room - FromDIP(kAdvancedChromeDip));
    // A pane that scrolls loses the width of its scroll bar to it.
    const int bar = wanted.y > paneHeight ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, advancedPane_) : 0;
    advancedPane_->SetMinSize(wxSize(wanted.x + std::max(bar, 0), paneHeight));
    // Updates the virtual size, so the scroll range covers all the settings.
    advancedPane_->FitInside();
    // Back to the wanted height before measuring, so a shrink from an earlier call is not kept.
    if (hostsField_ != nullptr)
        hostsField_->SetMinSize(wxSize(-1, FromDIP(kHostsWantedDip)));
    // Cleared so that GetBestSize is not raised by the minimum set last time.
    SetMinSize(wxDefaultSize);
    // A box sizer gives its stretching items heights in the ratio of their
    // shares and asks enough for the greediest: the host list and the
    // services share in the ratio of their least heights, so the sizer asks
    // no more than those add up to.
    wxWindow* servicePanel = serviceList_->GetParent();
    // Drops cached best sizes, then sets the shares. With several hosts shown, the services and
    // host panels get proportions equal to their least heights, so 200 and 300 split spare height
    // 2 : 3; otherwise the services take it all and the host panel keeps its size.
    const auto shareHeights = [&] {
        forgetBestSizes(this);
        wxSizer* column = servicePanel->GetContainingSizer();
        wxWindow* info = severalPanel_ != nullptr ? severalPanel_->GetParent() : nullptr;
        const bool several = info != nullptr && severalPanel_->IsShown();
        if (wxSizerItem* item = column->GetItem(servicePanel))
            item->SetProportion(several ? std::max(1, servicePanel->GetEffectiveMinSize().y) : 1);
        if (wxSizerItem* item = info != nullptr ? column->GetItem(info) : nullptr)
            item->SetProportion(several ? std::max(1, info->GetEffectiveMinSize().y) : 0);
    };
    shareHeights();
    wxSize best = GetBestSize();
    // The pasted hosts scroll: where the screen is too low for everything,
    // their field gives up height before the services do.
    if (hostsField_ != nullptr && severalPanel_->IsShown() && best.y > room) {
        hostsField_->SetMinSize(
            wxSize(-1, std::max(FromDIP(kHostsLeastDip), FromDIP(kHostsWantedDip) - (best.y - room))));
        shareHeights();
        best = GetBestSize();
    }
    // Never smaller than the controls need, whatever the language and font,
    // and never taller than the screen: the service list gives way.
    const wxSize minimum(std::max(FromDIP(500), best.x), std::min(best.y, room));
    SetMinSize(minimum);
    // Refusals listed: wide enough for their reasons where the screen is.
    // The list has two shares of its row's width, the pasted hosts one.
    int width = std::max(FromDIP(520), minimum.x);
    if (refusedList_ != nullptr && refusedList_->IsShown()) {
        // -1 from the metric counts as no bar.
        const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, refusedList_));
        const int wanted = refusedList_->GetTotalWidth() + bar + FromDIP(4);
        const int rowLeast = refusedList_->GetContainingSizer()->GetMinSize().x;
        // The list has two of the row's three shares, so the row wants half again the list's
        // width: a list wanting 600 gives at least 900. It also wants the row's least width with
        // the list's minimum replaced by what the list wants.
        const int rowWanted = std::max(wanted * 3 / 2, rowLeast - refusedList_->GetMinSize().x + wanted);
        const int widest = std::min(area.width, FromDIP(kLaptopScreenWidthDip));
        // The dialog widens by what the row wants beyond its least, but never past the screen or
        // 1280 DIP.
        width = std::max(width, std::min(widest, best.x + rowWanted - rowLeast));
    }
    // A few more rows of services than the least.
    SetSize(wxSize(width, std::min(best.y + FromDIP(kListExtraDip), room)));
    // Lays the children out again at the new size.
    Layout();
    // Grown (advanced settings opened, refusals listed), it would run off
    // the screen's edge where it was centred when smaller.
    keepOnScreen(area);
}

void AddTargetWindow::keepOnScreen(const wxRect& area)
{
    const wxRect now = GetScreenRect();
    wxPoint place = now.GetPosition();
    // Clamps each axis into the area: a window 800 wide at x 1500 on an area 0 to 1919 moves to
    // 1920 − 800 = 1120. A window wider than the area goes to its left edge.
    place.x = std::max(area.x, std::min(place.x, area.GetRight() + 1 - now.width));
    place.y = std::max(area.y, std::min(place.y, area.GetBottom() + 1 - now.height));
    // Moves only when the clamp changed the position.
    if (place != now.GetPosition())
        Move(place);
}

void AddTargetWindow::fillCatalogue()
{
    catalogueChoice_->Clear();
    const TargetStore::Services catalogue = targets_->services();
    // Entries keep the store's order; addFromCatalogue indexes a fresh snapshot by the same
    // position.
    for (const Service& service : *catalogue)
        catalogueChoice_->Append(catalogueLabel(service));
    // An empty catalogue leaves no selection, and then addFromCatalogue returns on -1.
    if (!catalogue->empty())
        catalogueChoice_->SetSelection(0);
}

void AddTargetWindow::fillFromTarget()
{
    hostField_->SetValue(Translations::fromUtf8Lossy(target_.hostname));
    // In edit mode the hostname is shown but cannot be changed; confirm never reads it.
    hostField_->SetEditable(false);
    addressField_->SetValue(Translations::fromUtf8Lossy(target_.ipAddress));
    descriptionField_->SetValue(Translations::fromUtf8Lossy(target_.description));
    groupBox_->SetValue(Translations::fromUtf8Lossy(target_.group));
    for (const Service& service : target_.services)
        appendServiceRow(service);
    recolourRows();
    enabledBox_->SetValue(target_.enabled);
    // A period of 1 or more is the target's own; 0 or below means the global one.
    const bool custom = target_.scanPeriod >= 1;
    (custom ? customRadio_ : globalRadio_)->SetValue(true);
    if (custom)
        periodSpin_->SetValue(target_.scanPeriod);
    periodSpin_->Enable(custom);
    // A stored mode outside the four choices shows as the global one.
    const int mode = target_.alarmModeOverride + 1;
    // -1 gives 0, the global mode, and 2 gives 3; a stored 5 gives 6, outside the choices, and
    // shows as 0.
    alarmChoice_->SetSelection(mode >= 0 && mode <= 3 ? mode : 0);
    // Kept within the spin's range.
    slowSpin_->SetValue(std::clamp(target_.slowThresholdMs, 0, kMaxSlowThresholdMs));
    familyChoice_->SetSelection(static_cast<int>(target_.addressFamily));
    // A negative day count means the global setting; the spin keeps its default.
    ownTlsWarnBox_->SetValue(target_.tlsWarnDays >= 0);
    if (target_.tlsWarnDays >= 0)
        tlsWarnSpin_->SetValue(target_.tlsWarnDays);
    tlsWarnSpin_->Enable(target_.tlsWarnDays >= 0);
    alarmPanel_->load(target_);
    maintenancePanel_->setWindows(target_.maintenance, Translations::fromUtf8Lossy(target_.hostname));
}

void AddTargetWindow::appendServiceRow(const Service& service)
{
    wxArrayString texts;
    texts.Add(Translations::fromUtf8Lossy(service.name));
    // ICMP has no port, so that cell shows "not available".
    texts.Add(service.protocol == Protocol::ICMP ? tr("common.not_available")
                                                 : wxString::Format("%d", int{service.port}));
    texts.Add(wxString::FromUTF8(toString(service.protocol)));
    // Rows are appended in the order of target_.services, which removeService relies on when it
    // uses one row index for both.
    services_->AddRow(texts);
}

void AddTargetWindow::recolourRows()
{
    const Theme& theme = themeManager_->current();
    for (unsigned row = 0; row < services_->GetRowCount(); ++row) {
        // Stripes alternate by row index. After an add or a removal the parity shifts, so every
        // row is recoloured.
        const wxColour colour = row % 2 == 0 ? theme.rowColour() : theme.altRowColour();
        for (unsigned col = 0; col < services_->GetColumnCount(); ++col) {
            services_->SetCellBackgroundColour(colour, row, col);
            // The text colour is adjusted to stay readable on each stripe.
            services_->SetCellTextColour(contrast::ReadableOn(theme.textColour(), colour), row, col);
        }
    }
    serviceList_->Refresh();
}

bool AddTargetWindow::addService(const Service& service)
{
    // A service that sameAs matches one already on the target is refused with a warning, and
    // nothing changes.
    if (std::any_of(target_.services.begin(), target_.services.end(),
                    [&](const Service& s) { return s.sameAs(service); })) {
        warn(textformat::formatText("target.service_already_added", service.name));
        return false;
    }
    target_.services.push_back(service);
    appendServiceRow(service);
    recolourRows();
    // The new row is the last one; selecting it by id shows what was added.
    serviceList_->SelectRowById(services_->GetRowId(services_->GetRowCount() - 1));
    serviceList_->Refresh();
    return true;
}

void AddTargetWindow::addFromCatalogue()
{
    const int selection = catalogueChoice_->GetSelection();
    const TargetStore::Services services = targets_->services();
    const std::vector<Service>& catalogue = *services;
    if (selection < 0 || static_cast<std::size_t>(selection) >= catalogue.size())
        return;
    addService(catalogue[static_cast<std::size_t>(selection)]);
}

void AddTargetWindow::addOtherService()
{
    // Indexed by the protocol choice, in the order it was filled: TCP, UDP, HTTP, HTTPS.
    static constexpr Protocol kProtocols[] = {Protocol::TCP, Protocol::UDP, Protocol::HTTP, Protocol::HTTPS};
    const int choice = otherProtocolChoice_->GetSelection();
    const int port = otherPortSpin_->GetValue();
    // Out-of-range values add nothing.
    if (choice < 0 || choice > 3 || port < 1 || port > 65535)
        return;
    // The default name is the protocol's text, a space and the port: UDP on 53 gives the
    // protocol's text followed by " 53".
    Service service(toString(kProtocols[choice]) + " " + std::to_string(port),
                    kProtocols[choice], static_cast<std::uint16_t>(port));
    // A port the catalogue knows keeps its name and settings there.
    const TargetStore::Services services = targets_->services();
    const auto known = std::find_if(services->begin(), services->end(),
                                    [&](const Service& s) { return s.sameAs(service); });
    const auto pending = std::find_if(newCatalogue_.begin(), newCatalogue_.end(),
                                      [&](const Service& s) { return s.sameAs(service); });
    // A catalogue entry comes before one made earlier in this dialog; either replaces the
    // generated name.
    if (known != services->end())
        service = *known;
    else if (pending != newCatalogue_.end())
        service = *pending;
    if (!addService(service))
        return;
    // Only a service that was added and is new to both is remembered in newCatalogue_, so a later
    // add of the same port reuses it.
    if (known == services->end() && pending == newCatalogue_.end())
        newCatalogue_.push_back(service);
}

wxWindow* AddTargetWindow::okButton() const
{
    return okButton_;
}

wxWindow* AddTargetWindow::cancelButton() const
{
    return cancelButton_;
}

void AddTargetWindow::removeService()
{
    // -1 means no row is selected.
    const int row = serviceList_->GetSelectedRow();
    if (row < 0) {
        warn(tr("target.select_service_remove"));
        return;
    }
    // Both erase at the same index, since the rows mirror target_.services in order.
    if (static_cast<std::size_t>(row) < target_.services.size())
        target_.services.erase(target_.services.begin() + row);
    services_->RemoveRow(static_cast<unsigned>(row));
    // The row that took its place is not the one the user chose.
    serviceList_->SelectRowById(wxString());
    recolourRows();
}

void AddTargetWindow::readCommonFields()
{
    target_.enabled = enabledBox_->GetValue();
    // 0 stores "use the global period".
    target_.scanPeriod = customRadio_->GetValue() ? periodSpin_->GetValue() : 0;
    // The index back to the override: 0 gives -1, the global mode.
    target_.alarmModeOverride = alarmChoice_->GetSelection() - 1;
    target_.slowThresholdMs = slowSpin_->GetValue();
    target_.addressFamily = addressFamilyFromInt(familyChoice_->GetSelection());
    // -1 when the target has no day count of its own.
    target_.tlsWarnDays = ownTlsWarnBox_->GetValue() ? tlsWarnSpin_->GetValue() : -1;
    target_.maintenance = maintenancePanel_->windows();
    // The group is stored trimmed; an empty one means no group.
    target_.group = groupBox_->GetValue().Strip(wxString::both).utf8_string();
    alarmPanel_->store(target_);
}

void AddTargetWindow::confirm()
{
    // Enter or OK during a lookup or a batch does nothing.
    if (lookup_ || batch_)
        return;
    if (isSeveralMode()) {
        confirmSeveral();
        return;
    }
    readCommonFields();
    // A target with no service is refused before any lookup starts.
    if (target_.services.empty()) {
        warn(tr("target.need_service"));
        return;
    }
    // The alarm panel decides, and shows its own message when it refuses.
    if (!alarmPanel_->acceptable())
        return;
    if (editMode_) {
        // Editing needs no lookup: the stored host and address stay.
        target_.description = descriptionField_->GetValue().Strip(wxString::both).utf8_string();
        EndModal(wxID_OK);
        return;
    }
    // "[2001:db8::1]" as in a URL is the address itself.
    const wxString host = wxString::FromUTF8(plainHostText(hostField_->GetValue().utf8_string()));
    // Blank input, or input that plainHostText reduces to nothing, asks for a hostname.
    if (host.empty()) {
        warn(tr("target.need_hostname"));
        hostField_->SetFocus();
        return;
    }
    lookupHost_ = host.utf8_string();
    const TargetStore::Targets present = targets_->targets();
    const std::vector<Target>& targets = *present;
    // The duplicate test compares the hostname text exactly, so names differing only in case both
    // pass.
    if (std::any_of(targets.begin(), targets.end(),
                    [&](const Target& t) { return t.hostname == lookupHost_; })) {
        warn(textformat::formatText("target.duplicate_host", lookupHost_));
        hostField_->SetFocus();
        return;
    }
    // The lookup runs in the background, bounded by kResolveTimeoutMs; the timer below polls its
    // state.
    lookup_ = std::make_unique<HostLookup>(lookupHost_,
                                           std::chrono::milliseconds(kResolveTimeoutMs));
    setResolving(true);
    lookupTimer_.Start(kLookupPollMs);
}

void AddTargetWindow::onLookupTimer(wxTimerEvent&)
{
    // Keeps polling while the lookup is running.
    if (!lookup_ || lookup_->state() == HostLookup::State::Running)
        return;
    lookupTimer_.Stop();
    const bool resolved = lookup_->state() == HostLookup::State::Resolved;
    // Result and address are read before the lookup is reset, which also lets confirm start
    // another.
    const std::string address = lookup_->address();
    lookup_.reset();
    // The controls are enabled again before the message, so after a failure the host can be
    // corrected.
    setResolving(false);
    if (!resolved) {
        wxMessageBoxEx(textformat::formatText("target.resolve_failed", lookupHost_),
                       tr("dialog.error"), wxOK | wxICON_ERROR | wxCENTRE, nullptr);
        hostField_->SetFocus();
        return;
    }
    finishAdd(address);
}

void AddTargetWindow::finishAdd(const std::string& address)
{
    // The name stored is the one looked up, after plainHostText, and the address is the one found.
    target_.hostname = lookupHost_;
    target_.ipAddress = address;
    target_.description = descriptionField_->GetValue().Strip(wxString::both).utf8_string();
    EndModal(wxID_OK);
}

void AddTargetWindow::setResolving(bool resolving)
{
    // Everything but Cancel waits for the answer.
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             hostField_, descriptionField_, groupBox_, serviceList_, removeButton_,
             catalogueChoice_, addButton_, enabledBox_, globalRadio_, customRadio_, alarmChoice_,
             okButton_, slowSpin_, singleRadio_, severalRadio_, hostsField_, familyChoice_, ownTlsWarnBox_,
             otherPortSpin_, otherProtocolChoice_, otherAddButton_, advancedPane_})
        if (w != nullptr)
            w->Enable(!resolving);
    // The dependent spins come back only when their choice says so.
    periodSpin_->Enable(!resolving && customRadio_->GetValue());
    tlsWarnSpin_->Enable(!resolving && ownTlsWarnBox_->GetValue());
    // The busy cursor lasts as long as this member holds it.
    if (resolving)
        busy_ = std::make_unique<wxBusyCursor>();
    else
        busy_.reset();
}
