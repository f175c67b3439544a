#pragma once
#include <string>

#include "server/pg.h"

namespace bookar::server {

int LatestSchemaVersion();
// 0 when no step has been applied.
int SchemaVersion(PgConnection& c);
// Applies the missing steps as the schema owner and grants the service's role
// (a role name, quoted here) its table rights. Returns how many ran.
int ApplyMigrations(PgConnection& owner, const std::string& serviceRole);

}  // namespace bookar::server
