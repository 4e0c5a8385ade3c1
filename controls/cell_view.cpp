// Construction, the public operations, scrolling and the row geometry cache.
// Painting is in cell_view_paint.cpp, mouse and keyboard in cell_view_input.cpp.
#include "controls/cell_view.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/cell_text_metrics.h"
#include "controls/cell_view_header.h"

// A selection change carries the row in its int and the row's id in its string. A hover change
// carries the row, with -1 for none.
wxDEFINE_EVENT(wxEVT_CELLVIEW_ROW_ACTIVATED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CELLVIEW_SORTED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CELLVIEW_HOVER_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CELLVIEW_SELECTION_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(wxCellView, wxScrolledWindow);

// Built once. Create binds each listed type to OnMouse, so a type missing here never reaches
// OnMouse.
const std::vector<wxEventTypeTag<wxMouseEvent>>& cellview::MouseEventTypes()
{
    static const std::vector<wxEventTypeTag<wxMouseEvent>> types{
        wxEVT_LEFT_DOWN,  wxEVT_LEFT_UP,  wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
        wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,    wxEVT_AUX1_UP,   wxEVT_AUX1_DCLICK,
        wxEVT_AUX2_DOWN,  wxEVT_AUX2_UP,  wxEVT_AUX2_DCLICK,  wxEVT_MOTION,       wxEVT_ENTER_WINDOW,
        wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL, wxEVT_MAGNIFY};
    return types;
}

bool wxCellView::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    // The paint handler covers every pixel; letting the toolkit erase first would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxScrolledWindow::Create(parent, id, pos, size, wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER | wxTAB_TRAVERSAL,
                                  "panel"))
        return false;
    // The area below the last row shows the desktop's list background, so a
    // dark desktop gets no white slab under a short list.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // The header height is the font's character height plus 4, so it must be read after SetFont.
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    headerHeight_ = cellview::TextHeight(GetFont(), wxString());

    // A child window across the top, one pixel taller than headerHeight_. OnSize keeps its width
    // in step with the client area.
    header_ = new wxCellViewHeader(this, wxPoint(0, 0), wxSize(GetClientSize().x, headerHeight_ + 1));
    EnableScrolling(true, true);

    Bind(wxEVT_PAINT, &wxCellView::OnPaint, this);
    for (const wxEventTypeTag<wxMouseEvent>& type : cellview::MouseEventTypes())
        Bind(type, &wxCellView::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &wxCellView::OnKeyDown, this);
    Bind(wxEVT_SIZE, &wxCellView::OnSize, this);
    // Swallows erase events outright.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SET_FOCUS, &wxCellView::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxCellView::OnKillFocus, this);
    for (const wxEventTypeTag<wxScrollWinEvent>& type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                             wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                             wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &wxCellView::OnScrollWin, this);
    return true;
}

wxCellView::~wxCellView()
{
    // The source outlives the view in its owner's hands; it must not call back into freed memory.
    if (source_ && source_->GetView() == this)
        source_->SetView(nullptr);
}

// Before attaching, the view that last held this source lets it go, so a source serves one view at
// a time. The old source is unhooked only if it still points here.
void wxCellView::SetDataSource(wxCellViewDataSource* source)
{
    // A source serves one view: the view it leaves would otherwise keep a
    // pointer that its owner's delete leaves dangling.
    if (source) {
        wxCellView* previous = source->GetView();
        if (previous && previous != this && previous->GetDataSource() == source)
            previous->SetDataSource(nullptr);
    }
    if (source_ && source_ != source && source_->GetView() == this)
        source_->SetView(nullptr);
    source_ = source;
    layoutValid_ = false;
    // -1 matches no computed setting (unitY is at least 1 and unitsY at least 2), so the next fit
    // always calls SetScrollbars.
    scrollUnitY_ = scrollUnitsX_ = scrollUnitsY_ = -1;
    if (source_)
        source_->SetView(this);
    UpdateScrollbars();
    RefreshAll();
}

void wxCellView::SetSelectionMode(int mode)
{
    selectionMode_ = mode;
    Refresh();
}

void wxCellView::SetHoverColour(const wxColour& colour)
{
    // Two invalid colours count as equal and valid ones compare by RGBA. Only the hovered row is
    // repainted.
    const bool same = colour.IsOk() == hoverColour_.IsOk() &&
                      (!colour.IsOk() || colour.GetRGBA() == hoverColour_.GetRGBA());
    if (same)
        return;
    hoverColour_ = colour;
    if (hoverRow_ >= 0)
        RefreshRow(hoverRow_);
}

