// The configuration file choosers open in the user's home, then in the folder
// last used, never in the program's working directory.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"

using namespace uitest;

namespace {

/// Notes the folder every file chooser opens in, then picks the given file
/// there or cancels; other dialogs (the "saved" notice) are confirmed.
class FolderWatch : public wxModalDialogHook {
public:
    FolderWatch() { Register(); }
    ~FolderWatch() override { Unregister(); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    std::vector<std::string> folders;
    std::string pick;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
        if (chooser == nullptr) {
            dialog->CallAfter([dialog] { dialog->EndModal(wxID_OK); });
            return wxID_NONE;
        }
        // The toolkit's chooser comes here twice for one showing.
        if (chooser == answering_)
            return wxID_NONE;
        answering_ = chooser;
        folders.push_back(chooser->GetDirectory().utf8_string());
        const wxString path = wxString::FromUTF8(pick);
        chooser->CallAfter([chooser, path] {
            if (!path.empty()) {
                chooser->SetPath(path);
                testsupport::WaitFor([&] { return chooser->GetPath() == path; }, std::chrono::seconds(5));
            }
            chooser->EndModal(path.empty() ? wxID_CANCEL : wxID_OK);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { answering_ = nullptr; }

private:
    wxFileDialog* answering_ = nullptr;
};

class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
    {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() { ::setenv("HOME", old_.c_str(), 1); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::string old_;
};

class FileFolderGui : public MainWindowFixture {};

TEST_F(FileFolderGui, ChoosersStartAtHomeThenWhereTheLastFileWas)
{
    const std::string home = dir / "home";
    const std::string kept = home + "/configs";
    std::filesystem::create_directories(kept);
    ScopedHome scopedHome(home);
    ASSERT_NE(std::filesystem::current_path().string(), home);
    open();
    FolderWatch watch;
    auto& folders = watch.folders;
    auto choose = [&](const std::string& path) { watch.pick = path; };

    choose("");
    command(cmd::LoadConfig);
    choose("");
    command(cmd::SaveConfig);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], home) << "load starts at home";
    EXPECT_EQ(folders[1], home) << "save starts at home";

    choose(kept + "/mine.json");
    command(cmd::SaveConfig);
    EXPECT_TRUE(std::filesystem::exists(kept + "/mine.json"));
    EXPECT_EQ(settings->lastFolder(), kept);
    choose("");
    command(cmd::LoadConfig);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[3], kept) << "the folder used last";

    // A folder that has gone since is not offered.
    std::filesystem::remove_all(kept);
    choose("");
    command(cmd::SaveConfig);
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[4], home);
}

} // namespace
