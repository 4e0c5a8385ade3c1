// DatabaseManager: targets, their services and the service catalogue.
#include "storage/database_manager.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/logger.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

// Reads the name, protocol, port, expected status and slow threshold of a row
// of services or target_services (columns 0-4). Only a file changed by other tools holds a
// protocol text other than the five names; such a row is skipped so the rest of
// the data still loads.
std::optional<Service> readService(const Statement& row, const char* table)
{
    // The protocol is parsed before anything else is filled, so a skipped row leaves nothing
    // half-read.
    Service service;
    try {
        service.protocol = protocolFromString(row.columnText(1));
    } catch (const std::invalid_argument& e) {
        gLogger.log(LogLevel::Error, "Skipping a row of %s: %s", table, e.what());
        return std::nullopt;
    }
    service.name = row.columnText(0);
    // ICMP has no port: whatever the row stores reads as 0, so an ICMP service always carries port
    // 0 after loading.
    service.port =
        service.protocol == Protocol::ICMP ? 0 : static_cast<std::uint16_t>(row.columnInt(2));
    service.httpExpectedStatus = row.columnInt(3);
    // A negative stored threshold reads as 0.
    service.slowThresholdMs = std::max(row.columnInt(4), 0);
    return service;
}

// A target's actions as saved; a text that no longer reads (changed by
// another tool) loses the actions, not the target.
std::vector<Action> actionsFromColumn(const std::string& text, const std::string& hostname)
{
    // An empty column means no actions and is not parsed at all; parsing an empty text would
    // throw.
    if (text.empty())
        return {};
    try {
        // Catching std::exception covers both a JSON parse error and anything actionsFromJson
        // throws, so neither escapes to loadTargets.
        return actionsFromJson(nlohmann::json::parse(text));
    } catch (const std::exception& e) {
        gLogger.log(LogLevel::Error, "Actions of %s not read: %s", hostname.c_str(), e.what());
        return {};
    }
}

// The content check columns of a row (columns 2-4) into the service.
void readContentCheck(const Statement& row, Service& service)
{
    service.contentCheck.text = row.columnText(2);
    // The stored column is expect_absent: 0 means the text must be present, hence the inverted
    // test. The writers store the reverse in the same way.
    service.contentCheck.mustContain = row.columnInt(3) == 0;
    service.contentCheck.caseSensitive = row.columnInt(4) != 0;
}

// Finds the loaded service a content-check row belongs to, by protocol text (column 0) and port
// (column 1). For ICMP the port is not compared, matching readService's port of 0. It returns the
// first match, or nullptr when no loaded service matches the row, so that row's check is dropped.
Service* serviceAt(std::vector<Service>& services, const Statement& row)
{
    for (Service& s : services)
        if (toString(s.protocol) == row.columnText(0) && (s.protocol == Protocol::ICMP || s.port == row.columnInt(1)))
            return &s;
    return nullptr;
}

// The duplicate test used while loading, as Service::sameAs decides it.
bool containsSameService(const std::vector<Service>& services, const Service& service)
{
    for (const Service& s : services)
        if (s.sameAs(service))
            return true;
    return false;
}

}  // namespace

