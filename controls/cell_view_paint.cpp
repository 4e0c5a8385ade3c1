// Painting of the rows. Only the rows and columns inside the area to repaint
// are asked for their text, colours and fonts, so the cost of a paint depends
// on the window size, never on the number of rows.
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "controls/cell_view.h"
#include "controls/colour_contrast.h"

namespace {

// The selection is a frame in the selection colour drawn over the row (or
// cell) after its fills: the cells keep their own colours, so a selected
// host still shows whether it is up or down. The frame lies inside the
// rectangle, over the grid lines, thick enough to read on any fill.
void DrawSelectionFrame(wxDC& dc, const wxRect& r, const wxColour& colour, int thickness)
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    const int t = std::min({thickness, r.width / 2, r.height / 2});
    if (t <= 0)
        return;
    dc.DrawRectangle(r.x, r.y, r.width, t);
    dc.DrawRectangle(r.x, r.y + r.height - t, r.width, t);
    dc.DrawRectangle(r.x, r.y + t, t, r.height - 2 * t);
    dc.DrawRectangle(r.x + r.width - t, r.y + t, t, r.height - 2 * t);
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
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(dirty.x, clearTop, dirty.width, dirty.GetBottom() + 1 - clearTop);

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
    if (rows.Empty())
        return;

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
    // The desktop's highlight (grey without focus), darkened or lightened as
    // for its own text, so the frame stands out as the desktop's selection does.
    const wxColour selectionText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    const wxColour selectionColour = contrast::BackgroundFor(
        selectionText, wxSystemSettings::GetColour(focused_ ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_GRAYTEXT));
    const bool hoverOn = hoverColour_.IsOk();
    const int pad = Dip(4);
    wxRect selectionRect;

    // Brushes, text colours and fonts are set only when they change: on a
    // graphics-context DC each of them builds a native object.
    wxColour brushColour, textColourSet;
    wxFont fontSet;
    wxString fontKey;
    // Where the DC is a graphics context, text goes to it directly: the DC's
    // own DrawText measures every text once more only to track a bounding box.
    wxGraphicsContext* gc = dc.GetGraphicsContext();

    // Each cell is the rectangle (x - 1, top, w + 1, h): a grid-coloured border
    // shared with its neighbours around its fill. The fills and texts go first,
    // then the grid as one line per row and per column border rather than an
    // outline per cell.
    for (std::size_t r = rows.first; r < rows.last; ++r) {
        const unsigned row = static_cast<unsigned>(r);
        const int top = layout_.Top(r);
        const int h = layout_.Height(r);
        const bool selectedRow = static_cast<int>(row) == selectedRow_;
        // The frame covers the row's (or cell's) grid lines too.
        if (selectedRow && rowMode)
            selectionRect = wxRect(-1, top, source_->GetTotalWidth() + 1, h);
        else if (selectedRow && selectionMode_ == kSelectCell && selectedColumn_ >= 0 &&
                 static_cast<unsigned>(selectedColumn_) < cols)
            selectionRect =
                wxRect(lefts[selectedColumn_] - 1, top, lefts[selectedColumn_ + 1] - lefts[selectedColumn_] + 1, h);

        for (unsigned c = firstCol; c < lastCol; ++c) {
            const int x = lefts[c];
            const int w = lefts[c + 1] - x;
            // The selected row keeps its status colours under the hover too.
            const wxColour fill = hoverOn && !selectedRow && static_cast<int>(row) == hoverRow_
                                      ? hoverColour_
                                      : source_->GetCellBackgroundColour(row, c);
            // Cell colours are fixed (pastel status colours, theme stripes)
            // while text colours may come from a dark desktop.
            const wxColour textColour = readableText_.For(source_->GetCellTextColour(row, c), fill);
            if (!brushColour.IsOk() || fill != brushColour) {
                dc.SetBrush(wxBrush(fill));
                brushColour = fill;
            }
            if (w > 1 && h > 2)
                dc.DrawRectangle(x, top + 1, w - 1, h - 2);

            const wxString text = source_->GetCellText(row, c);
            if (text.empty())
                continue;
            const wxFont font = source_->GetCellFont(row, c);
            if (!fontSet.IsOk() || fontSet != font) {
                dc.SetFont(font);
                fontSet = font;
                fontKey = cellview::TextExtentCache::KeyOf(font);
            }
            if (!textColourSet.IsOk() || textColour != textColourSet) {
                dc.SetTextForeground(textColour);
                textColourSet = textColour;
            }
            const wxSize extent = extents_.Measure(dc, fontKey, text);
            const int offset = cellview::CellTextOffset(source_->GetColumnAlignment(c), w, extent.x, pad);
            const int textX = x + offset;
            const int textY = top + (h - extent.y) / 2 - 1;
            // Clipping is costly; a text that fits its cell needs none.
            const bool fits = offset >= 0 && offset + extent.x <= w && textY >= top && textY + extent.y <= top + h;
            std::unique_ptr<wxDCClipper> clip;
            if (!fits)
                clip = std::make_unique<wxDCClipper>(dc, wxRect(x, top, w, h));
            if (gc)
                gc->DrawText(text, textX, textY);
            else
                dc.DrawText(text, textX, textY);
        }
    }

    dc.SetPen(gridPen);
    const int gridLeft = lefts[firstCol] - 1;
    const int gridRight = lefts[lastCol] - 1;
    const int gridTop = layout_.Top(rows.first);
    const int gridBottom = layout_.Top(rows.last - 1) + layout_.Height(rows.last - 1) - 1;
    if (firstCol < lastCol) {
        for (std::size_t r = rows.first; r < rows.last; ++r)
            dc.DrawLine(gridLeft, layout_.Top(r), gridRight + 1, layout_.Top(r));
        dc.DrawLine(gridLeft, gridBottom, gridRight + 1, gridBottom);
        for (unsigned c = firstCol; c <= lastCol; ++c)
            dc.DrawLine(lefts[c] - 1, gridTop, lefts[c] - 1, gridBottom + 1);
    }

    if (selectionRect.width > 0 && selectionRect.height > 0)
        DrawSelectionFrame(dc, selectionRect, selectionColour, std::max(2, Dip(2)));
}
