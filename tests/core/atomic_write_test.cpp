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