// An empty id clears the selection and always succeeds. An id the source cannot find leaves the
// selection as it was and returns false.
bool wxCellView::SelectRowById(const wxString& id)
{
    if (id.empty()) {
        ChangeSelection(-1, selectedColumn_);
        return true;
    }
    if (!source_)
        return false;
    const int row = source_->FindRowById(id);
    if (row < 0)
        return false;
    ChangeSelection(row, selectedColumn_);
    return true;
}

// Always repaints, but sends the event only when the row or its id differs. Selecting the same row
// again is silent. The id stored here is what SyncSelectionWithRows follows after the rows change.
void wxCellView::ChangeSelection(int row, int col)
{
    const int oldRow = selectedRow_;
    const wxString oldId = selectedRowId_;
    selectedRow_ = row;
    selectedColumn_ = col;
    selectedRowId_ = row >= 0 && source_ ? source_->GetRowId(static_cast<unsigned>(row)) : wxString();
    Refresh();
    if (selectedRow_ != oldRow || selectedRowId_ != oldId) {
        wxCommandEvent event(wxEVT_CELLVIEW_SELECTION_CHANGED, GetId());
        event.SetEventObject(this);
        event.SetInt(selectedRow_);
        event.SetString(selectedRowId_);
        ProcessWindowEvent(event);
    }
}

// Keeps the selection on the same id after the rows change. Say row 3 has id "b" and a row above
// it is removed: FindRowById gives 2 and the event fires. If the id is gone, the returned negative
// row clears the selection.
void wxCellView::SyncSelectionWithRows()
{
    const int rows = source_ ? static_cast<int>(source_->GetRowCount()) : 0;
    if (hoverRow_ >= rows)
        SetHoverRow(-1);
    if (selectedRow_ < 0 && selectedRowId_.empty())
        return;
    // rows is 0 without a source, so source_ is dereferenced here only when it exists.
    if (selectedRow_ >= 0 && selectedRow_ < rows &&
        source_->GetRowId(static_cast<unsigned>(selectedRow_)) == selectedRowId_)
        return; // still in its place
    int row = -1;
    if (source_ && !selectedRowId_.empty())
        row = source_->FindRowById(selectedRowId_);
    else if (selectedRow_ < rows)
        row = selectedRow_; // a row without an id stays where it was while it exists
    ChangeSelection(row, selectedColumn_);
}

unsigned wxCellView::GetColumnCount() const
{
    return source_ ? source_->GetColumnCount() : 0;
}

wxString wxCellView::GetColumnTitle(unsigned col) const
{
    return source_ ? source_->GetColumnTitle(col) : wxString();
}

int wxCellView::GetColumnWidth(unsigned col) const
{
    return source_ ? source_->GetColumnWidth(col) : 0;
}

int wxCellView::GetColumnAlignment(unsigned col) const
{
    return source_ ? source_->GetColumnAlignment(col) : 0;
}

int wxCellView::GetTotalWidth() const
{
    return source_ ? source_->GetTotalWidth() : 0;
}

int wxCellView::GetRowHeight(unsigned row) const
{
    return source_ ? source_->GetRowHeight(row) : 0;
}

bool wxCellView::SetColumnWidth(unsigned col, int width)
{
    if (!source_)
        return false;
    source_->SetColumnWidth(col, width);
    return true;
}

std::vector<int> wxCellView::ColumnWidths() const
{
    std::vector<int> widths;
    if (!source_)
        return widths;
    const unsigned cols = source_->GetColumnCount();
    widths.reserve(cols);
    for (unsigned c = 0; c < cols; ++c)
        widths.push_back(source_->GetColumnWidth(c));
    return widths;
}

wxPoint wxCellView::GetVirtualOffset() const
{
    return CalcUnscrolledPosition(wxPoint(0, 0));
}

// Works in virtual coordinates, columns from their widths and rows from the layout. On false, row
// and col are left untouched.
bool wxCellView::HitTest(const wxPoint& clientPoint, int& row, int& col) const
{
    if (!source_)
        return false;
    EnsureLayout();
    const wxPoint v = CalcUnscrolledPosition(clientPoint);
    const int c = cellview::ColumnAt(ColumnWidths(), v.x);
    const int r = layout_.RowAt(v.y);
    if (c < 0 || r < 0)
        return false;
    row = r;
    col = c;
    return true;
}

// Invalidates the row's band across the whole client width, at its current scrolled position. Rows
// out of range are ignored.
void wxCellView::RefreshRow(int row)
{
    if (!source_ || row < 0 || static_cast<unsigned>(row) >= source_->GetRowCount())
        return;
    EnsureLayout();
    if (static_cast<std::size_t>(row) >= layout_.Count())
        return;
    const int clientTop = CalcScrolledPosition(wxPoint(0, layout_.Top(row))).y;
    const wxRect band(0, clientTop, GetClientSize().x, layout_.Height(row));
    if (band.width > 0 && band.height > 0)
        Refresh(true, &band);
}