std::vector<Target> DatabaseManager::loadTargets()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<Target> targets;
    if (db_ == nullptr)
        return targets;

    {
        // A file that is only read may come from before the alarm columns:
        // they read as their defaults there.
        std::set<std::string> have;
        {
            Statement columns(db_, "SELECT name FROM pragma_table_info('targets');");
            while (columns.step())
                have.insert(columns.columnText(0));
        }
        // For example, column("parent", "''") gives "parent" when the column exists and "'' AS
        // parent" when it does not. The select list and its column numbers stay the same either
        // way.
        const auto column = [&](const std::string& name, const char* fallback) {
            return have.count(name) != 0 ? name : std::string(fallback) + " AS " + name;
        };
        // The fixed columns 0-9 must exist in every file read. Only the four columns after them
        // may be absent.
        Statement query(db_,
                        "SELECT hostname, ip_address, description, enabled, scan_period, "
                        "alarm_mode, group_name, slow_ms, address_family, tls_warn_days, " +
                            column("alarm_on", "-1") + ", " + column("parent", "''") + ", " +
                            column("remind_minutes", "-1") + ", " +
                            column("maintenance", "''") + " FROM targets ORDER BY group_name, hostname;");
        if (!query.ok()) {
            gLogger.log(LogLevel::Error, "Load targets prepare statement failed: %s",
                        errorMessage());
            return targets;
        }
        while (query.step()) {
            Target target;
            target.hostname = query.columnText(0);
            target.ipAddress = query.columnText(1);
            target.description = query.columnText(2);
            target.enabled = query.columnInt(3) != 0;
            target.scanPeriod = query.columnInt(4);
            target.alarmModeOverride = query.columnInt(5);
            target.group = query.columnText(6);
            // A negative slow threshold reads as 0.
            target.slowThresholdMs = std::max(query.columnInt(7), 0);
            // A number no version wrote reads as "any".
            target.addressFamily = addressFamilyFromInt(query.columnInt64(8));
            // Anything below -1 reads as -1.
            target.tlsWarnDays = std::max<std::int32_t>(-1, query.columnInt(9));
            // Clamped to -1..1, so for example a stored 5 reads as 1. The -1 given for a file
            // without the column falls inside that range.
            target.alarmOnOverride = std::clamp(query.columnInt(10), -1, 1);
            target.parent = query.columnText(11);
            // Below -1 reads as -1, which is also the value given when the column is absent.
            target.remindMinutes = std::max<std::int32_t>(-1, query.columnInt(12));
            target.maintenance = maintenanceFromText(query.columnText(13));
            targets.push_back(std::move(target));
        }
    }

    // One statement serves every target, rewound and bound again for each.
    Statement query(db_,
                    "SELECT svc_name, protocol, port, http_expected_status, slow_ms FROM "
                    "target_services WHERE hostname = ?;");
    // A failure here returns the targets already read, with no services, overrides, content checks
    // or actions.
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load target services prepare statement failed: %s",
                    errorMessage());
        return targets;
    }
    for (Target& target : targets) {
        // Rewinds the statement before the next host is bound, so the one prepared text serves
        // every target.
        query.reset();
        query.bind(1, target.hostname);
        while (query.step()) {
            // A row with unknown protocol text is logged and dropped; the target keeps its other
            // services.
            auto service = readService(query, "target_services");
            // The first of two rows with one protocol and port wins.
            if (service && !containsSameService(target.services, *service))
                target.services.push_back(std::move(*service));
        }
    }

    // If this prepare fails, loadTargets returns early as well, so content checks and actions are
    // not loaded either.
    Statement overrides(db_, "SELECT svc_name, expected_status FROM target_http_overrides WHERE hostname = ?;");
    if (!overrides.ok()) {
        gLogger.log(LogLevel::Error, "Load target overrides prepare statement failed: %s", errorMessage());
        return targets;
    }
    for (Target& target : targets) {
        overrides.reset();
        overrides.bind(1, target.hostname);
        // Entries are keyed by service name, so a second row for one name overwrites the first.
        while (overrides.step())
            target.httpProbeOverrides[overrides.columnText(0)] = overrides.columnInt(1);
    }
    // Runs under loadTargets' gate hold; loadContentChecksAndActions takes no hold of its own and
    // must only be called with one held.
    loadContentChecksAndActions(targets);
    return targets;
}

// Read apart from the rest: a file that lacks these columns (one only read,
// of an older layout) still gives its targets and catalogue, without checks
// or actions.
void DatabaseManager::loadContentChecksAndActions(std::vector<Target>& targets)
{
    // Highest ids are read first. Each matching row overwrites the service's check, so the row
    // read last, the one with the lowest id, is the one that stays.
    Statement checks(db_, "SELECT protocol, port, expect_text, expect_absent, expect_case FROM target_services "
                          "WHERE hostname = ? AND expect_text <> '' ORDER BY id DESC;");
    Statement actions(db_, "SELECT actions FROM targets WHERE hostname = ? AND actions <> '';");
    // If either prepare fails, as on a file without these columns, the targets keep their services
    // and overrides but get no checks or actions, and nothing is logged.
    if (!checks.ok() || !actions.ok())
        return;
    for (Target& target : targets) {
        checks.reset();
        checks.bind(1, target.hostname);
        // Last rows first: the first of two rows with one protocol and port wins, as when loading.
        while (checks.step())
            if (Service* service = serviceAt(target.services, checks))
                readContentCheck(checks, *service);
        actions.reset();
        actions.bind(1, target.hostname);
        // At most one row per host is read. An empty actions text is already excluded by the
        // query.
        if (actions.step())
            target.actions = actionsFromColumn(actions.columnText(0), target.hostname);
    }
}

