#include "service/api_error.hpp"

namespace corvo::service {

// The code key is left out when the code is null, so a transport failure yields only {"message":
// ...}.
Json ApiError::toJson() const {
  Json out = Json::object();
  if (hasCode()) out["code"] = code;
  out["message"] = message;
  return out;
}

}  // namespace corvo::service
