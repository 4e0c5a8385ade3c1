/*
 * Table-driven tests of OutageTracker::evaluate, which turns each probe result of one service into
 * a list colour and may append that service's key to an alert list. Each case feeds its steps into
 * one tracker, in order, at time 1000 plus the step's offset, with the case's period and alarm
 * mode. Each step gets a copy of the case's AlarmRule carrying that step's heldByParent flag. Runs
 * therefore build up across the steps of a case. Two further tests check that each service key
 * keeps its own run, and how effectiveAlarmMode picks between a target's own mode and the global
 * one.
 */
#include "ui/outage_tracker.h"

#include <gtest/gtest.h>

#include "ui/list_colours.h"

namespace {

// One result applied at a time (seconds after the start of the case).
struct Step {
    // Outcome handed to the tracker as the result's status.
    ProbeStatus status;
    // Seconds after the start of the case; the tracker sees 1000 plus this.
    std::int64_t at;
    // False for a stored result that is only being drawn again; in the cases such steps never add
    // an alert, and they do not break a run.
    bool isNew;
    // Turned into a wxColour by named(); any other name gives a default-constructed colour.
    const char* colour;  // "green", "red", "yellow", "alarm", "blue" (unreachable), "none"
    // True when this step must append exactly one alert, the service's own key.
    bool alarms;
    bool held = false;   // the host it is reached through is down
};

// mode is a plain int so that values outside the known modes, such as 5 in unknown_mode, can be
// passed.
struct Case {
    const char* name;
    int mode;
    std::int64_t period;
    std::vector<Step> steps;
    // AlarmRule{true} turns on alarms for every failure, refusals and errors included; the second
    // member is a reminder interval in the same seconds as the step times (600 gives alarms at 0,
    // 600 and 1200).
    AlarmRule rule{};
};

// Maps the case tables' colour names onto listcolours so that the cases stay readable.
wxColour named(const std::string& name)
{
    if (name == "green")
        return listcolours::available();
    if (name == "red")
        return listcolours::failed();
    if (name == "yellow")
        return listcolours::timeout();
    if (name == "alarm")
        return listcolours::alarming();
    if (name == "blue")
        return listcolours::unreachable();
    return {};
}

// Single-letter aliases keep the case tables one step per brace.
constexpr ProbeStatus A = ProbeStatus::Available;
constexpr ProbeStatus T = ProbeStatus::Timeout;
constexpr ProbeStatus R = ProbeStatus::Refused;
constexpr ProbeStatus E = ProbeStatus::Error;

class OutageTrackerCases : public ::testing::TestWithParam<Case> {};

TEST_P(OutageTrackerCases, ColoursAndAlarms)
{
    const Case& c = GetParam();
    // A fresh tracker for each case, so runs from one case never carry into the next.
    OutageTracker tracker;
    const ServiceKey key{"host", "svc"};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Failures then name the step index inside the case.
        SCOPED_TRACE("step " + std::to_string(i));
        ScanResult result;
        result.status = step.status;
        // A new list for each step, so its size counts only the alerts of this step.
        AlertList alerts;
        // Copied so that setting heldByParent for one step does not touch the case's rule or the
        // later steps.
        AlarmRule rule = c.rule;
        rule.heldByParent = step.held;
        const wxColour colour =
            tracker.evaluate(key, result, 1000 + step.at, c.period, c.mode, step.isNew, alerts, {}, rule);
        EXPECT_EQ(colour, named(step.colour));
        EXPECT_EQ(alerts.size(), step.alarms ? 1u : 0u);
        if (step.alarms) {
            EXPECT_EQ(alerts.front(), key);
        }
    }
}

