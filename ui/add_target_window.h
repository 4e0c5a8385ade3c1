#pragma once
// The dialog in which the user adds a target or edits one: host name,
// description, group, services from the catalogue, whether and how often it
// is scanned, and its alarm mode. It edits a private copy; the caller reads
// target() after wxID_OK and acts on it.
#include <memory>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "model/host_list_parser.h"
#include "model/target.h"
#include "ui/host_batch_resolver.h"

class AppConfig;
class HostLookup;
class TargetAlarmPanel;
class MaintenancePanel;
class TargetStore;
class ThemeManager;
class wxBusyCursor;
class wxCellView;
class wxCellViewDefaultDataSource;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxGauge;
class wxStaticText;
class wxGradientButton;
class wxRadioButton;
class wxScrolledWindow;
class wxSpinCtrl;
class wxTextCtrl;

class AddTargetWindow : public wxDialog {
public:
    enum Id : int {
        CatalogueChoice = 3100,
        AddButton = 3101,
        RemoveButton = 3102,
        OkButton = 3103,
        CancelButton = 3104,
        ServiceList = 3105,
        GlobalPeriodRadio = 3106,
        CustomPeriodRadio = 3107,
        SingleHostRadio = 3108,
        SeveralHostsRadio = 3109,
        AdvancedButton = 3110,
        OtherAddButton = 3111,
        ChecksActionsButton = 3112,
    };

    /// How long a host name may take to resolve before it counts as unknown.
    static constexpr int kResolveTimeoutMs = 5000;

    /// Add mode: a new target with the defaults. targets gives the catalogue,
    /// the groups to offer and the host names already taken; the dialog
    /// changes nothing in it. settings, where given, keeps whether the
    /// advanced settings were shown.
    AddTargetWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                    std::shared_ptr<const TargetStore> targets, std::shared_ptr<AppConfig> settings = nullptr);
    /// Edit mode: a copy of target; its host name cannot be changed.
    AddTargetWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                    std::shared_ptr<const TargetStore> targets, const Target& target,
                    std::shared_ptr<AppConfig> settings = nullptr);
    ~AddTargetWindow() override;

    /// The edited target; after wxID_OK the result.
    const Target& target() const { return target_; }
    bool isEditMode() const { return editMode_; }
    /// True while the host name is being resolved after OK.
    bool isResolving() const { return lookup_ != nullptr; }

    // --- several hosts at once (add mode; add_target_window_batch.cpp) ---

    /// Add mode with a pasted list instead of one host name.
    bool isSeveralMode() const;
    void setSeveralMode(bool several);
    /// After wxID_OK in the several-hosts mode: the targets to add, each with
    /// the chosen services, group, period, alarm mode and slow threshold.
    const std::vector<Target>& batchTargets() const { return batchTargets_; }
    /// True while the listed hosts are being resolved.
    bool isResolvingHosts() const { return batch_ != nullptr; }
    /// The resolver of the listed hosts (tests give one that needs no network).
    void setHostLookup(HostBatchResolver::Lookup lookup) { batchLookup_ = std::move(lookup); }
    /// The text of one refused entry as the dialog lists it.
    static wxString refusalText(const HostListRefusal& refusal);
    static wxString problemText(HostListProblem problem);

    /// Services typed in by port and protocol that the catalogue lacks; the
    /// caller adds them to it after wxID_OK.
    const std::vector<Service>& newCatalogueEntries() const { return newCatalogue_; }

    // --- the advanced settings, shown on demand ---

    bool isAdvancedShown() const;
    void showAdvanced(bool show);
    /// The parent for a panel of further per-target settings; hand the panel
    /// to addAdvancedPanel(), which puts it below the others. The panel loads
    /// from target() after construction and writes back before wxID_OK.
    wxWindow* advancedPane() const;
    void addAdvancedPanel(wxWindow* panel);

    wxTextCtrl* hostField() const { return hostField_; }
    wxTextCtrl* addressField() const { return addressField_; }
    wxTextCtrl* descriptionField() const { return descriptionField_; }
    wxComboBox* groupBox() const { return groupBox_; }
    wxCellView* serviceList() const { return serviceList_; }
    wxChoice* catalogueChoice() const { return catalogueChoice_; }
    wxCheckBox* enabledBox() const { return enabledBox_; }
    wxRadioButton* globalPeriodRadio() const { return globalRadio_; }
    wxRadioButton* customPeriodRadio() const { return customRadio_; }
    wxSpinCtrl* periodSpin() const { return periodSpin_; }
    wxChoice* alarmChoice() const { return alarmChoice_; }
    wxSpinCtrl* slowSpin() const { return slowSpin_; }
    wxRadioButton* severalHostsRadio() const { return severalRadio_; }
    wxTextCtrl* hostsField() const { return hostsField_; }
    wxGauge* progressBar() const { return progress_; }
    wxStaticText* refusedLabel() const { return refusedLabel_; }
    /// The refused entries: line, entry, reason; it scrolls.
    wxCellView* refusedList() const { return refusedList_; }
    const wxCellViewDefaultDataSource& refusedRows() const { return *refusedRows_; }
    /// Any, IPv4, IPv6 (AddressFamily's order).
    wxChoice* familyChoice() const { return familyChoice_; }
    wxCheckBox* ownTlsWarnBox() const { return ownTlsWarnBox_; }
    wxSpinCtrl* tlsWarnSpin() const { return tlsWarnSpin_; }
    /// Which failures alarm, the parent host and reminders.
    TargetAlarmPanel* alarmPanel() const { return alarmPanel_; }
    MaintenancePanel* maintenancePanel() const { return maintenancePanel_; }
    wxSpinCtrl* otherPortSpin() const { return otherPortSpin_; }
    /// TCP, UDP, HTTP, HTTPS.
    wxChoice* otherProtocolChoice() const { return otherProtocolChoice_; }
    wxWindow* okButton() const;
    wxWindow* cancelButton() const;

    // The actions of the buttons, for the keyboard and for tests.
    void addFromCatalogue();
    /// Adds the service of the port and protocol typed beside the catalogue.
    void addOtherService();
    void removeService();
    /// Checks the entries; true when the dialog may close with wxID_OK. In add
    /// mode the host name is then resolved first, off the GUI thread, and the
    /// dialog closes when the answer comes.
    void confirm();

