#include "core/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core_test_util.h"

TEST(AtomicWrite, ReplacesOrCreatesAndRefusesDirectories)
{
    apptest::TempDir dir;
    const std::string file = dir / "out.txt";
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(writeFileAtomically(file, "first"), AtomicWriteResult::Written);
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file: 0666 less the umask";

    EXPECT_EQ(writeFileAtomically(file, "second"), AtomicWriteResult::Written);
    EXPECT_EQ(apptest::readFile(file), "second");

    EXPECT_EQ(writeFileAtomically(dir.path(), "x"), AtomicWriteResult::CannotCreate);
    EXPECT_EQ(writeFileAtomically(dir / "missing/out.txt", "x"), AtomicWriteResult::CannotCreate);
    // A device cannot be replaced: it is written as it is.
    EXPECT_EQ(writeFileAtomically("/dev/null", "x"), AtomicWriteResult::Written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// A shared directory (mode 1777, like /tmp) holding the name the user
// exports to, and a private file of the user that a link may point at.
struct SharedDirCase {
    const char* name;
    bool linkIsOurs;       ///< else another user made the link
    bool dirIsOurs;        ///< else the shared directory belongs to the other user
    mode_t dirMode;
    bool followed;         ///< the private file is replaced (else refused, both files unchanged)
};

} // namespace

// A link that someone else could have planted is never followed: writing
// through it would replace whatever file of ours it names.
TEST(AtomicWrite, LinksOthersCouldHavePlantedAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a link to another user needs root";
    const SharedDirCase cases[] = {
        {"other user's link in a shared sticky directory", false, true, 01777, false},
        {"other user's link in their own shared directory", false, false, 01777, false},
        {"other user's link in a group-writable directory", false, true, 0775, false},
        {"our own link in a shared sticky directory", true, true, 01777, true},
        {"our own link in someone else's shared directory", true, false, 01777, true},
        {"the directory owner's link where only they can write", false, false, 0755, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::TempDir root;
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        const std::string privateFile = root / "private.json";
        apptest::writeFile(privateFile, "precious");
        const std::string shared = root / "shared";
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.dirMode), 0);
        if (!c.dirIsOurs) {
            ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherUser), 0);
        }
        const std::string link = shared + "/export.json";
        ASSERT_EQ(::symlink(privateFile.c_str(), link.c_str()), 0);
        if (!c.linkIsOurs) {
            ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        }

        const AtomicWriteResult result = writeFileAtomically(link, "exported");
        EXPECT_EQ(result, c.followed ? AtomicWriteResult::Written : AtomicWriteResult::ForeignLink);
        EXPECT_EQ(apptest::readFile(privateFile), c.followed ? "exported" : "precious");
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1)
            << "no temporary file is left behind";
    }
}

// Every step of a chain of links is judged: our own link that leads to a
// name someone else planted is refused too.
TEST(AtomicWrite, ChainThroughAPlantedLinkIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a link to another user needs root";
    apptest::TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    const std::string privateFile = root / "private.json";
    apptest::writeFile(privateFile, "precious");
    const std::string shared = root / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string planted = shared + "/planted.json";
    ASSERT_EQ(::symlink(privateFile.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), kOtherUser, kOtherUser), 0);
    const std::string ours = root / "mine.json";
    ASSERT_EQ(::symlink("shared/planted.json", ours.c_str()), 0);

    EXPECT_EQ(writeFileAtomically(ours, "exported"), AtomicWriteResult::ForeignLink);
    EXPECT_EQ(apptest::readFile(privateFile), "precious");

    // A planted link in the directory part leads just as far.
    const std::string plantedDir = shared + "/exports";
    ASSERT_EQ(::symlink(root.path().c_str(), plantedDir.c_str()), 0);
    ASSERT_EQ(::lchown(plantedDir.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(writeFileAtomically(plantedDir + "/private.json", "exported"), AtomicWriteResult::ForeignLink);
    EXPECT_EQ(apptest::readFile(privateFile), "precious");
}