// Called from loadServices under its gate hold; it takes none itself.
void DatabaseManager::loadContentChecks(std::vector<Service>& services)
{
    Statement checks(db_, "SELECT protocol, port, expect_text, expect_absent, expect_case FROM services "
                          "WHERE expect_text <> '';");
    // A failed prepare simply ends the loop, and the catalogue loads without content checks.
    while (checks.ok() && checks.step())
        if (Service* service = serviceAt(services, checks))
            readContentCheck(checks, *service);
}

std::vector<Service> DatabaseManager::loadServices()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<Service> services;
    if (db_ == nullptr)
        return services;
    // Default services come first, then the rest by protocol text and port.
    Statement query(db_,
                    "SELECT svc_name, protocol, port, http_expected_status, slow_ms, is_default FROM "
                    "services ORDER BY is_default DESC, protocol, port;");
    // A failed prepare returns an empty catalogue without a log entry.
    if (!query.ok())
        return services;
    while (query.step()) {
        if (auto service = readService(query, "services")) {
            // is_default is column 5, after the five columns readService reads.
            service->isDefault = query.columnInt(5) != 0;
            services.push_back(std::move(*service));
        }
    }
    loadContentChecks(services);
    return services;
}

bool DatabaseManager::saveTarget(const Target& target)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    // nullptr means there is no old name, so nothing is removed before the upsert.
    return commitTargetTransaction(target, nullptr);
}

bool DatabaseManager::updateTarget(const std::string& oldHostname, const Target& target)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    // When the old name equals the new one, nothing is deleted and the upsert updates the row in
    // place.
    return commitTargetTransaction(target, &oldHostname);
}

// The row, the removal of the old services and the new ones are committed
// together: a failure part-way leaves the target as it was, never half of it.
// A rename drops the old row in the same transaction for the same reason.
bool DatabaseManager::commitTargetTransaction(const Target& target, const std::string* oldHostname)
{
    if (db_ == nullptr)
        return false;
    Transaction transaction(db_);
    if (!transaction.begin()) {
        gLogger.log(LogLevel::Error, "Save target could not begin transaction: %s",
                    errorMessage());
        return false;
    }
    // Should the old row stay, the save still goes on; the failure is logged.
    if (oldHostname != nullptr && *oldHostname != target.hostname)
        deleteTargetRow(*oldHostname);
    // A failed write returns before commit, so the deletion of the old name is not committed
    // either.
    if (!writeTarget(target))
        return false;
    if (!transaction.commit()) {
        gLogger.log(LogLevel::Error, "Save target commit failed: %s", errorMessage());
        return false;
    }
    return true;
}

