// Painting of the rows. Only the rows and columns inside the area to repaint
// are asked for their text, colours and fonts, so the cost of a paint depends
// on the window size, never on the number of rows.
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/cell_view.h"

namespace {

wxColour Inverted(const wxColour& c)
{
    return wxColour(255 - c.Red(), 255 - c.Green(), 255 - c.Blue());
}

// The focus frame is a dotted line that inverts what lies beneath it. Cairo
// based device contexts cannot invert pixels, so each edge is drawn in the
// inverse of the colour it covers: the grid line for the top, bottom and
// right edges, the selection colour for the left edge.
void DrawFocusFrame(wxDC& dc, const wxRect& r, const wxColour& grid, const wxColour& fill)
{
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxPen pen(Inverted(grid), 1, wxPENSTYLE_DOT);
    pen.SetCap(wxCAP_BUTT);
    dc.SetPen(pen);
    const int right = r.x + r.width - 1;
    const int bottom = r.y + r.height - 1;
    dc.DrawLine(r.x, r.y, right + 1, r.y);
    dc.DrawLine(r.x, bottom, right + 1, bottom);
    dc.DrawLine(right, r.y, right, bottom + 1);
    pen.SetColour(Inverted(fill));
    dc.SetPen(pen);
    dc.DrawLine(r.x, r.y + 1, r.x, bottom);
}

} // namespace

void wxCellView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);
    if (!source_)
        return;

    const wxColour gridColour = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxPen gridPen(gridColour, 1, wxPENSTYLE_SOLID);
    const wxSize client = GetClientSize();
    const wxPoint origin = GetVirtualOffset();

    // Everything outside the area to repaint is clipped anyway: draw only what lies in it.
    wxRect dirty = GetUpdateRegion().GetBox();
    if (dirty.IsEmpty())
        dirty = wxRect(client);
    dirty.Offset(origin);

    const int clearTop = std::max(dirty.y, headerHeight_);
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(wxPen(GetBackgroundColour()));
    dc.DrawRectangle(dirty.x, clearTop, dirty.width, dirty.GetBottom() + 1 - clearTop);
    dc.SetPen(gridPen);

    EnsureLayout();
    cellview::RowRange rows = cellview::VisibleRows(layout_, dirty.y, dirty.height);
    if (!LayoutMatches(rows.first, rows.last)) {
        // A row changed height without telling the view: repaint with fresh
        // geometry now and fit the scroll bars once this paint is over.
        RebuildLayout();
        rows = cellview::VisibleRows(layout_, dirty.y, dirty.height);
        CallAfter([this] {
            scrollUnitY_ = -1;
            UpdateScrollbars();
            RefreshAll();
        });
    }

    const unsigned cols = source_->GetColumnCount();
    std::vector<int> lefts(cols + 1, 0);
    for (unsigned c = 0; c < cols; ++c)
        lefts[c + 1] = lefts[c] + source_->GetColumnWidth(c);
    // Columns overlapping the dirty band; a cell's border reaches one pixel to the left.
    unsigned firstCol = 0;
    while (firstCol < cols && lefts[firstCol + 1] < dirty.x)
        ++firstCol;
    unsigned lastCol = firstCol;
    while (lastCol < cols && lefts[lastCol] - 1 <= dirty.GetRight())
        ++lastCol;

    const bool rowMode = selectionMode_ == kSelectRow;
    const wxColour selectionColour =
        wxSystemSettings::GetColour(focused_ ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_GRAYTEXT);
    const bool hoverOn = hoverColour_.IsOk();
    const int pad = Dip(4);
    wxRect focusRect;

    for (std::size_t r = rows.first; r < rows.last; ++r) {
        const unsigned row = static_cast<unsigned>(r);
        const int top = layout_.Top(r);
        const int h = layout_.Height(r);
        const bool selectedRow = static_cast<int>(row) == selectedRow_;
        if (selectedRow && rowMode)
            focusRect = wxRect(0, top, source_->GetTotalWidth(), h);
        else if (selectedRow && selectionMode_ == kSelectCell && selectedColumn_ >= 0 &&
                 static_cast<unsigned>(selectedColumn_) < cols)
            focusRect = wxRect(lefts[selectedColumn_], top, lefts[selectedColumn_ + 1] - lefts[selectedColumn_], h);

        for (unsigned c = firstCol; c < lastCol; ++c) {
            const int x = lefts[c];
            const int w = lefts[c + 1] - x;
            const bool selected = selectedRow && (rowMode || static_cast<int>(c) == selectedColumn_);
            wxColour fill, textColour;
            if (selected) {
                fill = selectionColour;
                textColour = *wxWHITE;
            } else if (hoverOn && static_cast<int>(row) == hoverRow_) {
                fill = hoverColour_;
                textColour = source_->GetCellTextColour(row, c);
            } else {
                fill = source_->GetCellBackgroundColour(row, c);
                textColour = source_->GetCellTextColour(row, c);
            }
            dc.SetBrush(wxBrush(fill));
            dc.DrawRectangle(x - 1, top, w + 1, h);

            const wxString text = source_->GetCellText(row, c);
            if (text.empty())
                continue;
            const wxFont font = source_->GetCellFont(row, c);
            if (!dc.GetFont().IsOk() || dc.GetFont() != font)
                dc.SetFont(font);
            dc.SetTextForeground(textColour);
            const wxSize extent = dc.GetTextExtent(text);
            const int offset = cellview::CellTextOffset(source_->GetColumnAlignment(c), w, extent.x, pad);
            const int textY = top + (h - extent.y) / 2 - 1;
            // Clipping is costly; a text that fits its cell needs none.
            const bool fits = offset >= 0 && offset + extent.x <= w && textY >= top && textY + extent.y <= top + h;
            if (fits) {
                dc.DrawText(text, x + offset, textY);
            } else {
                wxDCClipper clip(dc, wxRect(x, top, w, h));
                dc.DrawText(text, x + offset, textY);
            }
        }
    }

    if (focused_ && focusRect.width > 0 && focusRect.height > 0)
        DrawFocusFrame(dc, focusRect, gridColour, selectionColour);
}
