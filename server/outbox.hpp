// The service "sends" e-mail by leaving one RFC 5322 message file per mail in DATA/outbox/,
// where a person or a test picks the verification code up.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvo::server {

class Outbox {
 public:
  explicit Outbox(std::filesystem::path dir);

  // Returns the path of the written file. `purpose` is "register" or "reset".
  std::filesystem::path sendCode(std::string_view to, std::string_view purpose,
                                 std::string_view code, int validMinutes);

 private:
  std::filesystem::path dir_;
};

}  // namespace corvo::server
