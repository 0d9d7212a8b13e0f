// The service's tables, created on first start, and the roles seeded into an empty database.
#pragma once

#include "database.hpp"

namespace corvo::server {

void createSchema(Database& db);

// Roles refer to their pictures by file name under DATA/avatars/ (written by avatar_art.hpp).
void seedRoles(Database& db);

}  // namespace corvo::server