private:
    void create(bool editMode);
    void buildLayout();
    void buildAdvanced(wxWindow* outer, wxSizer* column, int gap);
    /// Sizes the dialog to its content, within the screen it is on.
    void fitToScreen();
    /// Moves the dialog as little as needed to lie within area.
    void keepOnScreen(const wxRect& area);
    /// Adds a service to the list unless the list has it.
    bool addService(const Service& service);
    void fillCatalogue();
    void fillFromTarget();
    void appendServiceRow(const Service& service);
    void recolourRows();
    void onLookupTimer(wxTimerEvent& event);
    void setResolving(bool resolving);
    void finishAdd(const std::string& address);
    /// Copies the monitoring controls and the group into the target.
    void readCommonFields();
    void buildSeveralHosts(wxWindow* parent, wxSizer* into, int gap);
    void confirmSeveral();
    void onBatchTimer(wxTimerEvent& event);
    void finishBatch();
    void cancelBatch();
    void showRefusals(const std::vector<HostListRefusal>& refused, const wxString& summary);

    std::shared_ptr<ThemeManager> themeManager_;
    std::shared_ptr<const TargetStore> targets_;
    std::shared_ptr<AppConfig> settings_;
    bool editMode_ = false;
    Target target_;
    std::unique_ptr<wxCellViewDefaultDataSource> services_;

    wxTextCtrl* hostField_ = nullptr;
    wxTextCtrl* addressField_ = nullptr;
    wxTextCtrl* descriptionField_ = nullptr;
    wxComboBox* groupBox_ = nullptr;
    wxCellView* serviceList_ = nullptr;
    wxGradientButton* removeButton_ = nullptr;
    wxChoice* catalogueChoice_ = nullptr;
    wxGradientButton* addButton_ = nullptr;
    wxCheckBox* enabledBox_ = nullptr;
    wxRadioButton* globalRadio_ = nullptr;
    wxRadioButton* customRadio_ = nullptr;
    wxSpinCtrl* periodSpin_ = nullptr;
    wxChoice* alarmChoice_ = nullptr;
    wxChoice* familyChoice_ = nullptr;
    wxCheckBox* ownTlsWarnBox_ = nullptr;
    wxSpinCtrl* tlsWarnSpin_ = nullptr;
    MaintenancePanel* maintenancePanel_ = nullptr;
    wxGradientButton* okButton_ = nullptr;
    wxGradientButton* cancelButton_ = nullptr;
    wxWindow* form_ = nullptr;
    wxSpinCtrl* slowSpin_ = nullptr;
    wxRadioButton* singleRadio_ = nullptr;
    wxRadioButton* severalRadio_ = nullptr;
    wxStaticText* hostLabel_ = nullptr;
    wxStaticText* descriptionLabel_ = nullptr;
    wxWindow* severalPanel_ = nullptr;
    wxTextCtrl* hostsField_ = nullptr;
    wxGauge* progress_ = nullptr;
    wxStaticText* refusedLabel_ = nullptr;
    TargetAlarmPanel* alarmPanel_ = nullptr;
    wxCellView* refusedList_ = nullptr;
    std::unique_ptr<wxCellViewDefaultDataSource> refusedRows_;
    wxGradientButton* advancedButton_ = nullptr;
    wxWindow* advancedSection_ = nullptr;
    wxWindow* advancedTitle_ = nullptr;
    wxScrolledWindow* advancedPane_ = nullptr;
    wxSizer* advancedSizer_ = nullptr;
    wxSpinCtrl* otherPortSpin_ = nullptr;
    wxChoice* otherProtocolChoice_ = nullptr;
    wxGradientButton* otherAddButton_ = nullptr;
    std::vector<Service> newCatalogue_;

    HostBatchResolver::Lookup batchLookup_ = HostBatchResolver::systemLookup();
    std::unique_ptr<HostBatchResolver> batch_;
    std::vector<HostListEntry> batchEntries_;
    std::vector<HostListRefusal> batchRefused_;
    std::vector<Target> batchTargets_;
    /// The resolved hosts wait for a second OK, since some entries were refused.
    bool batchReady_ = false;
    wxTimer batchTimer_;

    std::unique_ptr<HostLookup> lookup_;
    std::string lookupHost_;
    std::unique_ptr<wxBusyCursor> busy_;
    wxTimer lookupTimer_;
};
