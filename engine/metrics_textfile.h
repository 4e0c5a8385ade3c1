#pragma once
// The series written into a file for node_exporter's textfile collector.
#include <string>

#include "engine/metrics_snapshot.h"

/// The file name inside the directory.
inline constexpr const char* kMetricsTextfileName = "tellurivane.prom";

/// Writes the snapshot in the text format into dir/tellurivane.prom in one
/// step (the collector never reads half a file). Empty on success, else why not.
std::string writeMetricsTextfile(const std::string& dir, const MetricsSnapshot& snapshot);
