#pragma once
// EditServiceWindow: the service catalogue. Lists every entry, adds services
// of every kind the program checks (TCP, UDP with the request its port
// selects, HTTP and HTTPS with their expected status), loads a chosen entry
// into the form, sets an entry's slow threshold and deletes entries that are
// not built in. Each change goes at
// once to the target store, which writes it to the database; there is no OK
// or Cancel, and closing undoes nothing. A change the database refuses is not
// made, and the window says so. Targets keep their own copies of the
// services they use, so no target changes here.
#include <wx/dialog.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "model/service.h"

class ContentCheckPanel;
class TargetStore;
class ThemeManager;
class wxCellView;
class wxCellViewDefaultDataSource;
class wxChoice;
class wxComboBox;
class wxGradientButton;
class wxSpinCtrl;
class wxTextCtrl;

class EditServiceWindow : public wxDialog {
public:
    static constexpr int kAddId = 1001;
    static constexpr int kDeleteId = 1002;
    static constexpr int kSetSlowId = 1003;
    static constexpr int kNameId = 1004;
    static constexpr int kPortId = 1005;
    static constexpr int kProtocolId = 1006;
    static constexpr int kListId = 1007;
    static constexpr int kSlowId = 1008;
    static constexpr int kPayloadId = 1009;
    static constexpr int kStatusId = 1010;
    static constexpr int kSetContentId = 1011;

    /// Shows and changes the catalogue of targets.
    EditServiceWindow(wxWindow* parent, const wxString& title, std::shared_ptr<ThemeManager> themeManager,
                      std::shared_ptr<TargetStore> targets);
    ~EditServiceWindow() override;

    /// True once an entry has been added or deleted.
    bool CatalogueChanged() const { return changed_; }

    wxCellView* GetList() const { return list_; }
    wxSpinCtrl* GetSlowThreshold() const { return slow_; }
    /// The UDP request: DNS, NTP, SNMP, IKEv2, IKEv2 NAT-T, OpenVPN, none.
    wxChoice* GetPayload() const { return payload_; }
    wxSpinCtrl* GetExpectedStatus() const { return status_; }
    const wxCellViewDefaultDataSource& GetListSource() const { return *source_; }
    ContentCheckPanel* GetContentCheck() const { return content_; }

private:
    using Identity = std::pair<Protocol, std::uint16_t>;

    void BuildControls();
    void FillList();
    void AppendRow(const Service& service);
    void RecolourRows();
    void ShowWarning(const wxString& message);

    /// The service the inputs describe; the port is 0 when nothing valid was typed.
    Service ServiceFromInputs() const;
    bool IcmpChosen() const;
    Protocol ChosenProtocol() const;
    /// Enables the fields the chosen protocol uses.
    void ShowProtocolFields();
    /// Shows the UDP request the port selects.
    void FollowPort(int port);
    /// Puts the selected entry's fields into the form.
    void LoadSelected();

    void OnAdd(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    /// Gives the selected entry the threshold of the slow field.
    void OnSetSlow(wxCommandEvent& event);
    void OnProtocolChanged(wxCommandEvent& event);

    // The content check of HTTP and HTTPS entries (edit_service_window_content.cpp).
    void BuildContentCheck(wxWindow* parent, wxSizer* into);
    /// The catalogue entry of the selected row, if any.
    const Service* SelectedEntry(const std::vector<Service>& catalogue) const;
    void OnSelectionChanged();
    void OnSetContent(wxCommandEvent& event);
    void OnPortText(wxCommandEvent& event);
    void OnPayloadChanged(wxCommandEvent& event);

    std::shared_ptr<ThemeManager> themeManager_;
    std::shared_ptr<TargetStore> targets_;
    std::unique_ptr<wxCellViewDefaultDataSource> source_;
    // Which catalogue entry each row shows, by row id, whatever the sort order.
    std::map<wxString, Identity> rowServices_;

    wxCellView* list_ = nullptr;
    wxTextCtrl* name_ = nullptr;
    wxSpinCtrl* port_ = nullptr;
    wxComboBox* protocol_ = nullptr;
    wxSpinCtrl* slow_ = nullptr;
    wxChoice* payload_ = nullptr;
    wxSpinCtrl* status_ = nullptr;
    wxGradientButton* add_ = nullptr;
    wxGradientButton* delete_ = nullptr;
    wxGradientButton* setSlow_ = nullptr;
    ContentCheckPanel* content_ = nullptr;
    wxGradientButton* setContent_ = nullptr;

    // What the user last typed into the port field, until the field's value
    // is set again; the spin control may have replaced it since.
    wxString typedPortText_;
    bool portTyped_ = false;
    bool changed_ = false;
};
