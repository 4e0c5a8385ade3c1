// Mouse and keyboard handling of the cell view.
#include "controls/cell_view.h"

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
        // The press before the double click has already selected the row under the mouse.
        if (selectedRow_ >= 0)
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
            SelectCell(row, col);
        SetFocus();
        return;
    }
    if (event.RightUp()) {
        if (HitTest(pos, row, col))
            SelectCell(row, col);
        wxContextMenuEvent menuEvent(wxEVT_CONTEXT_MENU, GetId(), ClientToScreen(pos));
        menuEvent.SetEventObject(this);
        ProcessWindowEvent(menuEvent);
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

void wxCellView::OnKeyDown(wxKeyEvent& event)
{
    if (!source_) {
        event.Skip();
        return;
    }
    cellview::Key key;
    switch (event.GetKeyCode()) {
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
    default:
        event.Skip();
        return;
    }

    const int rows = static_cast<int>(source_->GetRowCount());
    const int cols = static_cast<int>(source_->GetColumnCount());
    const int oldRow = selectedRow_;
    const cellview::KeyMove move =
        cellview::MoveSelection({selectedRow_, selectedColumn_}, key, selectionMode_, rows, cols);
    if (!move.moved)
        return;
    selectedRow_ = move.selection.row;
    selectedColumn_ = move.selection.column;
    if (selectedRow_ >= 0 && selectedRow_ < rows)
        selectedRowId_ = source_->GetRowId(static_cast<unsigned>(selectedRow_));

    if (selectedRow_ != oldRow && selectedRow_ >= 0) {
        // Keep the selection in view: scroll just far enough that the whole row shows.
        EnsureLayout();
        int unitX = 0, unitY = 0;
        GetScrollPixelsPerUnit(&unitX, &unitY);
        const int current = GetViewStart().y;
        const int wanted = cellview::UnitToReveal(layout_, static_cast<std::size_t>(selectedRow_), current, unitY,
                                                  GetClientSize().y);
        if (wanted != current)
            ScrollUnitsVertically(wanted - current);
    }
    Refresh();
}
