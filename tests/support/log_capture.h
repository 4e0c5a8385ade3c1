#pragma once
// Captures the lines the program logs, for tests that check log output.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logger.h"

namespace testsupport {

/// Every line logged while it exists. The sink is registered once per process
/// (the logger never drops a sink); each capture starts from an empty list.
class LogCapture {
public:
    LogCapture()
    {
        auto& s = sink();
        std::lock_guard lock(s->mutex);
        s->lines.clear();
    }

    std::vector<std::string> lines() const
    {
        auto& s = sink();
        std::lock_guard lock(s->mutex);
        return s->lines;
    }

    /// Lines at the given level tag ("[ERROR]", "[INFO]") whose message ends
    /// with, or contains, the text.
    bool has(const std::string& tag, const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos)
                return true;
        return false;
    }

    /// Any line containing the text.
    bool contains(const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    int count(const std::string& tag) const
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.find(tag) != std::string::npos;
        return n;
    }

    /// The message part of every line, without stamp and tag.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            const auto close = line.find("] [");
            const auto start = close == std::string::npos ? 0 : line.find("] ", close + 2);
            out.push_back(start == std::string::npos ? line : line.substr(start + 2));
        }
        return out;
    }

private:
    struct Sink : ILoggerSink {
        std::mutex mutex;
        std::vector<std::string> lines;
        void write(LogLevel, const std::string& line) override
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
    };

    static std::shared_ptr<Sink>& sink()
    {
        static std::shared_ptr<Sink> instance = [] {
            auto s = std::make_shared<Sink>();
            gLogger.addSink(s);
            return s;
        }();
        return instance;
    }
};

} // namespace testsupport
