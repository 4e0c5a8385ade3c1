/*
 * Draws and drives the column header strip of a wxCellView. Each paint reads titles, widths,
 * alignment and sort state from the owner and its data source and shifts by the owner's horizontal
 * scroll offset. Mouse events are turned into virtual x and classified by cellview::HeaderSpotAt;
 * they update the hover, pressed and resize columns that OnPaint reads. A drag near a border
 * resizes through the owner, a release after pressing a sortable title toggles the sort and posts
 * wxEVT_CELLVIEW_SORTED, and a double click on a border fits that column.
 */
#include "controls/cell_view_header.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_geometry.h"
#include "controls/colour_contrast.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxCellViewHeader, wxWindow);

namespace {

// Title colour of the column under the mouse (made lighter on a dark desktop).
const wxColour kHoverTitleColour(96, 96, 96);

} // namespace

wxCellViewHeader::wxCellViewHeader(wxCellView* owner, const wxPoint& pos, const wxSize& size) : owner_(owner)
{
    // Set before Create: OnPaint fills every pixel through wxAutoBufferedPaintDC, and the empty
    // erase handler below leaves all drawing to it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(owner, wxID_ANY, pos, size, 0, "wxcellviewheader");
    SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetOwnFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Built once here and shown while the mouse is near a column border.
    resizeCursor_ = std::make_unique<wxCursor>(ResizeCursorImage());

    Bind(wxEVT_PAINT, &wxCellViewHeader::OnPaint, this);
    for (const wxEventTypeTag<wxMouseEvent>& type : cellview::MouseEventTypes())
        Bind(type, &wxCellViewHeader::OnMouse, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

wxImage wxCellViewHeader::ResizeCursorImage()
{
    // A 32 by 32 picture of a vertical bar crossed by a horizontal double arrow; ink marks its
    // black pixels.
    constexpr int kSize = 32;
    bool ink[kSize][kSize] = {};
    auto set = [&](int row, int firstCol, int lastCol) {
        for (int c = firstCol; c <= lastCol; ++c)
            ink[row][c] = true;
    };
    for (int row = 6; row <= 21; ++row)
        set(row, 14, 15); // the bar
    for (int row = 13; row <= 14; ++row)
        set(row, 7, 22); // the arrow shaft
    for (int row : {11, 16}) {
        set(row, 9, 9);
        set(row, 20, 20);
    }
    for (int row : {12, 15}) {
        set(row, 8, 9);
        set(row, 20, 21);
    }

    // Black ink, a one-pixel white outline around it, the rest masked out.
    const wxColour maskColour(255, 0, 255);
    wxImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool outline = false;
            // A pixel is outline when any pixel of its 3 by 3 neighbourhood is ink; ink itself
            // takes precedence below.
            for (int dy = -1; dy <= 1 && !outline; ++dy)
                for (int dx = -1; dx <= 1 && !outline; ++dx) {
                    const int ny = y + dy, nx = x + dx;
                    outline = ny >= 0 && ny < kSize && nx >= 0 && nx < kSize && ink[ny][nx];
                }
            const wxColour c = ink[y][x] ? *wxBLACK : outline ? *wxWHITE : maskColour;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
        }
    }
    image.SetMaskColour(maskColour.Red(), maskColour.Green(), maskColour.Blue());
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 16);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 16);
    return image;
}

int wxCellViewHeader::ViewX(int mouseX) const
{
    // Adds the owner's scroll offset so hit tests use the same virtual x as the column widths.
    return mouseX + owner_->GetVirtualOffset().x;
}

