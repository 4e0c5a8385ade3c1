// Placeholder JSON forms until the configuration file lands.
#include <stdexcept>

#include "model/service.h"
#include "model/target.h"

nlohmann::json Service::toJson() const { throw std::logic_error("not implemented"); }
void Service::fromJson(const nlohmann::json&) { throw std::logic_error("not implemented"); }
nlohmann::json Target::toJson() const { throw std::logic_error("not implemented"); }
void Target::fromJson(const nlohmann::json&) { throw std::logic_error("not implemented"); }
