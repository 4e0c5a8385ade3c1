#pragma once
// A directory seen through a read-only bind mount (on a fresh temporary
// directory, detached again at the end), as a home on a read-only file
// system looks to the program: even root cannot write there. Needs root;
// unavailableReason() says why not otherwise.
#include <string>

namespace testsupport {

class ReadOnlyMount {
public:
    /// Empty when a read-only bind mount can be made here, else why not (for GTEST_SKIP).
    static std::string unavailableReason();

    /// Shows source read-only at path(); throws std::runtime_error when the mount fails.
    explicit ReadOnlyMount(const std::string& source);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
