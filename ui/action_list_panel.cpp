/*
 * Edits a list of actions kept in actions_, mirrored row for row by a list box whose texts come
 * from rowText. selected_ holds the index of the entry being edited, or -1. Select loads that
 * entry into the editor controls, and StoreEditor writes the controls back into it and refreshes
 * its row. Every change of selection, add or test therefore stores the current entry before moving
 * on. UpdateControls enables each control from the selection and its kind. Test runs the chosen
 * entry through a dispatcher made on first use, and its report is posted back to the window's
 * thread.
 */
#include "ui/action_list_panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "core/text_format.h"
#include "core/translations.h"
#include "engine/action_dispatcher.h"
#include "engine/action_event.h"

namespace {

bool usable(const Action& action)
{
    if (action.kind == Action::Kind::Command)
        return !action.argv.empty() && !action.argv.front().empty();
    return action.url.rfind("http://", 0) == 0 || action.url.rfind("https://", 0) == 0;
}

// Arguments are joined with single spaces, so {"ping", "-c", "1"} shows as "ping -c 1". Only the
// editor, with one argument a line, shows where an argument holds a space.
wxString rowText(const Action& action)
{
    wxString text;
    if (action.kind == Action::Kind::Command) {
        wxString line;
        for (const std::string& arg : action.argv)
            line += (line.empty() ? "" : " ") + wxString::FromUTF8(arg);
        text = tr("actions.kind_command") + ": " + line;
    } else {
        // The list shows what the log would: no secrets on screen either.
        text = tr("actions.kind_webhook") + ": " + wxString::FromUTF8(redactedUrl(action.url));
    }
    // With both flags set there is no suffix. Otherwise the suffix is the start label when onStart
    // is set, and the end label when it is not.
    if (!action.onStart || !action.onEnd)
        text += "  (" + (action.onStart ? tr("actions.on_start") : tr("actions.on_end")) + ")";
    return text;
}

}  // namespace