bool DatabaseManager::writeTarget(const Target& target)
{
    {
        Statement insert(db_,
                         // An upsert, not a replace: replacing deletes the row, and with it
                         // (by cascade) the target's recorded outages.
                         "INSERT INTO targets (hostname, ip_address, description, "
                         "enabled, scan_period, alarm_mode, group_name, slow_ms, address_family, "
                         "tls_warn_days, alarm_on, parent, remind_minutes, maintenance, actions) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(hostname) DO UPDATE SET "
                         "ip_address = excluded.ip_address, description = excluded.description, "
                         "enabled = excluded.enabled, scan_period = excluded.scan_period, "
                         "alarm_mode = excluded.alarm_mode, group_name = excluded.group_name, "
                         "slow_ms = excluded.slow_ms, address_family = excluded.address_family, "
                         "tls_warn_days = excluded.tls_warn_days, alarm_on = excluded.alarm_on, "
                         "parent = excluded.parent, remind_minutes = excluded.remind_minutes, "
                         "maintenance = excluded.maintenance, actions = excluded.actions;");
        if (!insert.ok()) {
            gLogger.log(LogLevel::Error, "Save target prepare statement failed: %s",
                        errorMessage());
            return false;
        }
        insert.bind(1, target.hostname);
        insert.bind(2, target.ipAddress);
        insert.bind(3, target.description);
        insert.bind(4, std::int32_t{target.enabled ? 1 : 0});
        insert.bind(5, target.scanPeriod);
        insert.bind(6, target.alarmModeOverride);
        insert.bind(7, target.group);
        insert.bind(8, target.slowThresholdMs);
        insert.bind(9, static_cast<std::int32_t>(target.addressFamily));
        insert.bind(10, target.tlsWarnDays);
        insert.bind(11, target.alarmOnOverride);
        insert.bind(12, target.parent);
        insert.bind(13, target.remindMinutes);
        insert.bind(14, maintenanceText(target.maintenance));
        // A target without actions stores an empty text, which loadContentChecksAndActions never
        // reads because its query requires actions <> ''.
        insert.bind(15, target.actions.empty() ? std::string() : actionsToJson(target.actions).dump());
        if (!insert.execute()) {
            gLogger.log(LogLevel::Error, "Save target step execution failed: %s",
                        errorMessage());
            return false;
        }
    }
    {
        // This host's old services go before the new ones are inserted, so the list is replaced
        // rather than merged.
        Statement remove(db_, "DELETE FROM target_services WHERE hostname = ?;");
        remove.bind(1, target.hostname);
        remove.execute();
    }
    // Services are written first, then overrides. The first failure stops the rest, and false
    // reaches the caller before its commit.
    return saveTargetServicesLocked(target.hostname, target.services) && saveOverridesLocked(target);
}

// The expected-status overrides, replaced with the target's row in its
// transaction; entries below 0 ("none") are kept too, as an export writes them.
bool DatabaseManager::saveOverridesLocked(const Target& target)
{
    {
        Statement remove(db_, "DELETE FROM target_http_overrides WHERE hostname = ?;");
        remove.bind(1, target.hostname);
        if (!remove.execute()) {
            gLogger.log(LogLevel::Error, "Save target overrides failed: %s", errorMessage());
            return false;
        }
    }
    // With no overrides, the delete alone leaves the target with none.
    if (target.httpProbeOverrides.empty())
        return true;
    Statement insert(db_,
                     "INSERT INTO target_http_overrides (hostname, svc_name, expected_status) VALUES (?, ?, ?);");
    if (!insert.ok()) {
        gLogger.log(LogLevel::Error, "Save target overrides failed: %s", errorMessage());
        return false;
    }
    // The host name is bound once before the loop. Each pass resets the statement and binds only
    // ?2 and ?3.
    insert.bind(1, target.hostname);
    for (const auto& [serviceName, status] : target.httpProbeOverrides) {
        insert.reset();
        insert.bind(2, serviceName);
        insert.bind(3, status);
        if (!insert.execute()) {
            gLogger.log(LogLevel::Error, "Save target overrides failed: %s", errorMessage());
            return false;
        }
    }
    return true;
}

bool DatabaseManager::saveTargetServices(const std::string& hostname,
                                         const std::vector<Service>& services)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    return saveTargetServicesLocked(hostname, services);
}

