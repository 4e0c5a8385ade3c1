#include "model/config_file.h"

#include <filesystem>
#include <fstream>
#include <exception>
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

// The two lists of a configuration, converted element by element while the
// text is parsed: each element is dropped from the document as soon as it
// is read, so a load holds the text and the records, never the whole parsed
// document (which takes more than ten times the text). The first error of
// each list is kept and reported after the version, in the order the
// checks always had: version, then services, then targets.
class StreamingReader {
public:
    bool onEvent(int depth, json::parse_event_t event, json& parsed)
    {
        using Event = json::parse_event_t;
        if (depth == 0 && event == Event::object_start)
            rootIsObject_ = true;
        if (!rootIsObject_)
            return true;
        if (depth == 1 && event == Event::key) {
            // A repeated key replaces the earlier list, as in a parsed document.
            list_ = parsed == "services" ? List::Services : parsed == "targets" ? List::Targets : List::None;
            inArray_ = false;
            if (list_ == List::Services)
                services_ = {};
            if (list_ == List::Targets)
                targets_ = {};
            return true;
        }
        if (depth == 1 && event == Event::array_start && list_ != List::None) {
            inArray_ = true;
            return true;
        }
        if (depth == 1 && (event == Event::array_end || event == Event::value || event == Event::object_end)) {
            // The list is done (or was not an array): nothing of it is kept.
            const bool isList = list_ != List::None;
            list_ = List::None;
            inArray_ = false;
            return !isList;
        }
        const bool element = depth == 2 && inArray_ &&
                             (event == Event::object_end || event == Event::array_end || event == Event::value);
        if (!element)
            return true;
        if (list_ == List::Services)
            services_.add(parsed);
        else if (list_ == List::Targets)
            targets_.add(parsed);
        return false;
    }

    ConfigFileContents finish(const json& root)
    {
        if (!root.is_object() || !root.contains("version"))
            throw std::runtime_error(kVersionError);
        if (!jsonIntegerIsOne(root.at("version")))
            throw std::runtime_error(kVersionError);
        ConfigFileContents contents;
        contents.services = services_.take();
        contents.targets = targets_.take();
        return contents;
    }

private:
    enum class List { None, Services, Targets };

    template <typename Record>
    class Collected {
    public:
        void add(const json& element)
        {
            if (error_)
                return;
            try {
                Record record;
                record.fromJson(element);
                records_.push_back(std::move(record));
            } catch (...) {
                error_ = std::current_exception();
                records_ = {};
            }
        }
        std::vector<Record> take()
        {
            if (error_)
                std::rethrow_exception(error_);
            return std::move(records_);
        }

    private:
        std::vector<Record> records_;
        std::exception_ptr error_;
    };

    bool rootIsObject_ = false;
    List list_ = List::None;
    bool inArray_ = false;
    Collected<Service> services_;
    Collected<Target> targets_;
};

} // namespace

ConfigFileContents loadConfigFile(const std::string& path)
{
    return parseConfigText(readWholeFile(path));
}

ConfigFileContents parseConfigText(const std::string& text)
{
    if (!nestingWithinLimit(text))
        throw std::runtime_error("JSON parse error: arrays and objects nested deeper than " +
                                 std::to_string(kMaxConfigNesting) + " levels");
    StreamingReader reader;
    json root;
    try {
        // No comments; a leading UTF-8 byte-order mark is skipped by the parser.
        root = json::parse(
            text, [&reader](int depth, json::parse_event_t event, json& parsed) {
                return reader.onEvent(depth, event, parsed);
            },
            true, false);
    } catch (const json::exception& e) {
        // parse_error, and out_of_range for a number too large for a double.
        throw std::runtime_error(std::string("JSON parse error: ") + e.what());
    }
    return reader.finish(root);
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
    case AtomicWriteResult::ForeignLink: throw ForeignLinkError(path);
    case AtomicWriteResult::WriteFailed: break;
    }
    throw std::runtime_error("Write error while saving: " + path);
}
