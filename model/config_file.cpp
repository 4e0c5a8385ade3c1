#include "model/config_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/atomic_write.h"
#include "model/json_number.h"

using nlohmann::json;

namespace {

const char* const kVersionError = "Unsupported or missing version field in configuration file.";

// The parser itself copes with any depth, but copying, comparing or printing
// a document recurses once per level; a short scan keeps such documents out.
// Brackets inside strings do not count. Malformed text is left to the parser.
bool nestingWithinLimit(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > kMaxConfigNesting)
                return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

// The whole file as bytes. Only regular files are read: a directory cannot be
// parsed and a FIFO or device would block or never end.
std::string readWholeFile(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path fsPath(path);
    if (!fs::is_regular_file(fs::status(fsPath, ec)))
        throw std::runtime_error("Cannot open file: " + path);

    std::ifstream in(fsPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file: " + path);

    const std::string tooLarge = "Configuration file is larger than " +
                                 std::to_string(kMaxConfigFileBytes / (1024 * 1024)) +
                                 " MiB: " + path;
    if (const auto size = fs::file_size(fsPath, ec); !ec && size > kMaxConfigFileBytes)
        throw std::runtime_error(tooLarge);

    // The size may change while we read, so the limit is enforced on what
    // actually arrives as well.
    std::string text;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        if (text.size() + got > kMaxConfigFileBytes)
            throw std::runtime_error(tooLarge);
        text.append(buffer, got);
    }
    if (in.bad())
        throw std::runtime_error("Cannot read file: " + path);
    return text;
}

json parseDocument(const std::string& text)
{
    if (!nestingWithinLimit(text))
        throw std::runtime_error("JSON parse error: arrays and objects nested deeper than " +
                                 std::to_string(kMaxConfigNesting) + " levels");
    try {
        // No comments; a leading UTF-8 byte-order mark is skipped by the parser.
        return json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) {
        // parse_error, and out_of_range for a number too large for a double.
        throw std::runtime_error(std::string("JSON parse error: ") + e.what());
    }
}

template <typename Record>
std::vector<Record> readList(const json& root, const char* key)
{
    std::vector<Record> records;
    const auto it = root.find(key);
    if (it == root.end() || !it->is_array())
        return records;
    records.reserve(it->size());
    for (const auto& element : *it) {
        Record record;
        record.fromJson(element);
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

ConfigFileContents loadConfigFile(const std::string& path)
{
    return parseConfigText(readWholeFile(path));
}

ConfigFileContents parseConfigText(const std::string& text)
{
    const json root = parseDocument(text);

    if (!root.is_object() || !root.contains("version"))
        throw std::runtime_error(kVersionError);
    if (!jsonIntegerIsOne(root.at("version")))
        throw std::runtime_error(kVersionError);

    ConfigFileContents contents;
    contents.services = readList<Service>(root, "services");
    contents.targets = readList<Target>(root, "targets");
    return contents;
}

std::string configText(const std::vector<Service>& services, const std::vector<Target>& targets)
{
    json root = json::object();
    root["version"] = 1;
    root["services"] = json::array();
    for (const auto& service : services)
        root["services"].push_back(service.toJson());
    root["targets"] = json::array();
    for (const auto& target : targets)
        root["targets"].push_back(target.toJson());

    return root.dump(2, ' ', false, json::error_handler_t::strict);
}

void saveConfigFile(const std::string& path, const std::vector<Service>& services,
                    const std::vector<Target>& targets)
{
    // Serialised before the file is touched: text that is not valid UTF-8
    // makes the JSON library throw, and the existing file must stay as it is.
    const std::string text = configText(services, targets);

    // Written beside the target and renamed over it: a full disk or a crash
    // part-way leaves the previous export as it was.
    switch (writeFileAtomically(path, text)) {
    case AtomicWriteResult::Written: return;
    case AtomicWriteResult::CannotCreate: throw std::runtime_error("Cannot open file for writing: " + path);
    case AtomicWriteResult::WriteFailed: break;
    }
    throw std::runtime_error("Write error while saving: " + path);
}