bool DatabaseManager::saveTargetServicesLocked(const std::string& hostname,
                                               const std::vector<Service>& services)
{
    // An empty list writes nothing and counts as success. This only inserts: writeTarget deletes
    // the old rows first, while saveTargetServices deletes nothing.
    if (services.empty())
        return true;
    Statement insert(db_,
                     "INSERT INTO target_services (hostname, svc_name, protocol, port, "
                     "http_expected_status, slow_ms, expect_text, expect_absent, expect_case) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    // A failed prepare returns false without a log entry.
    if (!insert.ok())
        return false;
    insert.bind(1, hostname);
    for (const Service& service : services) {
        insert.reset();
        insert.bind(2, service.name);
        insert.bind(3, toString(service.protocol));
        insert.bind(4, std::int32_t{service.port});
        insert.bind(5, service.httpExpectedStatus);
        insert.bind(6, service.slowThresholdMs);
        insert.bind(7, service.contentCheck.text);
        // Stored as expect_absent, so mustContain is inverted, the reverse of readContentCheck.
        insert.bind(8, std::int32_t{service.contentCheck.mustContain ? 0 : 1});
        insert.bind(9, std::int32_t{service.contentCheck.caseSensitive ? 1 : 0});
        if (!insert.execute()) {
            gLogger.log(LogLevel::Error, "Save target services insert failed: %s",
                        errorMessage());
            return false;
        }
    }
    return true;
}

bool DatabaseManager::removeTarget(const std::string& hostname)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // Only the targets row is deleted by name. Rows tied to it by cascade, such as its recorded
    // outages, go with it.
    return deleteTargetRow(hostname);
}

bool DatabaseManager::deleteTargetRow(const std::string& hostname)
{
    Statement remove(db_, "DELETE FROM targets WHERE hostname = ?;");
    if (!remove.ok()) {
        gLogger.log(LogLevel::Error, "Remove target prepare statement failed: %s",
                    errorMessage());
        return false;
    }
    remove.bind(1, hostname);
    return remove.execute();
}

bool DatabaseManager::addService(const Service& service)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // A single entry without a transaction. Under INSERT OR IGNORE, a row that breaks a uniqueness
    // rule is left as it is.
    return insertServices({service});
}

bool DatabaseManager::insertServices(const std::vector<Service>& services)
{
    // OR IGNORE: an entry that conflicts with a stored row is skipped rather than aborting the
    // statement.
    Statement insert(db_,
                     "INSERT OR IGNORE INTO services (svc_name, protocol, port, "
                     "http_expected_status, is_default, slow_ms, expect_text, expect_absent, expect_case) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!insert.ok())
        return false;
    // A failed entry does not keep the later ones out.
    bool all = true;
    for (const Service& service : services) {
        insert.reset();
        insert.bind(1, service.name);
        insert.bind(2, toString(service.protocol));
        insert.bind(3, std::int32_t{service.port});
        insert.bind(4, service.httpExpectedStatus);
        insert.bind(5, std::int32_t{service.isDefault ? 1 : 0});
        insert.bind(6, service.slowThresholdMs);
        insert.bind(7, service.contentCheck.text);
        insert.bind(8, std::int32_t{service.contentCheck.mustContain ? 0 : 1});
        insert.bind(9, std::int32_t{service.contentCheck.caseSensitive ? 1 : 0});
        // execute is called before && all, so it runs for every entry even after an earlier one
        // failed.
        all = insert.execute() && all;
    }
    return all;
}

bool DatabaseManager::removeService(const Service& service)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // Matched on protocol text and port, not on the name: every catalogue row with that pair is
    // removed.
    Statement remove(db_, "DELETE FROM services WHERE protocol = ? AND port = ?;");
    if (!remove.ok())
        return false;
    remove.bind(1, toString(service.protocol));
    remove.bind(2, std::int32_t{service.port});
    return remove.execute();
}

bool DatabaseManager::updateServiceSlowThreshold(const Service& service)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // Only slow_ms changes. The row is found by protocol and port, as in removeService.
    Statement update(db_, "UPDATE services SET slow_ms = ? WHERE protocol = ? AND port = ?;");
    if (!update.ok()) {
        gLogger.log(LogLevel::Error, "Update service threshold failed: %s", errorMessage());
        return false;
    }
    update.bind(1, service.slowThresholdMs);
    update.bind(2, toString(service.protocol));
    update.bind(3, std::int32_t{service.port});
    if (!update.execute()) {
        gLogger.log(LogLevel::Error, "Update service threshold failed: %s", errorMessage());
        return false;
    }
    return true;
}

