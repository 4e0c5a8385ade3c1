// The configuration file choosers open in the user's home, then in the folder
// last used, never in the program's working directory.
#include <gtest/gtest.h>
#include <wx/filedlg.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/gui_modal.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"

using namespace uitest;

namespace {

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
    const std::string kept = dir / "home" / "configs";
    std::filesystem::create_directories(kept);
    ScopedHome scopedHome(home);
    ASSERT_NE(std::filesystem::current_path().string(), home);
    open();
    testsupport::ModalAnswerer answers;
    std::vector<std::string> folders;
    // Notes the folder the chooser opens in, then picks path there, or cancels.
    auto choose = [&](const std::string& path) {
        answers.act([&folders, path, noted = false](wxDialog& d) mutable {
            auto* chooser = dynamic_cast<wxFileDialog*>(&d);
            if (chooser == nullptr)
                return static_cast<int>(wxID_ABORT);
            if (!noted) {
                folders.push_back(chooser->GetDirectory().utf8_string());
                noted = true;
            }
            if (path.empty())
                return static_cast<int>(wxID_CANCEL);
            // The toolkit's chooser looks the folder up before it reads the path back.
            chooser->SetPath(wxString::FromUTF8(path));
            return chooser->GetPath() == wxString::FromUTF8(path) ? static_cast<int>(wxID_OK)
                                                                  : testsupport::ModalAnswerer::kKeepOpen;
        });
    };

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
