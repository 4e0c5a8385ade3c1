#pragma once
// One cell of a wxRow: text, colours and font, copied by value. It remembers
// the size of its text in its font, which row heights and column fits read
// over and over.
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/object.h>
#include <wx/string.h>

class wxRowItem : public wxObject {
public:
    /// Empty text, white background, black text, the default GUI font.
    wxRowItem();
    wxRowItem(const wxString& text, const wxColour& background, const wxColour& textColour, const wxFont& font);

    const wxString& GetText() const { return text_; }
    void SetText(const wxString& text)
    {
        text_ = text;
        extent_ = wxDefaultSize;
    }
    const wxColour& GetBackgroundColour() const { return background_; }
    void SetBackgroundColour(const wxColour& colour) { background_ = colour; }
    const wxColour& GetTextColour() const { return textColour_; }
    void SetTextColour(const wxColour& colour) { textColour_ = colour; }
    const wxFont& GetFont() const { return font_; }
    void SetFont(const wxFont& font)
    {
        font_ = font;
        extent_ = wxDefaultSize;
    }

    /// Size of the text in the cell's font (the normal font when it has none).
    wxSize GetTextExtent() const;

private:
    wxString text_;
    wxColour background_;
    wxColour textColour_;
    wxFont font_;
    mutable wxSize extent_ = wxDefaultSize; // not measured yet

    wxDECLARE_DYNAMIC_CLASS(wxRowItem);
};
