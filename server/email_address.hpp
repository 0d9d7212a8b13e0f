// A deliberately plain check of e-mail addresses: enough to refuse typing mistakes and anything
// that could break the header of an outgoing mail, without guessing at every valid form.
#pragma once

#include <string_view>

namespace corvo::server {

bool isPlausibleEmail(std::string_view address);

}  // namespace corvo::server