ActionListPanel::ActionListPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    const int gap = FromDIP(6);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    // The list starts at 70 DIP high and stretches across; the buttons sit in a column at its
    // right.
    list_ = new wxListBox(this, ListId, wxDefaultPosition, wxSize(-1, FromDIP(70)));
    top->Add(list_, 1, wxEXPAND | wxRIGHT, gap);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    auto addButton = [&](int id, const wxString& label) {
        auto* button = new wxButton(this, id, label);
        buttons->Add(button, 0, wxEXPAND | wxBOTTOM, gap / 2);
        return button;
    };
    addButton(AddCommandId, tr("actions.add_command"));
    addButton(AddWebhookId, tr("actions.add_webhook"));
    remove_ = addButton(RemoveId, tr("common.remove"));
    test_ = addButton(TestId, tr("actions.test"));
    test_->SetToolTip(tr("actions.test_hint"));
    top->Add(buttons, 0);
    column->Add(top, 0, wxEXPAND);

    // Two columns, labels and fields; only the field column grows.
    auto* editor = new wxFlexGridSizer(2, gap / 2, gap);
    editor->AddGrowableCol(1);
    editor->Add(new wxStaticText(this, wxID_ANY, tr("actions.arguments")), 0, wxALIGN_TOP | wxTOP, gap / 2);
    arguments_ = new wxTextCtrl(this, ArgumentsId, wxEmptyString, wxDefaultPosition, wxSize(-1, FromDIP(54)),
                                wxTE_MULTILINE | wxTE_DONTWRAP);
    arguments_->SetToolTip(tr("actions.arguments_hint"));
    editor->Add(arguments_, 1, wxEXPAND);
    editor->Add(new wxStaticText(this, wxID_ANY, tr("actions.url")), 0, wxALIGN_CENTER_VERTICAL);
    url_ = new wxTextCtrl(this, UrlId);
    url_->SetHint("https://");
    url_->SetToolTip(tr("actions.url_hint"));
    editor->Add(url_, 1, wxEXPAND);
    // An empty cell under the labels puts the checkbox row beneath the fields.
    editor->AddSpacer(0);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    onStart_ = new wxCheckBox(this, OnStartId, tr("actions.on_start"));
    onEnd_ = new wxCheckBox(this, OnEndId, tr("actions.on_end"));
    row->Add(onStart_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap * 2);
    row->Add(onEnd_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap * 2);
    row->Add(new wxStaticText(this, wxID_ANY, tr("actions.timeout")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    // The timeout is chosen in seconds, from 1 to 3600 with 10 to start; StoreEditor multiplies it
    // by 1000.
    timeout_ = new wxSpinCtrl(this, TimeoutId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                              3600, 10);
    row->Add(timeout_, 0, wxALIGN_CENTER_VERTICAL);
    editor->Add(row, 0, wxEXPAND);
    column->Add(editor, 0, wxEXPAND | wxTOP, gap);

    // Ellipsized and not resized, so a long report cannot widen the panel. The whole text goes
    // into the tooltip.
    outcome_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    column->Add(outcome_, 0, wxEXPAND | wxTOP, gap / 2);
    SetSizer(column);

    // StoreEditor runs while selected_ still names the old entry, so its edits are kept before
    // Select loads the new one.
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        StoreEditor();
        Select(list_->GetSelection());
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(Action::Kind::Command); }, AddCommandId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(Action::Kind::Webhook); }, AddWebhookId);
    // The entry and its row go at the same index, which keeps the vector and the list in step.
    // Then the first remaining entry, if any, is selected.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (selected_ < 0)
            return;
        actions_.erase(actions_.begin() + selected_);
        list_->Delete(static_cast<unsigned>(selected_));
        selected_ = -1;
        Select(actions_.empty() ? -1 : 0);
    }, RemoveId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTest(); }, TestId);
    // Edits go into the entry as typed, so that the row and Test see them.
    for (int id : {ArgumentsId, UrlId})
        Bind(wxEVT_TEXT, [this](wxCommandEvent&) { StoreEditor(); }, id);
    for (int id : {OnStartId, OnEndId})
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { StoreEditor(); }, id);
    Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { StoreEditor(); }, TimeoutId);
    // Nothing is selected yet, so only the two Add buttons start enabled.
    UpdateControls();
}

ActionListPanel::~ActionListPanel() = default;

void ActionListPanel::SetActions(const std::vector<Action>& actions)
{
    // The panel edits its own copy; callers read the result back through GetActions.
    actions_ = actions;
    list_->Clear();
    for (const Action& action : actions_)
        list_->Append(rowText(action));
    // Cleared before Select, so no stale index points past the new vector.
    selected_ = -1;
    Select(actions_.empty() ? -1 : 0);
}

std::vector<Action> ActionListPanel::GetActions() const
{
    // Entries still half filled are left out silently, so an added but untouched action never
    // leaves the panel.
    std::vector<Action> out;
    for (const Action& action : actions_)
        if (usable(action))
            out.push_back(action);
    return out;
}

void ActionListPanel::Add(Action::Kind kind)
{
    // The entry being edited is stored first, because Select below replaces the editor's contents.
    StoreEditor();
    Action action;
    action.kind = kind;
    actions_.push_back(action);
    list_->Append(rowText(action));
    // Selecting the new last entry loads its default values into the editor and enables the fields
    // for its kind.
    Select(static_cast<int>(actions_.size()) - 1);
    (kind == Action::Kind::Command ? arguments_ : url_)->SetFocus();
}

void ActionListPanel::Select(int index)
{
    // Select does not store: callers that keep edits call StoreEditor first.
    selected_ = index;
    if (index >= 0) {
        list_->SetSelection(index);
        const Action& action = actions_[static_cast<std::size_t>(index)];
        wxString lines;
        for (const std::string& arg : action.argv)
            lines += (lines.empty() ? "" : "\n") + wxString::FromUTF8(arg);
        // ChangeValue sends no text event, so loading an entry does not write back into it through
        // the handlers bound above.
        arguments_->ChangeValue(lines);
        url_->ChangeValue(wxString::FromUTF8(action.url));
        onStart_->SetValue(action.onStart);
        onEnd_->SetValue(action.onEnd);
        // Milliseconds shown as whole seconds, at least 1: 2500 gives 2, and 500 gives 0, raised
        // to 1.
        timeout_->SetValue(std::max(1, action.timeoutMs / 1000));
    } else {
        arguments_->ChangeValue(wxEmptyString);
        url_->ChangeValue(wxEmptyString);
    }
    UpdateControls();
}

