#pragma once
// The column header of a wxCellView: raised titles that sink while pressed,
// grey while hovered, carry the sort mark, and whose borders resize the
// columns by dragging and fit them by double clicking.
#include <wx/cursor.h>
#include <wx/window.h>

#include <memory>

class wxCellView;

class wxCellViewHeader : public wxWindow {
public:
    /// Creates no window (for creation by class name).
    wxCellViewHeader() = default;
    wxCellViewHeader(wxCellView* owner, const wxPoint& pos, const wxSize& size);

    // Focus always stays with the view.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    int GetHoverColumn() const { return hoverColumn_; }
    int GetPressedColumn() const { return pressedColumn_; }
    int GetResizeColumn() const { return resizeColumn_; }
    /// Marks the header for repainting by the next mouse event (or repaints at once with Refresh()).
    void SetNeedsRedraw() { needsRedraw_ = true; }

    /// The 32x32 resize cursor: a vertical bar crossed by a double-headed arrow,
    /// black with a white outline, hot spot in the middle.
    static wxImage ResizeCursorImage();

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    /// Virtual x of the view under the mouse x.
    int ViewX(int mouseX) const;

    wxCellView* owner_ = nullptr;
    bool needsRedraw_ = false;
    int hoverColumn_ = -1;
    int pressedColumn_ = -1;
    int resizeColumn_ = -1;
    std::unique_ptr<wxCursor> resizeCursor_;
    const wxCursor* currentCursor_ = nullptr; // nullptr: the standard arrow
    bool scrollbarsAdjusted_ = false;

    wxDECLARE_DYNAMIC_CLASS(wxCellViewHeader);
    wxDECLARE_NO_COPY_CLASS(wxCellViewHeader);
};
