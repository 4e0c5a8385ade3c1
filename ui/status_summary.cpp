/*
 * Draws the status bar's host counts as clickable parts. rebuild lays out each part's label and
 * rectangle left to right, with a separator's width between them, and setCounts calls it only when
 * a count changed. onPaint draws from those rectangles, onMouse hit-tests them for hover and
 * clicks, and setChosen only changes which part is drawn highlighted. A click sends
 * EVT_SUMMARY_PART_CLICKED but never changes chosen_ itself; only setChosen does.
 */
#include "ui/status_summary.h"

#include <algorithm>
#include <iterator>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "core/text_format.h"
#include "core/translations.h"

wxDEFINE_EVENT(EVT_SUMMARY_PART_CLICKED, wxCommandEvent);

namespace {

const wxString kSeparator = wxString::FromUTF8(" \xC2\xB7 ");  // middle dot

const char* keyOf(HostState state)
{
    switch (state) {
    case HostState::Down: return "summary.down";
    case HostState::Slow: return "summary.slow";
    case HostState::Up: return "summary.up";
    case HostState::Paused: return "summary.paused";
    case HostState::Unchecked: return "summary.unchecked";
    }
    // This is reached only for a value outside the enum.
    return "summary.up";
}

// The order of the parts: the good news first, as people read it.
constexpr HostState kOrder[] = {HostState::Up, HostState::Down, HostState::Slow, HostState::Paused,
                                HostState::Unchecked};

} // namespace

StatusSummary::StatusSummary(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, "statusSummary")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &StatusSummary::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &StatusSummary::onMouse, this);
    // A second click soon after the first arrives as a double click.
    Bind(wxEVT_LEFT_DCLICK, &StatusSummary::onMouse, this);
    Bind(wxEVT_MOTION, &StatusSummary::onMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &StatusSummary::onMouse, this);
    // Building here means the Up and Down parts exist, at zero, before any counts arrive.
    rebuild();
}

void StatusSummary::setCounts(const int (&counts)[kHostStateCount])
{
    // Equal counts skip relayout and repaint.
    if (std::equal(std::begin(counts), std::end(counts), std::begin(counts_)))
        return;
    std::copy(std::begin(counts), std::end(counts), std::begin(counts_));
    rebuild();
}

void StatusSummary::setChosen(std::optional<HostState> state)
{
    if (chosen_ == state)
        return;
    chosen_ = state;
    Refresh();
}

void StatusSummary::rebuild()
{
    parts_.clear();
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // A left margin of 4 DIP; DoGetBestClientSize adds the same on the right.
    int x = FromDIP(4);
    const int height = GetClientSize().y;
    const int gap = dc.GetTextExtent(kSeparator).x;
    for (HostState state : kOrder) {
        const int count = counts_[static_cast<int>(state)];
        // Up and down always show; the rest only when some host is in them.
        if (count == 0 && state != HostState::Up && state != HostState::Down)
            continue;
        if (!parts_.empty())
            x += gap;
        Part part{state, textformat::formatText(keyOf(state), count), wxRect()};
        const wxSize size = dc.GetTextExtent(part.label);
        part.rect = wxRect(x, 0, size.x, std::max(height, size.y));
        x += size.x;
        parts_.push_back(part);
    }
    // The width depends on the labels, so the best size must be computed again.
    InvalidateBestSize();
    SetToolTip(tr("summary.tooltip"));
    Refresh();
}

wxString StatusSummary::text() const
{
    wxString out;
    for (const Part& part : parts_)
        out += (out.empty() ? wxString() : kSeparator) + part.label;
    return out;
}

wxRect StatusSummary::partRect(HostState state) const
{
    for (const Part& part : parts_)
        if (part.state == state)
            return part.rect;
    return wxRect();
}

wxSize StatusSummary::DoGetBestClientSize() const
{
    wxClientDC dc(const_cast<StatusSummary*>(this));
    dc.SetFont(GetFont());
    // The width ends one pixel past the last part's right edge.
    const int width = parts_.empty() ? 0 : parts_.back().rect.GetRight() + 1;
    return wxSize(width + FromDIP(4), dc.GetCharHeight());
}

int StatusSummary::partAt(const wxPoint& point) const
{
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (point.x >= parts_[i].rect.x && point.x <= parts_[i].rect.GetRight())
            return static_cast<int>(i);
    return -1;
}

void StatusSummary::onMouse(wxMouseEvent& event)
{
    // Leaving the window clears the hover even though the last position lay on a part.
    const int part = event.Leaving() ? -1 : partAt(event.GetPosition());
    if (part != hover_) {
        hover_ = part;
        SetCursor(part >= 0 ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
        Refresh();
    }
    if ((event.LeftDown() || event.LeftDClick()) && part >= 0) {
        const HostState state = parts_[static_cast<std::size_t>(part)].state;
        wxCommandEvent clicked(EVT_SUMMARY_PART_CLICKED, GetId());
        clicked.SetEventObject(this);
        // Clicking the part already chosen sends -1; clicking any other part sends its state.
        clicked.SetInt(chosen_ == state ? -1 : static_cast<int>(state));
        ProcessWindowEvent(clicked);
    }
    // Skipped so other handlers still receive the mouse event.
    event.Skip();
}

void StatusSummary::onPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // The status bar's own colours: the summary is part of it.
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const wxColour text = GetParent()->GetForegroundColour().IsOk()
                              ? GetParent()->GetForegroundColour()
                              : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    wxFont font = GetFont();
    // The text is centred vertically in the window.
    const int y = (GetClientSize().y - dc.GetCharHeight()) / 2;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        wxFont partFont = font;
        if (static_cast<int>(i) == hover_)
            partFont.MakeUnderlined();
        dc.SetFont(partFont);
        // The chosen part in the selection colours, at the width of its text.
        if (chosen_ == part.state) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            // The highlight extends 2 DIP past the text on each side.
            dc.DrawRectangle(part.rect.x - FromDIP(2), y, part.rect.width + FromDIP(4), dc.GetCharHeight());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextForeground(text);
        }
        dc.DrawText(part.label, part.rect.x, y);
        if (i + 1 < parts_.size()) {
            // The separator is drawn in the plain font, so it is never underlined along with a
            // hovered part.
            dc.SetFont(font);
            dc.DrawText(kSeparator, part.rect.GetRight() + 1, y);
        }
    }
}