void ActionListPanel::StoreEditor()
{
    // Guards the handlers that fire while nothing, or a removed index, is selected.
    if (selected_ < 0 || selected_ >= static_cast<int>(actions_.size()))
        return;
    Action& action = actions_[static_cast<std::size_t>(selected_)];
    if (action.kind == Action::Kind::Command) {
        // One argument a line: spaces and quotes are part of the argument.
        action.argv.clear();
        // wxTOKEN_RET_EMPTY_ALL keeps empty lines, so "ping\n\n-c" gives three arguments, the
        // middle one empty. Only empty lines at the end are dropped by the loop below.
        wxStringTokenizer lines(arguments_->GetValue(), "\n", wxTOKEN_RET_EMPTY_ALL);
        while (lines.HasMoreTokens())
            action.argv.push_back(lines.GetNextToken().utf8_string());
        while (!action.argv.empty() && action.argv.back().empty())
            action.argv.pop_back();
    } else {
        action.url = url_->GetValue().Strip(wxString::both).utf8_string();
    }
    action.onStart = onStart_->GetValue();
    action.onEnd = onEnd_->GetValue();
    // Seconds to milliseconds: 10 becomes 10000.
    action.timeoutMs = timeout_->GetValue() * 1000;
    RefreshRow(selected_);
    UpdateControls();
}

// SetString runs only when the text differs, so keystrokes that leave the row's text the same do
// not rewrite the row.
void ActionListPanel::RefreshRow(int index)
{
    const wxString text = rowText(actions_[static_cast<std::size_t>(index)]);
    if (list_->GetString(static_cast<unsigned>(index)) != text)
        list_->SetString(static_cast<unsigned>(index), text);
}

void ActionListPanel::UpdateControls()
{
    const bool any = selected_ >= 0;
    // The short-circuit keeps actions_ from being indexed when selected_ is -1.
    const bool command = any && actions_[static_cast<std::size_t>(selected_)].kind == Action::Kind::Command;
    remove_->Enable(any);
    // Test needs an entry that usable accepts, which is the same rule GetActions filters by.
    test_->Enable(any && usable(actions_[static_cast<std::size_t>(selected_)]));
    arguments_->Enable(command);
    url_->Enable(any && !command);
    onStart_->Enable(any);
    onEnd_->Enable(any);
    timeout_->Enable(any);
}

void ActionListPanel::OnTest()
{
    // Stores first, so the test runs what is typed now.
    StoreEditor();
    if (selected_ < 0 || !usable(actions_[static_cast<std::size_t>(selected_)]))
        return;
    // One dispatcher serves every later test.
    if (!tester_) {
        tester_ = std::make_unique<ActionDispatcher>();
        // Reports come on a worker thread; the panel outlives them (its
        // dispatcher ends first), and CallAfter only queues.
        tester_->setReport([this](const std::string& line, bool ok) {
            // The line is copied into the lambda, which CallAfter queues for the event loop of the
            // window's thread.
            CallAfter([this, text = wxString::FromUTF8(line), ok] {
                outcome_->SetLabel((ok ? tr("actions.test_ok") : tr("actions.test_failed")) + " " + text);
                outcome_->SetToolTip(text);
            });
        });
    }
    // Shown until the report replaces it.
    outcome_->SetLabel(tr("actions.test_running"));
    // The chosen entry runs with ActionEvent::sample()'s values instead of a real outage.
    tester_->fire(actions_[static_cast<std::size_t>(selected_)], ActionEvent::sample());
}
