/*
 * Writes one verification-code e-mail per call as a complete RFC 5322 message file in the outbox
 * folder and returns its path. Headers are plain ASCII with CRLF line ends. The subject is a UTF-8
 * encoded word, and the body is 8-bit UTF-8 text. The current time in milliseconds plus a random
 * id names both the file and the Message-ID.
 */
#include "outbox.hpp"

#include <sodium.h>
#include <spdlog/fmt/fmt.h>

#include <chrono>
#include <ctime>
#include <string>

#include "atomic_file.hpp"
#include "credentials.hpp"

namespace corvo::server {
namespace {

std::string base64(std::string_view text) {
  // libsodium's encoded length counts a terminating NUL, which pop_back removes after encoding.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Header fields are ASCII; a Chinese subject travels as an RFC 2047 encoded word.
std::string encodedWord(std::string_view text) { return "=?UTF-8?B?" + base64(text) + "?="; }

std::string rfc5322Date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The date is formatted in UTC from gmtime_r, which is why the zone is the fixed "+0000".
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

}  // namespace

Outbox::Outbox(std::filesystem::path dir) : dir_(std::move(dir)) {
  // The folder is created up front, so sendCode can write into it without checking again.
  std::filesystem::create_directories(dir_);
}

std::filesystem::path Outbox::sendCode(std::string_view to, std::string_view purpose,
                                       std::string_view code, int validMinutes) {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Sixteen characters of a fresh token keep two mails from the same millisecond from sharing a
  // file name or Message-ID.
  const std::string id = newSessionToken().substr(0, 16);
  // Only "reset" selects the password-reset wording. Any other purpose gets the registration
  // wording.
  const std::string_view action = purpose == "reset" ? "重置密码" : "注册账号";
  const std::string subject = fmt::format("CorvoAI {}验证码", action);
  std::string mail;
  mail += "From: CorvoAI <no-reply@corvo.localhost>\r\n";
  mail += fmt::format("To: <{}>\r\n", to);
  mail += "Subject: " + encodedWord(subject) + "\r\n";
  mail += "Date: " + rfc5322Date(std::chrono::system_clock::to_time_t(now)) + "\r\n";
  mail += fmt::format("Message-ID: <{}.{}@corvo.localhost>\r\n", ms, id);
  mail += "MIME-Version: 1.0\r\n";
  mail += "Content-Type: text/plain; charset=utf-8\r\n";
  mail += "Content-Transfer-Encoding: 8bit\r\n";
  // An empty line ends the headers, and everything after it is the body.
  mail += "\r\n";
  mail += fmt::format("您好！\r\n\r\n您正在{}，验证码：{}\r\n\r\n", action, code);
  mail += fmt::format("验证码在 {} 分钟内有效，只能使用一次。如非本人操作，请忽略本邮件。\r\n",
                      validMinutes);
  // The file name uses the same ms and id as the Message-ID, so the file and the mail header can
  // be matched, and names sort by creation time.
  const auto path = dir_ / fmt::format("{}-{}.eml", ms, id);
  writeFileAtomically(path, mail);
  return path;
}

}  // namespace corvo::server