void wxCellView::SetHoverRow(int row)
{
    if (row == hoverRow_)
        return;
    const int old = hoverRow_;
    hoverRow_ = row;
    if (old >= 0)
        RefreshRow(old);
    if (row >= 0)
        RefreshRow(row);
    // Processed at once, so handlers see the new hoverRow_ before this returns.
    SendCommand(wxEVT_CELLVIEW_HOVER_CHANGED, row, false);
}

// Const, so layout_ and layoutValid_ change through mutable members. Asks the source for every
// row's height once.
void wxCellView::RebuildLayout() const
{
    std::vector<int> heights;
    if (source_) {
        const unsigned rows = source_->GetRowCount();
        heights.resize(rows);
        for (unsigned r = 0; r < rows; ++r)
            heights[r] = source_->GetRowHeight(r);
    }
    layout_.Build(headerHeight_, heights);
    layoutValid_ = true;
}

void wxCellView::EnsureLayout() const
{
    const std::size_t rows = source_ ? source_->GetRowCount() : 0;
    // Rebuilds on a changed row count or header height. A height that changes while the count
    // stays the same goes unnoticed here; LayoutMatches checks a range against the source, raising
    // each source height to at least 1.
    if (!layoutValid_ || layout_.Count() != rows || layout_.HeaderHeight() != headerHeight_)
        RebuildLayout();
}

bool wxCellView::LayoutMatches(std::size_t first, std::size_t last) const
{
    for (std::size_t r = first; r < last; ++r)
        if (layout_.Height(r) != std::max(source_->GetRowHeight(static_cast<unsigned>(r)), 1))
            return false;
    return true;
}

const cellview::RowLayout& wxCellView::GetRowLayout() const
{
    EnsureLayout();
    return layout_;
}

// Always a full rebuild, then a refit.
void wxCellView::UpdateScrollbars()
{
    if (source_)
        RebuildLayout();
    FitScrollbarsToLayout();
}

// Appends just the new rows' heights: a layout of 100 rows with 120 in the source appends 20. An
// invalid layout, a changed header or fewer rows falls back to a full rebuild.
void wxCellView::RowsAppended()
{
    if (!source_)
        return;
    const std::size_t rows = source_->GetRowCount();
    if (!layoutValid_ || layout_.HeaderHeight() != headerHeight_ || layout_.Count() > rows) {
        UpdateScrollbars();
        return;
    }
    for (std::size_t r = layout_.Count(); r < rows; ++r)
        layout_.Append(source_->GetRowHeight(static_cast<unsigned>(r)));
    FitScrollbarsToLayout();
}

// Selection and hover are clamped first, even for an empty list. Vertical units are the average
// row height: 2000 pixels over 100 rows gives units of 20 and 101 of them. Horizontal units are
// single pixels, as many as the total width. Nothing is reset when the setting is unchanged.
void wxCellView::FitScrollbarsToLayout()
{
    SyncSelectionWithRows();
    const unsigned rows = source_ ? source_->GetRowCount() : 0;
    if (rows == 0)
        return; // an empty list keeps whatever scroll setting it had
    const int unitY = std::max(layout_.FullHeight() / static_cast<int>(rows), 1);
    const int unitsX = source_->GetTotalWidth();
    const int unitsY = static_cast<int>(rows) + 1;
    if (unitY == scrollUnitY_ && unitsX == scrollUnitsX_ && unitsY == scrollUnitsY_)
        return;
    scrollUnitY_ = unitY;
    scrollUnitsX_ = unitsX;
    scrollUnitsY_ = unitsY;
    const wxPoint start = GetViewStart();
    // Passing the current view start keeps the position, and the final true stops SetScrollbars
    // from refreshing.
    SetScrollbars(1, unitY, unitsX, unitsY, start.x, start.y, true);
    // The toolkit clamps the bars to the new range; follow it so the view never
    // shows a position the bars do not.
    m_xScrollPosition = GetScrollPos(wxHORIZONTAL);
    m_yScrollPosition = GetScrollPos(wxVERTICAL);
}

