/*
 * Starts a service process over a temporary data folder for each test and stops it afterwards,
 * expecting exit status 0. On top of that it offers the steps tests share, built on the HTTP and
 * reply-stream clients. Codes are read back from the .eml files the service writes into the data
 * folder's outbox, so registerUser relies on requestCode, which relies on mailsTo parsing those
 * files. sendAndWait posts a send, then pumps the given stream until the reply's joined frames end
 * with kReplyEnding, the stream closes, or 20 seconds pass.
 */
#include "service_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace corvo::server::test {

void ServiceFixture::SetUp() {
  // The data folder lies inside temp_, which is declared before server_ and so is destroyed after
  // the process object.
  server_ = std::make_unique<ServerProcess>(temp_.path() / "data", serverArgs());
  server_->start();
}

void ServiceFixture::TearDown() {
  // Only a running server is stopped; a test that stopped it and left it stopped is not stopped
  // again.
  if (server_ && server_->running()) {
    EXPECT_EQ(server_->stop(), 0) << server_->stderrText();
  }
}

HttpResult ServiceFixture::call(http::verb method, const std::string& target,
                                const std::optional<Json>& body, const std::string& token) {
  // The JSON body is passed on as its dump() text; with no body nothing is passed, so httpRequest
  // sets no Content-Type.
  return httpRequest(endpoint(), method, target,
                     body ? std::optional<std::string>(body->dump()) : std::nullopt, token);
}

std::vector<Mail> ServiceFixture::mailsTo(const std::string& email) const {
  std::vector<std::filesystem::path> files;
  const auto outbox = server_->dataDir() / "outbox";
  // Before the first mail is written the outbox may not exist; that reads as no mail rather than
  // an error.
  if (!std::filesystem::exists(outbox)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  }
  // Because of this, lexical order of the paths is oldest first, and mails.back() is the newest.
  std::sort(files.begin(), files.end());  // names start with the time in milliseconds
  std::vector<Mail> mails;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    Mail mail;
    mail.text = text.str();
    std::smatch match;
    // Headers are matched with CRLF on both sides, so a To line without angle brackets leaves `to`
    // empty and that mail never matches `email`.
    if (std::regex_search(mail.text, match, std::regex("\r\nTo: <([^>]*)>\r\n"))) {
      mail.to = match[1];
    }
    if (std::regex_search(mail.text, match, std::regex("\r\nSubject: ([^\r]*)\r\n"))) {
      mail.subject = match[1];
    }
    const auto body = mail.text.find("\r\n\r\n");
    // The code search starts at the blank line, so digits in a header are never taken as the code;
    // a mail with no blank line yields no code.
    const std::string bodyText = body == std::string::npos ? "" : mail.text.substr(body);
    // Only the first run of six digits counts: in "x1234567", "123456" is taken.
    if (std::regex_search(bodyText, match, std::regex("([0-9]{6})"))) mail.code = match[1];
    if (mail.to == email) mails.push_back(mail);
  }
  return mails;
}

std::string ServiceFixture::requestCode(const std::string& email, const std::string& type) {
  // The email goes into the query as given, without percent-encoding.
  const auto answer = call(http::verb::post, "/login/emailCode?email=" + email + "&type=" + type);
  EXPECT_EQ(answer.code(), 200) << answer.body;
  const auto mails = mailsTo(email);
  if (mails.empty()) {
    ADD_FAILURE() << "no mail for " << email;
    return {};
  }
  // The newest mail wins, so a second code request for the same address answers the latest code.
  return mails.back().code;
}

std::string ServiceFixture::registerUser(const std::string& email, const std::string& password) {
  const std::string code = requestCode(email, "register");
  const auto answer = call(http::verb::post, "/login/emailReg",
                           Json{{"email", email}, {"password", password}, {"code", code}});
  EXPECT_EQ(answer.code(), 200) << answer.body;
  return answer.data().value("token", std::string());
}

Json ServiceFixture::sendAndWait(const std::string& token, ReplyStreamClient& stream,
                                 const std::string& text, const Json& topicId, bool withContext) {
  const auto answer = call(
      http::verb::post, "/chat/send",
      Json{{"message", text}, {"topicId", topicId}, {"withContext", withContext}, {"sse", true}},
      token);
  EXPECT_EQ(answer.code(), 200) << answer.body;
  const Json result = answer.data();
  const Json topic = result["respMessage"]["topicId"];
  const Json messageId = result["respMessage"]["id"];
  // The built-in assistant ends every reply with its footnote.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each pass waits up to 200 ms for one more frame than seen so far, then rechecks. The result is
  // returned even when the reply never completed, so checking it is left to the caller.
  while (!joinFrames(stream.frames(), messageId).ends_with(kReplyEnding) &&
         std::chrono::steady_clock::now() < deadline && !stream.closed()) {
    stream.waitFrames(stream.frames().size() + 1, std::chrono::milliseconds(200));
  }
  return result;
}

std::string ServiceFixture::storedMessage(const std::string& token, const Json& topicId,
                                          const Json& messageId) {
  // topicId is written with dump(), so a numeric id 5 gives /chat/5/message, while a string id
  // would keep its quotes.
  const auto list =
      call(http::verb::get, "/chat/" + topicId.dump() + "/message", std::nullopt, token);
  for (const Json& message : list.data()) {
    // Ids are compared as JSON values, so 7 and "7" differ; when nothing matches, the answer is an
    // empty string.
    if (message["id"] == messageId) return message["message"].get<std::string>();
  }
  return {};
}

std::string joinFrames(const std::deque<std::string>& frames, const Json& messageId) {
  std::string text;
  for (const std::string& frame : frames) {
    // Every frame must be JSON, or parse throws. Frames of other messages are skipped, and the
    // rest are concatenated in arrival order.
    const Json value = Json::parse(frame);
    if (value["messageId"] == messageId) text += value["message"].get<std::string>();
  }
  return text;
}

}  // namespace corvo::server::test
