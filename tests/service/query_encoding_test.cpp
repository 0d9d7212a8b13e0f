// The two parameter encodings, byte by byte.
#include "service/query_encoding.hpp"

#include <gtest/gtest.h>

namespace corvo::service {
namespace {

// Every byte outside the unreserved set becomes %XX with upper-case hex, and each UTF-8 byte is
// encoded on its own, so the four-byte emoji gives four triplets. The NUL case is built with an
// explicit length of 2, so the embedded zero byte is not cut off.
TEST(PercentEncode, KeepsOnlyTheUnreservedSet) {
  const std::string keep =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()";
  EXPECT_EQ(percentEncode(keep), keep);
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {" ", "%20"},          {"+", "%2B"},
      {"&", "%26"},          {"=", "%3D"},
      {"?", "%3F"},          {"#", "%23"},
      {"/", "%2F"},          {":", "%3A"},
      {"[]", "%5B%5D"},      {"%", "%25"},
      {"@", "%40"},          {"$,;", "%24%2C%3B"},
      {"é", "%C3%A9"},       {"中", "%E4%B8%AD"},
      {"😀", "%F0%9F%98%80"}, {std::string("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncode(c.in), c.out) << c.in;
}

// Each pair that is kept ends with '&', so non-empty output always has a trailing '&'. Null and
// empty-string values are dropped. Worked example: a gives "a=1&"; b (null) and c ("") vanish; the
// object d expands one level into d%5Bx%5D=1, and its empty y is dropped too.
TEST(GetQuery, WorkedExampleAndEdgeCases) {
  struct Case {
    const char* name;
    Json params;
    const char* out;
  };
  // The expected strings follow the order in which the parameters are written. List entries keep
  // their positions, so "x y" stays at index 3 even though 1 and 2 were dropped. Anything deeper
  // than one level is sent as encoded JSON text.
  const Case cases[] = {
      {"worked example",
       {{"a", 1}, {"b", nullptr}, {"c", ""}, {"d", {{"x", 1}, {"y", ""}}}},
       "a=1&d%5Bx%5D=1&"},
      {"non-ASCII and reserved in names and values",
       {{"名 字", "a&b=c?d#e/f+g"}, {"k", "ü ñ"}},
       "%E5%90%8D%20%E5%AD%97=a%26b%3Dc%3Fd%23e%2Ff%2Bg&k=%C3%BC%20%C3%B1&"},
      {"numbers in shortest form, booleans as words",
       {{"i", -3}, {"f", 2.5}, {"w", 4.0}, {"t", true}, {"z", 0}},
       "i=-3&f=2.5&w=4&t=true&z=0&"},
      {"a list is expanded with positions, empties left out",
       {{"ids", {7, "", nullptr, "x y"}}},
       "ids%5B0%5D=7&ids%5B3%5D=x%20y&"},
      {"one level only", {{"m", {{"inner", {{"deep", 1}}}}}}, "m%5Binner%5D=%7B%22deep%22%3A1%7D&"},
      {"everything left out", {{"a", nullptr}, {"b", ""}, {"c", Json::object()}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buildGetQuery(c.params), c.out) << c.name;
}

// Unlike the GET encoding, there is no trailing '&', a space becomes '+', the characters : $ , [ ]
// stay literal, an empty string is kept while null is dropped, and a list repeats "name[]" without
// encoding it.
TEST(FormQuery, StandardFormEncoding) {
  struct Case {
    const char* name;
    Json params;
    const char* out;
  };
  const Case cases[] = {
      {"space as plus, : $ , [ ] kept", {{"name", "a b:$,[]"}}, "name=a+b:$,[]"},
      {"other reserved and non-ASCII encoded",
       {{"name", "&=?#/+@é"}},
       "name=%26%3D%3F%23%2F%2B%40%C3%A9"},
      {"null left out, empty text kept", {{"name", ""}, {"roleId", nullptr}}, "name="},
      {"order kept", {{"name", "n"}, {"roleId", 12}}, "name=n&roleId=12"},
      {"text identifier", {{"roleId", "r-1"}}, "roleId=r-1"},
      {"list repeats the name", {{"ids", {1, 2}}}, "ids[]=1&ids[]=2"},
      {"nothing", Json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buildFormQuery(c.params), c.out) << c.name;
}

}  // namespace
}  // namespace corvo::service