// Example from after_retries at period 60: timeouts from 0 stay yellow at 179 and alarm first at
// 180, three periods into the run. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Modes, OutageTrackerCases,
    ::testing::Values(
        Case{"every", kAlarmEvery, 60,
             {{T, 0, true, "alarm", true}, {T, 60, true, "alarm", true}, {T, 120, true, "alarm", true},
              {A, 180, true, "green", false}}},
        Case{"once", kAlarmOnce, 60,
             {{T, 0, true, "alarm", true}, {T, 60, true, "yellow", false}, {T, 120, true, "yellow", false},
              {A, 180, true, "green", false}, {T, 240, true, "alarm", true}}},
        Case{"after_retries", kAlarmAfterRetries, 60,
             {{T, 0, true, "yellow", false}, {T, 60, true, "yellow", false}, {T, 120, true, "yellow", false},
              {T, 179, true, "yellow", false}, {T, 180, true, "alarm", true}, {T, 240, true, "alarm", true}}},
        Case{"after_retries_period_floor", kAlarmAfterRetries, 1,
             {{T, 0, true, "yellow", false}, {T, 3, true, "alarm", true}}},
        Case{"refusal_ends_a_run", kAlarmOnce, 60,
             {{T, 0, true, "alarm", true}, {R, 60, true, "red", false}, {T, 120, true, "alarm", true}}},
        Case{"error_ends_a_run", kAlarmAfterRetries, 60,
             {{T, 0, true, "yellow", false}, {E, 200, true, "red", false}, {T, 300, true, "yellow", false}}},
        Case{"stored_results_are_not_judged", kAlarmEvery, 60,
             {{T, 0, false, "yellow", false}, {A, 10, false, "green", false}, {T, 20, true, "alarm", true}}},
        Case{"recolouring_keeps_the_run", kAlarmOnce, 60,
             {{T, 0, true, "alarm", true}, {A, 10, false, "green", false}, {T, 20, true, "yellow", false}}},
        Case{"unknown_mode", 5, 60, {{T, 0, true, "yellow", false}, {T, 600, true, "yellow", false}}},
        // Every failure: a stopped service (refused) alarms, and refusals,
        // errors and timeouts are one outage until an answer comes.
        Case{"every_failure_refusal_alarms", kAlarmOnce, 60,
             {{R, 0, true, "alarm", true}, {R, 60, true, "red", false}, {E, 120, true, "red", false},
              {T, 180, true, "yellow", false}, {A, 240, true, "green", false}, {E, 300, true, "alarm", true}},
             AlarmRule{true}},
        Case{"every_failure_after_retries", kAlarmAfterRetries, 60,
             {{R, 0, true, "red", false}, {E, 120, true, "red", false}, {R, 180, true, "alarm", true},
              {R, 180, false, "alarm", false}},
             AlarmRule{true}},
        Case{"every_failure_every_mode", kAlarmEvery, 60,
             {{E, 0, true, "alarm", true}, {R, 60, true, "alarm", true}},
             AlarmRule{true}},
        // Reminders come only in the once mode, each after the set time
        // since the alarm before; an answer starts over.
        Case{"once_with_reminders", kAlarmOnce, 60,
             {{T, 0, true, "alarm", true}, {T, 300, true, "yellow", false}, {T, 600, true, "alarm", true},
              {T, 900, true, "yellow", false}, {T, 1199, true, "yellow", false}, {T, 1200, true, "alarm", true},
              {A, 1260, true, "green", false}, {T, 1320, true, "alarm", true}, {T, 1380, true, "yellow", false}},
             AlarmRule{false, 600}},
        Case{"reminders_only_in_once_mode", kAlarmAfterRetries, 60,
             {{T, 0, true, "yellow", false}, {T, 180, true, "alarm", true}, {T, 240, true, "alarm", true}},
             AlarmRule{false, 60}},
        // Behind a parent that is down: shown as unreachable, no alarm, also
        // when redrawn; once the parent is back, a failure still there alarms.
        Case{"held_by_parent", kAlarmOnce, 60,
             {{T, 0, true, "blue", false, true}, {T, 10, false, "blue", false}, {T, 60, true, "blue", false, true},
              {T, 120, true, "alarm", true}, {T, 180, true, "yellow", false}}},
        Case{"held_refusal_with_every_failure", kAlarmEvery, 60,
             {{R, 0, true, "blue", false, true}, {A, 60, true, "green", false}, {R, 120, true, "alarm", true}},
             AlarmRule{true}},
        Case{"held_answer_is_an_answer", kAlarmOnce, 60,
             {{A, 0, true, "green", false, true}, {R, 60, true, "red", false, true}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// In the once mode, key a alarms at 0 and b at 0, but a's second timeout at 60 adds nothing, and
// a's outage start stays at 0.
TEST(OutageTracker, ServicesKeepSeparateRuns)
{
    OutageTracker tracker;
    ScanResult timeout;
    timeout.status = T;
    AlertList alerts;
    // The shorter calls leave the remaining parameters at their defaults.
    tracker.evaluate({"h", "a"}, timeout, 0, 60, kAlarmOnce, true, alerts);
    tracker.evaluate({"h", "b"}, timeout, 0, 60, kAlarmOnce, true, alerts);
    tracker.evaluate({"h", "a"}, timeout, 60, 60, kAlarmOnce, true, alerts);
    EXPECT_EQ(alerts, (AlertList{{"h", "a"}, {"h", "b"}}));
    EXPECT_EQ(tracker.outageStarts().at({"h", "a"}), 0);
}

// An override from 0 to 2 is used as it is; -1, 3 and -5 fall back to the global mode.
TEST(OutageTracker, EffectiveModePrefersTheTargetsOwn)
{
    struct Case {
        int override;
        int global;
        int expected;
    };
    for (const Case& c : {Case{-1, 1, 1}, Case{0, 1, 0}, Case{2, 0, 2}, Case{3, 1, 1}, Case{-5, 2, 2}})
        EXPECT_EQ(effectiveAlarmMode(c.override, c.global), c.expected) << c.override;
}

} // namespace
