/*
 * Renders the four message-box icons into a transparent square bitmap of any size.
 * MessageIconBitmap starts from a fully transparent image and wraps it in a graphics context
 * scaled so that a 64-unit grid fills the image. It then calls the draw function for the kind. The
 * error, information and question icons share the outlined gradient disc; the warning uses a
 * triangle. The drawing reaches the image when the context is destroyed, which is why the context
 * lives in an inner block that ends before wxBitmap(image).
 */
#include "controls/message_icons.h"

#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Artwork is drawn on a 64 x 64 grid and scaled to the requested size.
constexpr double kGrid = 64.0;

const wxColour kErrorTop(230, 80, 70), kErrorBottom(170, 25, 25);
const wxColour kWarningTop(255, 212, 80), kWarningBottom(225, 150, 0);
const wxColour kInfoTop(90, 160, 235), kInfoBottom(25, 85, 175);
const wxColour kQuestionTop(90, 175, 200), kQuestionBottom(20, 105, 140);
const wxColour kMark(255, 255, 255);
const wxColour kWarningMark(60, 40, 0);
const wxColour kOutline(0, 0, 0, 70);

void disc(wxGraphicsContext& gc, const wxColour& top, const wxColour& bottom)
{
    // The disc spans 4 to 60 on both axes, with a vertical gradient over the same span, outlined
    // by a 1.5-unit translucent pen.
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kOutline).Width(1.5)));
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 4, 0, 60, top, bottom));
    gc.DrawEllipse(4, 4, 56, 56);
}

void drawError(wxGraphicsContext& gc)
{
    disc(gc, kErrorTop, kErrorBottom);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kMark).Width(7).Cap(wxCAP_ROUND)));
    // Two crossing round-capped strokes from 21 to 43 form a cross centred on the grid's middle,
    // (32, 32).
    gc.StrokeLine(21, 21, 43, 43);
    gc.StrokeLine(43, 21, 21, 43);
}

void drawWarning(wxGraphicsContext& gc)
{
    wxGraphicsPath tri = gc.CreatePath();
    tri.MoveToPoint(32, 5);
    tri.AddLineToPoint(61, 57);
    tri.AddLineToPoint(3, 57);
    tri.CloseSubpath();
    // Round joins round off the triangle's corners, and DrawPath fills and strokes it in one call.
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kWarningBottom).Width(4).Join(wxJOIN_ROUND)));
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 5, 0, 57, kWarningTop, kWarningBottom));
    gc.DrawPath(tri);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kWarningMark).Width(6).Cap(wxCAP_ROUND)));
    gc.StrokeLine(32, 23, 32, 39);
    gc.SetPen(wxNullGraphicsPen);
    gc.SetBrush(gc.CreateBrush(wxBrush(kWarningMark)));
    // A 7-unit dot centred at (32, 48) sits below the bar, which ends at 39.
    gc.DrawEllipse(28.5, 44.5, 7, 7);
}

void drawInformation(wxGraphicsContext& gc)
{
    disc(gc, kInfoTop, kInfoBottom);
    gc.SetPen(wxNullGraphicsPen);
    gc.SetBrush(gc.CreateBrush(wxBrush(kMark)));
    // A 9-unit dot centred at (32, 18) sits above the stem, which runs from 29 to 47.
    gc.DrawEllipse(27.5, 13.5, 9, 9);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kMark).Width(7).Cap(wxCAP_ROUND)));
    gc.StrokeLine(32, 29, 32, 47);
}

void drawQuestion(wxGraphicsContext& gc)
{
    disc(gc, kQuestionTop, kQuestionBottom);
    wxGraphicsPath hook = gc.CreatePath();
    // The arc starts at the left of a radius-9 circle around (32, 24) and runs clockwise over the
    // top to the angle pi/3 past the right, near (36.5, 31.8). Straight lines then drop to (32,
    // 36) and (32, 39).
    hook.AddArc(32, 24, 9, M_PI, 2 * M_PI + M_PI / 3, true);
    hook.AddLineToPoint(32, 36);
    hook.AddLineToPoint(32, 39);
    gc.SetBrush(wxNullGraphicsBrush);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kMark).Width(6.5).Cap(wxCAP_ROUND).Join(wxJOIN_ROUND)));
    gc.StrokePath(hook);
    gc.SetPen(wxNullGraphicsPen);
    gc.SetBrush(gc.CreateBrush(wxBrush(kMark)));
    // The dot is centred at (32, 48), below the hook.
    gc.DrawEllipse(28, 44, 8, 8);
}

} // namespace

wxBitmap MessageIconBitmap(MessageIcon kind, int pixels)
{
    wxImage image(pixels, pixels);
    image.InitAlpha();
    // Every alpha byte is set to 0, so pixels the artwork does not cover stay transparent.
    std::fill_n(image.GetAlpha(), pixels * pixels, 0);
    {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsRenderer::GetDefaultRenderer()->CreateContextFromImage(image));
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        // Scaling by pixels / 64 lets the draw functions work in grid units; at 96 pixels, one
        // unit is 1.5 pixels.
        gc->Scale(pixels / kGrid, pixels / kGrid);
        switch (kind) {
        case MessageIcon::Error: drawError(*gc); break;
        case MessageIcon::Warning: drawWarning(*gc); break;
        case MessageIcon::Information: drawInformation(*gc); break;
        case MessageIcon::Question: drawQuestion(*gc); break;
        }
    }
    return wxBitmap(image);
}
