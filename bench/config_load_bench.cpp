// Peak memory and time of loading a configuration file at the size limit
// (64 MiB, 884,417 small targets) and of refusing a 100 MB settings file.
// "whole document" parses the file into one JSON document and converts it
// afterwards, as loading used to; "streamed" is loadConfigFile, which
// converts each target as it is parsed and drops it from the document.
// Anchors: whole document 1.08 GB and 5.6 s; settings file of 100 MB 1.6 GB
// and 37 s. Goals: the load holds little more than the text and the targets;
// a settings file above 1 MiB is refused without being read.
// The resident peak is the process's: memory freed by one benchmark stays
// with the allocator, so run each on its own for its figure, e.g.
//   config_load_bench --benchmark_filter=Streamed
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_config.h"
#include "model/config_file.h"

namespace {

constexpr std::size_t kTargets = 884417;

std::string benchDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tv-config-bench-XXXXXX").string();
        return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }();
    return dir;
}

// A configuration just under the limit (64 MiB): one service, many small targets.
const std::string& configPath()
{
    static const std::string path = [] {
        const std::string file = benchDir() + "/config.json";
        std::ofstream out(file, std::ios::binary);
        out << R"({"version":1,"services":[{"name":"Ping","protocol":"ICMP","port":0}],"targets":[)";
        for (std::size_t i = 0; i < kTargets; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          R"(%s{"hostname":"h%07zu.example","ipAddress":"10.%zu.%zu.%zu","services":[]})",
                          i == 0 ? "" : ",", i, (i >> 16) & 255, (i >> 8) & 255, i & 255);
            out << line;
        }
        out << "]}";
        return file;
    }();
    return path;
}

// A settings file of 100 MB: valid lines, as a damaged or planted one might be.
const std::string& bigSettingsPath()
{
    static const std::string path = [] {
        const std::string file = benchDir() + "/tellurivane.conf";
        std::ofstream out(file, std::ios::binary);
        out << "[General]\nTheme=2\n";
        const std::string line = "Filler=" + std::string(90, 'x') + "\n";
        for (std::size_t written = 0; written < 100'000'000; written += line.size())
            out << line;
        return file;
    }();
    return path;
}

// The resident peak since the last reset, in MiB.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void report(benchmark::State& state, double baseMiB, std::size_t targets)
{
    state.counters["peak_MiB"] = peakMiB();
    state.counters["base_MiB"] = baseMiB;
    state.counters["targets"] = static_cast<double>(targets);
}

void BM_ConfigLoadWholeDocument(benchmark::State& state)
{
    const std::string path = configPath();
    std::size_t loaded = 0;
    double base = 0;
    for (auto _ : state) {
        resetPeak();
        base = peakMiB();
        const nlohmann::json root = nlohmann::json::parse(readAll(path), nullptr, true, false);
        ConfigFileContents contents;
        for (const auto& element : root.at("services")) {
            Service service;
            service.fromJson(element);
            contents.services.push_back(std::move(service));
        }
        for (const auto& element : root.at("targets")) {
            Target target;
            target.fromJson(element);
            contents.targets.push_back(std::move(target));
        }
        loaded = contents.targets.size();
        benchmark::DoNotOptimize(contents);
    }
    report(state, base, loaded);
}
BENCHMARK(BM_ConfigLoadWholeDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConfigLoadStreamed(benchmark::State& state)
{
    const std::string path = configPath();
    std::size_t loaded = 0;
    double base = 0;
    for (auto _ : state) {
        resetPeak();
        base = peakMiB();
        try {
            const ConfigFileContents contents = loadConfigFile(path);
            loaded = contents.targets.size();
            benchmark::DoNotOptimize(contents);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    report(state, base, loaded);
}
BENCHMARK(BM_ConfigLoadStreamed)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SettingsFileOf100MB(benchmark::State& state)
{
    const std::string path = bigSettingsPath();
    double base = 0;
    bool refused = false;
    for (auto _ : state) {
        resetPeak();
        base = peakMiB();
        AppConfig settings(wxString::FromUTF8(path));
        refused = !settings.load();
    }
    report(state, base, 0);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_SettingsFileOf100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchDir());
    return 0;
}