// Width is the title plus Dip(10), plus Dip(14) more when the column is sortable, at least
// Dip(10), then widened to the widest cell measured in its own font or the view's. At one pixel
// per Dip, a 50 pixel sortable title gives 74, and a 90 pixel cell raises it to 100.
void wxCellView::AutoSizeColumn(unsigned col)
{
    if (!source_ || col >= source_->GetColumnCount())
        return;
    // Measured through the shared extent cache: lists repeat their texts.
    const wxFont viewFont = GetFont();
    int width = cellview::TextWidth(viewFont, source_->GetColumnTitle(col)) + Dip(10);
    if (source_->IsColumnSortable(col))
        width += Dip(14);
    width = std::max({width, 0, Dip(10)});
    const unsigned rows = source_->GetRowCount();
    for (unsigned r = 0; r < rows; ++r) {
        const wxFont font = source_->GetCellFont(r, col);
        const int candidate = std::max(cellview::TextWidth(font.IsOk() ? font : viewFont, source_->GetCellText(r, col)) + Dip(10), 0);
        width = std::max(width, candidate);
    }
    SetColumnWidth(col, width);
}

void wxCellView::RefreshAll()
{
    Refresh();
    if (header_) {
        header_->SetNeedsRedraw();
        header_->Refresh();
    }
}

// Without columns the size is 240 by the header plus 161 (all in Dip). Otherwise the width is the
// total column width, at least Dip(60), and the height reaches the bottom of the tenth row, or of
// the last one if there are fewer.
wxSize wxCellView::DoGetBestClientSize() const
{
    int width = Dip(240);
    int height = headerHeight_ + 1 + Dip(10 * 16);
    if (source_ && source_->GetColumnCount() > 0) {
        width = std::max(source_->GetTotalWidth(), Dip(60));
        EnsureLayout();
        const std::size_t shown = std::min<std::size_t>(layout_.Count(), 10);
        if (shown > 0)
            height = layout_.Top(shown) + 1;
    }
    return wxSize(width, height);
}

// An axis moves only when it has pixels per line. The clamped position is read back, and the view
// and header are repainted instead of their pixels being shifted.
void wxCellView::DoScroll(int x, int y)
{
    bool moved = false;
    if (x != -1 && x != m_xScrollPosition && m_xScrollPixelsPerLine) {
        SetScrollPos(wxHORIZONTAL, x);
        m_xScrollPosition = GetScrollPos(wxHORIZONTAL);
        moved = true;
    }
    if (y != -1 && y != m_yScrollPosition && m_yScrollPixelsPerLine) {
        SetScrollPos(wxVERTICAL, y);
        m_yScrollPosition = GetScrollPos(wxVERTICAL);
        moved = true;
    }
    if (moved)
        RefreshAll();
}

// CalcScrollInc already limits the step to the range. A zero step goes on to default handling,
// while any other step repaints both windows.
void wxCellView::OnScrollWin(wxScrollWinEvent& event)
{
    const int increment = CalcScrollInc(event);
    if (increment == 0) {
        event.Skip();
        return;
    }
    if (event.GetOrientation() == wxHORIZONTAL) {
        m_xScrollPosition += increment;
        SetScrollPos(wxHORIZONTAL, m_xScrollPosition);
    } else {
        m_yScrollPosition += increment;
        SetScrollPos(wxVERTICAL, m_yScrollPosition);
    }
    RefreshAll();
}

// Repaints nothing; the position is read back after the toolkit clamps it.
void wxCellView::ScrollUnitsVertically(int units)
{
    m_yScrollPosition += units;
    SetScrollPos(wxVERTICAL, m_yScrollPosition);
    m_yScrollPosition = GetScrollPos(wxVERTICAL);
}

// The header is set one pixel wider than the client area. Skip lets the base class handle the size
// too.
void wxCellView::OnSize(wxSizeEvent& event)
{
    UpdateScrollbars();
    if (header_) {
        const wxSize client = GetClientSize();
        header_->SetSize(wxSize(client.x + 1, headerHeight_ + 1));
        header_->SetNeedsRedraw();
        header_->Refresh();
    }
    Refresh();
    event.Skip();
}

void wxCellView::OnSetFocus(wxFocusEvent& event)
{
    focused_ = true;
    // The keyboard needs a row to start from; an empty list has none to offer.
    if (selectedRow_ < 0 && source_ && source_->GetRowCount() > 0)
        ChangeSelection(0, std::max(selectedColumn_, 0));
    // The selection changes from grey to the highlight colour and gains its frame.
    Refresh();
    event.Skip();
}

void wxCellView::OnKillFocus(wxFocusEvent& event)
{
    focused_ = false;
    // The header is repainted as well as the rows.
    RefreshAll();
    event.Skip();
}

// A posted event is queued and handled later; otherwise its handlers run before this returns.
void wxCellView::SendCommand(wxEventType type, int value, bool post)
{
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetInt(value);
    if (post)
        wxPostEvent(this, event);
    else
        ProcessWindowEvent(event);
}