void wxCellViewHeader::OnPaint(wxPaintEvent&)
{
    // Cleared first, so OnMouse asks for a repaint again only after a later change.
    needsRedraw_ = false;
    // The header is kept at its owner's top-left corner and put back if it was moved.
    if (GetPosition() != wxPoint(0, 0))
        Move(0, 0);

    wxAutoBufferedPaintDC dc(this);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    dc.SetBackground(wxBrush(face));
    dc.Clear();
    if (!owner_)
        return;
    // Titles move with the columns when the view scrolls sideways.
    dc.SetDeviceOrigin(-owner_->GetVirtualOffset().x, 0);
    dc.SetFont(GetFont());

    const wxPen shadowPen(shadow, 1, wxPENSTYLE_SOLID);
    // The raised edge in the desktop's highlight: white on a light desktop,
    // and no glaring white line on a dark one.
    const wxPen lightPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT), 1, wxPENSTYLE_SOLID);
    // Both title colours go through contrast::ReadableOn against the face colour so they stay
    // legible on it.
    const wxColour titleColour = contrast::ReadableOn(GetForegroundColour(), face);
    const wxColour hoverTitleColour = contrast::ReadableOn(kHoverTitleColour, face);
    const int h = owner_->GetHeaderHeight();
    // Virtual x of the visible area's right edge, up to which the strip is painted.
    const int viewWidth = owner_->GetClientSize().x + owner_->GetVirtualOffset().x;
    const wxCellViewDataSource* source = owner_->GetDataSource();
    const unsigned cols = owner_->GetColumnCount();
    const int leftPad = FromDIP(4), rightPad = FromDIP(6);

    int x = 0;
    for (unsigned c = 0; c < cols; ++c) {
        const wxString title = owner_->GetColumnTitle(c);
        const int w = owner_->GetColumnWidth(c);
        const wxSize extent = dc.GetTextExtent(title);
        const bool pressed = static_cast<int>(c) == pressedColumn_;
        const wxColour textColour = static_cast<int>(c) == hoverColumn_ ? hoverTitleColour : titleColour;
        const int alignment = owner_->GetColumnAlignment(c);

        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(face));
        // A pressed title is one pixel taller with shadow only on top and left, a sunken look; a
        // raised one has highlight top and left and shadow bottom and right. The fill is w - 1
        // wide, leaving the column's last pixel the face colour from Clear.
        if (pressed) {
            dc.DrawRectangle(x, 0, w - 1, h + 1);
            dc.SetPen(shadowPen);
            dc.DrawLine(x, 0, x + w - 1, 0);
            dc.DrawLine(x, 0, x, h + 1);
        } else {
            dc.DrawRectangle(x, 0, w - 1, h);
            dc.SetPen(lightPen);
            dc.DrawLine(x, 0, x + w - 1, 0);
            dc.DrawLine(x, 0, x, h - 1);
            dc.SetPen(shadowPen);
            dc.DrawLine(x, h - 1, x + w - 1, h - 1);
            dc.DrawLine(x + w - 2, 0, x + w - 2, h);
        }

        const int offset = cellview::TitleTextOffset(alignment, w, extent.x, pressed, leftPad, rightPad);
        // A raised title sits one pixel higher, so pressing moves it down one pixel and, through
        // TitleTextOffset, right one pixel.
        const int y = pressed ? (h - extent.y) / 2 : (h - extent.y) / 2 - 1;
        {
            // Clipping to w - 1 keeps a long title and its sort arrow out of the next column.
            wxDCClipper clip(dc, wxRect(x, 0, std::max(w - 1, 0), h));
            dc.SetTextForeground(textColour);
            dc.DrawText(title, x + offset, y);

            if (source && source->GetSortColumn() == static_cast<int>(c) && source->GetSortOrder() != 0) {
                // The arrow follows the title, or for a right-aligned title starts at the column's
                // left edge; its base spans 4 to 12 scaled pixels from ax and its tip lies 3 from
                // the text's middle.
                const int ax = alignment == 1 ? x : x + offset + extent.x;
                const int cy = y + extent.y / 2;
                dc.SetPen(wxPen(textColour, 1, wxPENSTYLE_SOLID));
                dc.SetBrush(wxBrush(textColour));
                const int a = FromDIP(4), b = FromDIP(12), m = FromDIP(8), d = FromDIP(3);
                // Order 1 draws a triangle pointing up, any other non-zero order one pointing
                // down.
                if (source->GetSortOrder() == 1) {
                    const wxPoint up[] = {{ax + a, cy + d}, {ax + b, cy + d}, {ax + m, cy - d}};
                    dc.DrawPolygon(3, up, 0, 0, wxODDEVEN_RULE);
                } else {
                    const wxPoint down[] = {{ax + a, cy - d}, {ax + b, cy - d}, {ax + m, cy + d}};
                    dc.DrawPolygon(3, down, 0, 0, wxODDEVEN_RULE);
                }
            }
        }
        x += w;
    }

    // Past the last column a raised blank face fills to the visible right edge, with no right
    // border.
    if (x < viewWidth) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(face));
        dc.DrawRectangle(x, 0, viewWidth - x - 1, h);
        dc.SetPen(lightPen);
        dc.DrawLine(x, 0, viewWidth - 1, 0);
        dc.DrawLine(x, 0, x, h - 1);
        dc.SetPen(shadowPen);
        dc.DrawLine(x, h - 1, viewWidth - 1, h - 1);
    }
}

