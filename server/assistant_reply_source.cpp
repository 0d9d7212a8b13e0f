#include "assistant_reply_source.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "markdown_assistant.hpp"
#include "utf8_text.hpp"

namespace corvo::server {

namespace asio = boost::asio;

asio::awaitable<void> AssistantReplySource::stream(const ReplyRequest& request, FragmentSink sink) {
  std::size_t earlier = request.context.size();
  AssistantPrompt prompt{request.message, std::nullopt, earlier};
  if (request.roleName) prompt.roleName = *request.roleName;
  const std::string reply = composeAssistantReply(prompt, minLength_);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (const std::string& piece : splitCodePoints(reply, chunk_)) {
    // The pause comes first: it gives the send's answer a head start over the first fragment.
    timer.expires_after(interval_);
    co_await timer.async_wait(asio::use_awaitable);
    sink(piece);
  }
}

}  // namespace corvo::server
