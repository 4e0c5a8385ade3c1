#pragma once
// A small frame holding a cell view over a default data source, with helpers
// that turn cells and column borders into screen points for simulated input.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <memory>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/cell_view_header.h"
#include "tests/support/gui_support.h"

class CellViewFrameTest : public ::testing::Test {
protected:
    static constexpr int kHost = 0, kLatency = 1, kNote = 2;

    /// Rows "host-NNN" with latencies counting down, so a sort visibly reorders them.
    virtual void FillRows(wxCellViewDefaultDataSource& source, int rows)
    {
        for (int i = 0; i < rows; ++i) {
            wxArrayString texts;
            texts.Add(wxString::Format("host-%03d", i));
            texts.Add(wxString::Format("%d ms", (rows - i) * 7 % 101));
            texts.Add(i % 2 ? "odd" : "even");
            source.AddRow(texts);
        }
    }

    void Build(int rows, wxSize frameSize = wxSize(420, 320))
    {
        frame = new wxFrame(nullptr, wxID_ANY, "cell view test", wxPoint(40, 40), frameSize);
        view = new wxCellView(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);

        source = std::make_unique<wxCellViewDefaultDataSource>();
        source->AddColumn(wxColumn("Host", 120, 0, true));
        wxColumn latency("Latency", 80, 1, true);
        latency.SetSortType(wxColumn::kSortNumeric);
        source->AddColumn(latency);
        source->AddColumn(wxColumn("Note", 90, 0, false));
        FillRows(*source, rows);
        view->SetDataSource(source.get());
        view->SetSelectionMode(wxCellView::kSelectRow);

        frame->Show();
        frame->Raise();
        ASSERT_TRUE(testsupport::WaitFor([&] { return view->IsShownOnScreen() && view->GetClientSize().y > 100; }));
        testsupport::Pump(std::chrono::milliseconds(50));
    }

    void TearDown() override
    {
        source.reset(); // detaches itself from the view
        if (frame)
            frame->Destroy();
        testsupport::Pump(std::chrono::milliseconds(20));
    }

    /// Screen point inside a cell, dx pixels from its left edge (or its middle when dx < 0).
    wxPoint CellPoint(int row, int col, int dx = -1) const
    {
        const cellview::RowLayout& layout = view->GetRowLayout();
        int left = 0;
        for (int c = 0; c < col; ++c)
            left += view->GetColumnWidth(c);
        const int x = dx < 0 ? left + view->GetColumnWidth(col) / 2 : left + dx;
        const int y = layout.Top(row) + layout.Height(row) / 2;
        const wxPoint virt(x, y);
        return view->ClientToScreen(view->CalcScrolledPosition(virt));
    }

    /// Screen point on the header, at virtual x.
    wxPoint HeaderPoint(int virtualX) const
    {
        const int x = virtualX - view->GetVirtualOffset().x;
        return view->GetHeader()->ClientToScreen(wxPoint(x, view->GetHeaderHeight() / 2));
    }

    int ColumnRight(int col) const
    {
        int right = 0;
        for (int c = 0; c <= col; ++c)
            right += view->GetColumnWidth(c);
        return right;
    }

    /// Moves the pointer and waits until the view reports the hover row it should.
    bool HoverTo(int row, int col)
    {
        sim.MouseMove(CellPoint(row, col));
        return testsupport::WaitFor([&] { return view->GetHoverRow() == row; });
    }

    /// Records the int payload of every event of a type the view sends.
    std::vector<int>& Record(wxEventType type)
    {
        auto& list = recorded.emplace_back(std::make_unique<std::vector<int>>());
        std::vector<int>* target = list.get();
        view->Bind(wxEventTypeTag<wxCommandEvent>(type), [target](wxCommandEvent& e) {
            target->push_back(e.GetInt());
            e.Skip();
        });
        return *target;
    }

    wxFrame* frame = nullptr;
    wxCellView* view = nullptr;
    std::unique_ptr<wxCellViewDefaultDataSource> source;
    wxUIActionSimulator sim;
    std::vector<std::unique_ptr<std::vector<int>>> recorded;
};
