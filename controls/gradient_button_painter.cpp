/*
 * Paints one gradient button state onto any wxDC. PaintGradientButton clears to the parent's
 * background and centres the label, then draws through a wxGraphicsContext when the DC can be
 * wrapped in one, or with plain DC calls when it cannot, and finally adds the dotted focus
 * rectangle. Both painters work in the same order: gloss lines just inside the border, the
 * gradient body inside those, the border, then the label. The body therefore starts b + n pixels
 * in, where b is the border width and n the gloss line count. The label position is computed once
 * and passed to both painters.
 */
#include "controls/gradient_button_painter.h"

#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/colour_contrast.h"
#include "controls/theme.h"

namespace {

// A rounded rectangle; corners only when e > 0.
wxGraphicsPath roundedPath(wxGraphicsContext& gc, double x, double y, double w, double h, double e)
{
    // Traces clockwise from the end of the top-left corner. Each straight edge stops e short of
    // the corner, and a quarter arc of radius e, centred e in from both sides, joins it to the
    // next edge. With x=0, y=0, w=40, h=20, e=4, the top edge runs from (4,0) to (36,0) and the
    // first arc is centred at (36,4).
    wxGraphicsPath path = gc.CreatePath();
    // A zero or negative radius gives square corners. paintWithContext passes max(0, ...), so the
    // body turns square once border plus gloss lines reach the corner radius.
    if (e <= 0) {
        path.AddRectangle(x, y, w, h);
        return path;
    }
    path.MoveToPoint(x + e, y);
    path.AddLineToPoint(x + w - e, y);
    path.AddArc(x + w - e, y + e, e, -M_PI / 2, 0, true);
    path.AddLineToPoint(x + w, y + h - e);
    path.AddArc(x + w - e, y + h - e, e, 0, M_PI / 2, true);
    path.AddLineToPoint(x + e, y + h);
    path.AddArc(x + e, y + h - e, e, M_PI / 2, M_PI, true);
    path.AddLineToPoint(x, y + e);
    path.AddArc(x + e, y + e, e, M_PI, 3 * M_PI / 2, true);
    path.CloseSubpath();
    return path;
}

wxColour withAlpha(const wxColour& c, int alpha)
{
    // The alpha is clamped to 0..255 before the narrowing cast, so a computed value outside that
    // range cannot wrap around.
    return wxColour(c.Red(), c.Green(), c.Blue(), static_cast<unsigned char>(std::clamp(alpha, 0, 255)));
}

void paintWithContext(wxGraphicsContext& gc, const ButtonPaintInput& in, const wxPoint& labelPos)
{
    const ButtonStateStyle& st = in.style;
    const int b = st.borderWidth;
    const int n = st.glossLines;
    gc.SetAntialiasMode(wxANTIALIAS_DEFAULT);

    // There is one horizontal gloss line per row, from the top inside the border, and line k is
    // indented by k at both ends. The half-pixel offsets centre the one-pixel pen on the pixel
    // row. Each line's alpha comes from GlossLineAlpha, given the gloss colour's own alpha, the
    // index and the count.
    if (n > 0) {
        const wxRect r = wxRect(in.rect).Deflate(b);
        for (int k = 0; k < n; ++k) {
            const int alpha = GlossLineAlpha(st.glossColour.Alpha(), k, n);
            gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(withAlpha(st.glossColour, alpha))));
            gc.StrokeLine(r.x + k + 0.5, r.y + k + 0.5, r.x + r.width - 1 - (k + 0.5), r.y + k + 0.5);
        }
    }

    // The body sits inside the border and the gloss rows and is made one pixel taller. Its corner
    // radius shrinks by the same inset: radius 6, border 1 and two gloss lines give e = 3.
    wxRect body = wxRect(in.rect).Deflate(b + n);
    body.height += 1;
    const int e = std::max(0, in.cornerRadius - b - n);
    // Direction 0 runs the gradient from top to bottom over the body's height; any other value
    // runs it from left to right over its width.
    const wxPoint2DDouble end = st.direction == 0 ? wxPoint2DDouble(body.x, body.y + body.height)
                                                  : wxPoint2DDouble(body.x + body.width, body.y);
    // The null pen stops the fill from drawing its own outline.
    gc.SetPen(wxNullGraphicsPen);
    gc.SetBrush(gc.CreateLinearGradientBrush(body.x, body.y, end.m_x, end.m_y, st.topColour, st.bottomColour));
    gc.FillPath(roundedPath(gc, body.x, body.y, body.width, body.height, e));

    // The border is stroked after the body so that it lies on top. It follows the rectangle
    // deflated by b and uses the full corner radius, not the body's reduced one.
    if (b > 0) {
        const wxRect r = wxRect(in.rect).Deflate(b);
        gc.SetBrush(wxNullGraphicsBrush);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(st.borderColour).Width(b)));
        gc.StrokePath(roundedPath(gc, r.x, r.y, r.width, r.height, in.cornerRadius));
    }

    // The label is drawn twice: first two pixels lower in the shadow colour derived from the text
    // colour, then at labelPos in the text colour.
    gc.SetFont(in.font, LabelShadowColour(st.textColour));
    gc.DrawText(in.label, labelPos.x, labelPos.y + 2);
    gc.SetFont(in.font, st.textColour);
    gc.DrawText(in.label, labelPos.x, labelPos.y);
}

