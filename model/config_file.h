#pragma once
// Export and import of the service catalogue and all targets as one JSON file
// (format version 1). Every failure is an exception derived from
// std::exception whose message is meant to be shown to the user unchanged.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/service.h"
#include "model/target.h"

/// The lists of a loaded configuration file, in file order.
struct ConfigFileContents {
    std::vector<Service> services;
    std::vector<Target> targets;
};

/// Files above this size are refused before parsing; a real configuration is
/// a few megabytes at most, and the parsed document needs several times the
/// file size in memory.
inline constexpr std::size_t kMaxConfigFileBytes = 64u * 1024 * 1024;

/// Arrays and objects nested deeper than this are refused before parsing; a
/// valid configuration needs five levels.
inline constexpr int kMaxConfigNesting = 512;

/// Reads, parses and validates the file at a UTF-8 path.
ConfigFileContents loadConfigFile(const std::string& path);

/// Parses and validates the text of a configuration file (what
/// loadConfigFile does once the file is read); the same errors.
ConfigFileContents parseConfigText(const std::string& text);

/// The text saveConfigFile writes; throws the JSON library's error for text
/// that is not valid UTF-8.
std::string configText(const std::vector<Service>& services, const std::vector<Target>& targets);

/// What saveConfigFile throws when the path leads through a link that
/// another user could have planted (in a shared directory like /tmp):
/// writing through it could replace any file of ours.
class ForeignLinkError : public std::runtime_error {
public:
    explicit ForeignLinkError(const std::string& path)
        : std::runtime_error("Not written through a link another user could have made: " + path), path_(path)
    {
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// Writes the catalogue and the targets to the file at a UTF-8 path,
/// replacing its content in one step (the previous file stays whole when
/// writing fails).
void saveConfigFile(const std::string& path, const std::vector<Service>& services,
                    const std::vector<Target>& targets);