bool DatabaseManager::updateServiceContentCheck(const Service& service)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // Only the three content-check columns change, with expect_absent stored inverted from
    // mustContain. The row is found by protocol and port.
    Statement update(db_, "UPDATE services SET expect_text = ?, expect_absent = ?, expect_case = ? "
                          "WHERE protocol = ? AND port = ?;");
    if (!update.ok()) {
        gLogger.log(LogLevel::Error, "Update service content check failed: %s", errorMessage());
        return false;
    }
    update.bind(1, service.contentCheck.text);
    update.bind(2, std::int32_t{service.contentCheck.mustContain ? 0 : 1});
    update.bind(3, std::int32_t{service.contentCheck.caseSensitive ? 1 : 0});
    update.bind(4, toString(service.protocol));
    update.bind(5, std::int32_t{service.port});
    if (!update.execute()) {
        gLogger.log(LogLevel::Error, "Update service content check failed: %s", errorMessage());
        return false;
    }
    return true;
}

bool DatabaseManager::addTargets(const std::vector<Target>& targets)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // One commit for the whole list: a failure at any target leaves none of
    // them behind, and a thousand targets cost one disk flush, not a thousand.
    Transaction transaction(db_);
    if (!transaction.begin()) {
        gLogger.log(LogLevel::Error, "Add targets could not begin transaction: %s", errorMessage());
        return false;
    }
    // Each target goes through writeTarget, so one already stored is updated in place and its
    // services and overrides are replaced.
    for (const Target& target : targets)
        if (!writeTarget(target)) {
            gLogger.log(LogLevel::Error, "Add targets failed at '%s': %s", target.hostname.c_str(),
                        errorMessage());
            return false;
        }
    if (!transaction.commit()) {
        gLogger.log(LogLevel::Error, "Add targets commit failed: %s", errorMessage());
        return false;
    }
    return true;
}

bool DatabaseManager::clearServices()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    return execSql("DELETE FROM services");
}

bool DatabaseManager::clearTargets()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    // Overrides and services are cleared before the targets they belong to. Each delete runs only
    // if the one before it succeeded.
    return execSql("DELETE FROM target_http_overrides") && execSql("DELETE FROM target_services") &&
           execSql("DELETE FROM targets");
}

bool DatabaseManager::replaceConfiguration(const std::vector<Service>& services,
                                           const std::vector<Target>& targets)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    Transaction transaction(db_);
    if (!transaction.begin()) {
        gLogger.log(LogLevel::Error, "Replace configuration could not begin transaction: %s",
                    errorMessage());
        return false;
    }
    // Targets that stay keep their rows (and so their outages); only the others go.
    std::set<std::string> staying;
    // Host names in the new list. A target renamed in that list counts as leaving under its old
    // name.
    for (const Target& target : targets)
        staying.insert(target.hostname);
    std::vector<std::string> leaving;
    {
        // The names are gathered into a list and deleted only after this statement has closed.
        Statement existing(db_, "SELECT hostname FROM targets;");
        while (existing.step())
            if (staying.count(existing.columnText(0)) == 0)
                leaving.push_back(existing.columnText(0));
    }
    // Every target's services are cleared at once. writeTarget then inserts each listed target's
    // services again.
    bool ok = execSql("DELETE FROM target_services");
    // ok guards each loop and step, so the first failure skips all the remaining ones.
    for (auto it = leaving.begin(); ok && it != leaving.end(); ++it)
        ok = deleteTargetRow(*it);
    // The catalogue is replaced wholesale. insertServices goes on past a failed entry but then
    // reports false, which stops the targets from being written.
    ok = ok && execSql("DELETE FROM services") && insertServices(services);
    // Staying targets are upserted and keep their rows; new ones are inserted.
    for (auto it = targets.begin(); ok && it != targets.end(); ++it)
        ok = writeTarget(*it);
    // One log line for whichever step failed; returning here skips the commit.
    if (!ok) {
        gLogger.log(LogLevel::Error, "Replace configuration failed: %s", errorMessage());
        return false;
    }
    if (!transaction.commit()) {
        gLogger.log(LogLevel::Error, "Replace configuration commit failed: %s", errorMessage());
        return false;
    }
    return true;
}