void wxCellViewHeader::OnMouse(wxMouseEvent& event)
{
    if (!owner_)
        return;
    const int x = ViewX(event.GetX());
    const std::vector<int> widths = owner_->ColumnWidths();
    const cellview::HeaderSpot spot = cellview::HeaderSpotAt(widths, x);

    if (event.Moving()) {
        // resizeColumn_ changes only on plain moves, so a drag keeps resizing the border found
        // before the button went down.
        resizeColumn_ = spot.resizeColumn;
        const wxCursor* wanted = resizeColumn_ >= 0 ? resizeCursor_.get() : nullptr;
        if (spot.column >= 0 && spot.column != hoverColumn_) {
            hoverColumn_ = spot.column;
            needsRedraw_ = true;
        }
        if (wanted != currentCursor_) {
            currentCursor_ = wanted;
            SetCursor(wanted ? *wanted : *wxSTANDARD_CURSOR);
        }
        if (spot.column < 0 && hoverColumn_ != -1) {
            hoverColumn_ = -1;
            needsRedraw_ = true;
        }
    }

    if (event.LeftDown()) {
        if (spot.column >= 0) {
            // A press near a border starts a resize, so the title is not shown pressed.
            if (!spot.nearBorder && spot.column != pressedColumn_) {
                pressedColumn_ = spot.column;
                needsRedraw_ = true;
            }
        } else if (pressedColumn_ != -1) {
            pressedColumn_ = -1;
            needsRedraw_ = true;
        }
    }

    if (event.Dragging() && event.LeftIsDown() && resizeColumn_ >= 0) {
        const int left = cellview::ColumnLeft(widths, static_cast<std::size_t>(resizeColumn_));
        // Example: a border dragged to virtual x 130 on a column starting at 50 gives width 80;
        // the width never drops below 10 scaled pixels.
        const int width = std::max(x - left, FromDIP(10));
        owner_->SetColumnWidth(static_cast<unsigned>(resizeColumn_), width);
        // Scroll bars are updated while the columns overflow the client, and once more after they
        // stop, which the flag remembers.
        if (owner_->GetClientSize().x < owner_->GetTotalWidth()) {
            owner_->UpdateScrollbars();
            scrollbarsAdjusted_ = true;
        } else if (scrollbarsAdjusted_) {
            owner_->UpdateScrollbars();
            scrollbarsAdjusted_ = false;
        }
        owner_->RefreshAll();
    }

    if (event.LeftUp()) {
        wxCellViewDataSource* source = owner_->GetDataSource();
        if (pressedColumn_ >= 0 && resizeColumn_ == -1 && source &&
            source->IsColumnSortable(static_cast<unsigned>(pressedColumn_))) {
            // The selected row's id is read before sorting and looked up after, since sorting
            // reorders the shown rows.
            const wxString selectedId = owner_->GetSelectedRowId();
            // A click on the column already sorted with order 1 gives order 2; every other click
            // sorts the clicked column with order 1.
            const int order = source->GetSortColumn() == pressedColumn_ && source->GetSortOrder() == 1 ? 2 : 1;
            source->SetSort(static_cast<unsigned>(pressedColumn_), order);
            if (!selectedId.empty())
                owner_->SelectRowById(selectedId);
            wxCommandEvent sorted(wxEVT_CELLVIEW_SORTED, owner_->GetId());
            sorted.SetEventObject(owner_);
            sorted.SetInt(0);
            // wxPostEvent queues the event, so its handlers run after this handler returns.
            wxPostEvent(owner_, sorted);
            owner_->RefreshAll();
        }
        pressedColumn_ = -1;
        needsRedraw_ = true;
    }

    if (event.Leaving()) {
        hoverColumn_ = -1;
        pressedColumn_ = -1;
        needsRedraw_ = true;
    }

    if (event.LeftDClick()) {
        // A double click fits the first border in the zone through the owner's AutoSizeColumn.
        const int border = cellview::BorderAt(widths, x);
        if (border >= 0) {
            owner_->AutoSizeColumn(static_cast<unsigned>(border));
            needsRedraw_ = true;
            owner_->UpdateScrollbars();
            owner_->RefreshAll();
        }
    }

    if (event.ButtonDown()) {
        // Any button press on the header gives the keyboard focus to the view.
        owner_->SetFocus();
        owner_->Refresh();
    }

    if (needsRedraw_)
        Refresh();
}
