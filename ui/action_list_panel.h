#pragma once
// The actions run when an outage starts or ends: a list with an editor for
// the chosen entry (a command as one argument a line, or a webhook URL), and
// a "Test" button that runs the chosen action once with sample values,
// showing the outcome under the list. Used per target and for every target.
#include <memory>
#include <vector>

#include <wx/panel.h>

#include "model/action.h"

class ActionDispatcher;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class ActionListPanel : public wxPanel {
public:
    enum Id : int {
        ListId = 3400,
        AddCommandId,
        AddWebhookId,
        RemoveId,
        TestId,
        ArgumentsId,
        UrlId,
        OnStartId,
        OnEndId,
        TimeoutId,
    };

    explicit ActionListPanel(wxWindow* parent);
    ~ActionListPanel() override;

    void SetActions(const std::vector<Action>& actions);
    /// The list as edited; commands without a program and webhooks without
    /// an http(s) URL are left out.
    std::vector<Action> GetActions() const;

    wxListBox* GetList() const { return list_; }
    wxTextCtrl* GetArguments() const { return arguments_; }
    wxTextCtrl* GetUrl() const { return url_; }
    wxStaticText* GetTestOutcome() const { return outcome_; }

private:
    void Add(Action::Kind kind);
    void Select(int index);
    void StoreEditor();
    void RefreshRow(int index);
    void UpdateControls();
    void OnTest();

    std::vector<Action> actions_;
    int selected_ = -1;
    wxListBox* list_ = nullptr;
    wxButton* remove_ = nullptr;
    wxButton* test_ = nullptr;
    wxTextCtrl* arguments_ = nullptr;
    wxTextCtrl* url_ = nullptr;
    wxCheckBox* onStart_ = nullptr;
    wxCheckBox* onEnd_ = nullptr;
    wxSpinCtrl* timeout_ = nullptr;
    wxStaticText* outcome_ = nullptr;
    /// Runs the test; made on the first press, ended with the panel.
    std::unique_ptr<ActionDispatcher> tester_;
};
