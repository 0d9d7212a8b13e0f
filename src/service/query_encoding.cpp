/*
 * Turns JSON values and parameter objects into URL text under two rules. percentEncode escapes
 * every byte outside a fixed unreserved set, and buildGetQuery uses it for names and values alike.
 * buildFormQuery goes through formEncode instead, which writes spaces as '+' and keeps a few
 * delimiters. Both render values through valueAsText and skip null members.
 */
#include "service/query_encoding.hpp"

#include <cmath>
#include <cstdio>

namespace corvo::service {

namespace {

bool isUnreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

// Under the GET rule an empty string counts as absent, like null; the form rule keeps it.
bool isLeftOut(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

std::string formEncode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case ' ':
        out += '+';
        break;
      case ':':
      case '$':
      case ',':
      case '[':
      case ']':
        out += static_cast<char>(c);
        break;
      default:
        // Any other byte follows percentEncode one byte at a time: "a b:c" gives "a+b:c".
        out += percentEncode(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string valueAsText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Whole numbers read as integers ("3", not "3.0"), as a script engine would write them.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
  }
  // Integers, null, objects and arrays come out as compact JSON, and invalid UTF-8 is replaced
  // instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string buildGetQuery(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (const auto& [name, value] : params.items()) {
    if (isLeftOut(value)) continue;
    if (value.is_object() || value.is_array()) {
      // A list's members are named by their position.
      for (const auto& member : value.items()) {
        if (isLeftOut(member.value())) continue;
        out += percentEncode(name + "[" + member.key() + "]") + "=" +
               percentEncode(valueAsText(member.value())) + "&";
      }
      continue;
    }
    out += percentEncode(name) + "=" + percentEncode(valueAsText(value)) + "&";
  }
  return out;
}

std::string buildFormQuery(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  auto add = [&out](const std::string& name, const Json& value) {
    // The separator goes before every pair but the first, so there is no trailing '&', unlike
    // buildGetQuery.
    if (!out.empty()) out += '&';
    out += formEncode(name) + "=" + formEncode(valueAsText(value));
  };
  for (const auto& [name, value] : params.items()) {
    if (value.is_null()) continue;
    // Only arrays are expanded; an object value is sent as its JSON text under the plain name.
    if (value.is_array()) {
      for (const auto& each : value) {
        // {"ids":[1,2]} gives "ids[]=1&ids[]=2", since formEncode keeps the brackets.
        if (!each.is_null()) add(name + "[]", each);
      }
      continue;
    }
    add(name, value);
  }
  return out;
}

}  // namespace corvo::service
