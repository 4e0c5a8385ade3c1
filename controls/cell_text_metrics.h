#pragma once
// Text measuring shared by the cell view, its rows and its columns.
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

namespace cellview {

/// Size of a text in a font, measured in a memory device context.
wxSize MeasureText(const wxFont& font, const wxString& text);

/// MeasureText remembered per font and text: lists repeat the same texts over
/// and over, and every row and every column fit measures all of its cells.
/// An invalid font measures as the normal font.
wxSize CachedTextExtent(const wxFont& font, const wxString& text);

/// Height of a text: an empty text measures the font's character height + 4,
/// any other text the height of its extent.
int TextHeight(const wxFont& font, const wxString& text);

/// Width of a text's extent.
int TextWidth(const wxFont& font, const wxString& text);

} // namespace cellview
