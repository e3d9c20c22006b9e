// json_reference.h: a tenant's export object as nlohmann dumps the ordered object of its
// values, as export once built one for every row: the tests and the fuzz target hold the
// export's own JSON writer to it byte for byte.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "register/tenant_fields.h"
#include "tenant_table.h"

namespace reference {

inline std::string JsonObject(const TenantRecord& r) {
  const auto values = table::Values(r);
  nlohmann::ordered_json object;
  for (std::size_t c = 0; c < values.size(); ++c) {
    const TenantField& f = kTenantFields[c];
    if (f.kind == FieldKind::kSum)
      object[std::string(f.column)] = FieldWord(r, f);
    else
      object[std::string(f.column)] = values[c];
  }
  return object.dump(-1, ' ', false);
}

}  // namespace reference
