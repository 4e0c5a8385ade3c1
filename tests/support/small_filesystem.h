#pragma once
// A small file system of the test's own (tmpfs, mounted on a fresh temporary
// directory and detached again at the end), which a test can fill to the
// last byte to see what a full disk does. Needs root; unavailableReason()
// says why not otherwise.
#include <cstddef>
#include <string>

namespace testsupport {

class SmallFileSystem {
public:
    /// Empty when one can be mounted here, else why not (for GTEST_SKIP).
    static std::string unavailableReason();

    /// Throws std::runtime_error when the mount fails.
    explicit SmallFileSystem(std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    /// Takes every free byte with a filler file; true when the disk is then full.
    bool fill();
    /// Removes the filler: the disk has room again.
    void makeRoom();

private:
    std::string path_;
};

}  // namespace testsupport
