// The bridge script must run before any script of the document, in every document shape.
#include "platform/headless/page_injection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvo::platform {
namespace {

// The script goes right after the opening head tag, whatever its case or attributes. A `<header>`
// inside a comment is not mistaken for it. Without a head, the script goes after `<html ...>`;
// without that, after the doctype; otherwise at the very start. Empty input yields only the
// script.
TEST(PageInjection, PutsTheScriptBeforeEverythingElseInTheDocument) {
  struct Case {
    const char* what;
    const char* html;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"plain head", "<!doctype html><html><head><script src=a.js></script></head></html>",
       "<!doctype html><html><head><script>S</script><script src=a.js></script></head></html>"},
      {"head with attributes and upper case", "<HTML><HEAD profile=x>\n<title>t</title>",
       "<HTML><HEAD profile=x><script>S</script>\n<title>t</title>"},
      {"a <header> in a comment before the head", "<!-- <header> --><head><meta>",
       "<!-- <header> --><head><script>S</script><meta>"},
      {"no head", "<!DOCTYPE html><html lang=en><body>",
       "<!DOCTYPE html><html lang=en><script>S</script><body>"},
      {"only a doctype", "<!doctype html><p>x", "<!doctype html><script>S</script><p>x"},
      {"bare fragment", "<p>x</p>", "<script>S</script><p>x</p>"},
      {"empty", "", "<script>S</script>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(injectPageScript(c.html, "S"), c.expected) << c.what;
  }
}

TEST(PageInjection, ScriptTextCannotEndTheInlineScriptEarly) {
  const std::string out = injectPageScript("<head>", "const s = '</script><b>';");
  // `</script` in the script text is written as `<\/script`. The HTML parser then does not end the
  // element there, and in JavaScript `\/` is just `/`, so the string keeps its value.
  EXPECT_EQ(out, "<head><script>const s = '<\\/script><b>';</script>");
}

}  // namespace
}  // namespace corvo::platform
