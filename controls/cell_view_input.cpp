// Mouse and keyboard handling of the cell view.
#include "controls/cell_view.h"

#include <algorithm>

namespace {
// One notch of a mouse wheel. Partial turns (fine-grained wheels, touch pads)
// add up across events and across every cell view until a notch is reached.
constexpr int kWheelNotch = 120;
int wheelAccumulator = 0;
} // namespace

void wxCellView::OnMouse(wxMouseEvent& event)
{
    if (!source_) {
        event.Skip();
        return;
    }
    const wxPoint pos = event.GetPosition();
    int row = -1, col = -1;

    if (event.LeftDClick()) {
        // The press before the double click has selected the row under the
        // mouse. Only that row is activated: a double click on empty space
        // must not open whatever row happened to be selected.
        if (selectedRow_ >= 0 && HitTest(pos, row, col) && row == selectedRow_)
            SendCommand(wxEVT_CELLVIEW_ROW_ACTIVATED, selectedRow_, false);
        return;
    }
    if (event.Moving() || event.Dragging()) {
        SetHoverRow(HitTest(pos, row, col) ? row : -1);
        return;
    }
    if (event.Leaving()) {
        SetHoverRow(-1);
        return;
    }
    if (event.LeftDown()) {
        if (HitTest(pos, row, col))
            ChangeSelection(row, col);
        SetFocus();
        return;
    }
    if (event.RightUp()) {
        if (HitTest(pos, row, col))
            ChangeSelection(row, col);
        SendContextMenu(ClientToScreen(pos));
        return;
    }
    if (event.GetEventType() != wxEVT_MOUSEWHEEL || event.GetWheelRotation() == 0)
        return;

    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) {
        // Sideways wheels and touch pads pan the columns, a few pixels per notch.
        const int step = event.GetWheelRotation() * Dip(16) / kWheelNotch;
        if (step != 0)
            Scroll(std::max(GetViewStart().x + step, 0), -1);
        return;
    }

    wheelAccumulator += event.GetWheelRotation();
    if (wheelAccumulator / kWheelNotch == 0)
        return;
    const int y0 = GetVirtualOffset().y;
    const int clientHeight = GetClientSize().y;
    const int virtualHeight = GetVirtualSize().y;
    bool scrolled = false;
    if (wheelAccumulator < 0 && clientHeight + y0 < virtualHeight) {
        ScrollUnitsVertically(1);
        scrolled = true;
    } else if (wheelAccumulator > 0 && y0 > 0) {
        ScrollUnitsVertically(-1);
        scrolled = true;
    }
    if (scrolled)
        Refresh();
    // A turn of several notches in one event still moves one unit.
    wheelAccumulator = 0;
}

void wxCellView::SendContextMenu(const wxPoint& screenPos)
{
    wxContextMenuEvent menuEvent(wxEVT_CONTEXT_MENU, GetId(), screenPos);
    menuEvent.SetEventObject(this);
    ProcessWindowEvent(menuEvent);
}

wxPoint wxCellView::KeyboardMenuPoint()
{
    const wxSize client = GetClientSize();
    // A little way into the first visible column, so a menu opened from the
    // keyboard sits on the row it is about.
    const int x = std::min(Dip(24), std::max(std::min(GetTotalWidth() - GetVirtualOffset().x, client.x) / 2, 0));
    int y = headerHeight_ + 1 + Dip(4);
    if (selectedRow_ >= 0 && source_ && static_cast<unsigned>(selectedRow_) < source_->GetRowCount()) {
        RevealRow(selectedRow_);
        EnsureLayout();
        y = CalcScrolledPosition(wxPoint(0, layout_.Top(selectedRow_) + layout_.Height(selectedRow_) / 2)).y;
    }
    return ClientToScreen(wxPoint(x, y));
}

void wxCellView::RevealRow(int row)
{
    EnsureLayout();
    if (row < 0 || static_cast<std::size_t>(row) >= layout_.Count())
        return;
    int unitX = 0, unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    const int current = GetViewStart().y;
    const int wanted = cellview::UnitToReveal(layout_, static_cast<std::size_t>(row), current, unitY, GetClientSize().y);
    if (wanted != current) {
        ScrollUnitsVertically(wanted - current);
        RefreshAll();
    }
}

int wxCellView::PageRows(int row, int direction) const
{
    EnsureLayout();
    const int count = static_cast<int>(layout_.Count());
    if (count == 0)
        return 1;
    row = std::clamp(row, 0, count - 1);
    // Rows show below the header, which covers the client area's first H + 1 lines.
    const int room = GetClientSize().y - headerHeight_ - 1;
    int whole = 0;
    for (int r = row; r >= 0 && r < count; r += direction) {
        const int first = std::min(r, row), last = std::max(r, row);
        if (layout_.Top(last) + layout_.Height(last) - layout_.Top(first) > room)
            break;
        ++whole;
    }
    return std::max(whole - 1, 1);
}

void wxCellView::OnKeyDown(wxKeyEvent& event)
{
    if (!source_) {
        event.Skip();
        return;
    }
    const int code = event.GetKeyCode();
    const int rows = static_cast<int>(source_->GetRowCount());
    const bool rowSelected = selectedRow_ >= 0 && selectedRow_ < rows;

    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        if (!rowSelected) {
            event.Skip(); // a dialog's default button may want it
            return;
        }
        SendCommand(wxEVT_CELLVIEW_ROW_ACTIVATED, selectedRow_, false);
        return;
    }
    if (code == WXK_MENU || code == WXK_WINDOWS_MENU || (code == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
        SendContextMenu(KeyboardMenuPoint());
        return;
    }

    cellview::Key key;
    switch (code) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        key = cellview::Key::Left;
        break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        key = cellview::Key::Up;
        break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        key = cellview::Key::Right;
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        key = cellview::Key::Down;
        break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        key = cellview::Key::PageUp;
        break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        key = cellview::Key::PageDown;
        break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        key = cellview::Key::Home;
        break;
    case WXK_END:
    case WXK_NUMPAD_END:
        key = cellview::Key::End;
        break;
    default:
        event.Skip();
        return;
    }

    const int cols = static_cast<int>(source_->GetColumnCount());
    const int page = PageRows(selectedRow_, key == cellview::Key::PageUp ? -1 : 1);
    const cellview::KeyMove move =
        cellview::MoveSelection({selectedRow_, selectedColumn_}, key, selectionMode_, rows, cols, page);
    if (!move.moved)
        return;
    ChangeSelection(move.selection.row, move.selection.column);
    // Keep the selection in view: scroll just far enough that the whole row shows.
    RevealRow(selectedRow_);
    Refresh();
}