void paintPlain(wxDC& dc, const ButtonPaintInput& in, const wxPoint& labelPos)
{
    const ButtonStateStyle& st = in.style;
    const int b = st.borderWidth;
    const int n = st.glossLines;
    if (n > 0) {
        const wxRect r = wxRect(in.rect).Deflate(b);
        for (int k = 0; k < n; ++k) {
            // This path does not use the gloss colour. Each line is white, with an alpha that
            // falls linearly with k; with n=2 the alphas are 76 and 38.
            const int alpha = static_cast<int>((1.0 - static_cast<double>(k) / n) * 76.5);
            dc.SetPen(wxPen(wxColour(255, 255, 255, static_cast<unsigned char>(alpha))));
            dc.DrawLine(r.x + k, r.y + k, r.x + r.width - 1 - k, r.y + k);
        }
    }
    wxRect body = wxRect(in.rect).Deflate(b + n);
    body.height += 1;
    // GradientFillLinear fills a plain rectangle, so this path has no rounded corners. wxSOUTH
    // puts the top colour at the top and the bottom colour at the bottom.
    dc.GradientFillLinear(body, st.topColour, st.bottomColour, st.direction == 0 ? wxSOUTH : wxEAST);
    if (b > 0) {
        dc.SetPen(wxPen(st.borderColour, b));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(in.rect);
    }
    dc.SetTextForeground(st.textColour);
    dc.DrawText(in.label, labelPos);
}

} // namespace

void PaintGradientButton(wxDC& dc, const ButtonPaintInput& in)
{
    // Clearing to the parent's background first fills the corners that the rounded body leaves
    // uncovered.
    dc.SetBackground(wxBrush(in.background));
    dc.Clear();

    dc.SetFont(in.font);
    const wxSize ext = dc.GetTextExtent(in.label);
    // The label is centred using its extent in the button's font, and a pressed button shifts it
    // one pixel right and down. For a 100x30 rect at the origin and a 40x14 label, labelPos is
    // (30, 8), or (31, 9) when pressed.
    wxPoint labelPos(in.rect.x + (in.rect.width - ext.x) / 2, in.rect.y + (in.rect.height - ext.y) / 2);
    if (in.pressed)
        labelPos += wxPoint(1, 1);

    {
        // CreateFromUnknownDC yields null for DCs it cannot wrap, and that case uses the plain
        // painter. The inner block destroys the context before the focus rectangle is drawn on the
        // DC.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
        if (gc)
            paintWithContext(*gc, in, labelPos);
        else
            paintPlain(dc, in, labelPos);
    }

    if (in.focusMark) {
        // Black dots, or white ones where a dark theme's body would hide black.
        const wxColour body = mix(in.style.topColour, in.style.bottomColour, 0.5);
        const wxColour dots = contrast::Ratio(*wxBLACK, body) >= contrast::Ratio(*wxWHITE, body) ? *wxBLACK : *wxWHITE;
        dc.SetPen(wxPen(dots, 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The focus rectangle is drawn on the DC itself, focusInset pixels inside the button's
        // edge.
        dc.DrawRectangle(wxRect(in.rect).Deflate(in.focusInset));
    }
}
