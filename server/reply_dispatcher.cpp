/*
 * Runs reply jobs as detached coroutines on one executor. start records each job in running_ and
 * perUser_ before spawning, and hasRoom reads those counts against the limits. run feeds each
 * fragment into the job's text and publishes it to the hub. On failure, run appends a notice. On
 * cancellation, it keeps the partial text. Either way it stores the text through ChatStore and
 * removes its bookkeeping. stop sets stopping_, which blocks new jobs, and cancels the running
 * ones.
 */
#include "reply_dispatcher.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/system/system_error.hpp>

namespace corvo::server {

namespace asio = boost::asio;

ReplyDispatcher::ReplyDispatcher(asio::any_io_executor executor, ChatStore& chats, ReplyHub& hub,
                                 ReplySource& source, std::size_t maxPerUser, std::size_t maxTotal)
    : executor_(std::move(executor)),
      chats_(chats),
      hub_(hub),
      source_(source),
      maxPerUser_(maxPerUser),
      maxTotal_(maxTotal) {}

bool ReplyDispatcher::hasRoom(std::int64_t userId) const {
  // Once stop() has been called, no new reply is admitted.
  if (stopping_ || running_.size() >= maxTotal_) return false;
  const auto it = perUser_.find(userId);
  return it == perUser_.end() || it->second < maxPerUser_;
}

void ReplyDispatcher::start(ReplyJob job) {
  // A send answered while the service shuts down keeps its empty reply.
  if (stopping_) return;
  // The coroutine holds the shared_ptr, so Running and its text outlive their erase from running_
  // at the end of run.
  auto reply = std::make_shared<Running>();
  reply->job = std::move(job);
  // Registering before co_spawn lets partialText, running() and hasRoom see the reply at once,
  // before its first fragment.
  running_[reply->job.messageId] = reply;
  ++perUser_[reply->job.userId];
  asio::co_spawn(executor_, run(reply),
                 asio::bind_cancellation_slot(reply->cancel.slot(), asio::detached));
}

const std::string* ReplyDispatcher::partialText(std::int64_t messageId) const {
  const auto it = running_.find(messageId);
  return it == running_.end() ? nullptr : &it->second->text;
}

void ReplyDispatcher::stop() {
  stopping_ = true;
  for (auto& [id, reply] : running_) reply->cancel.emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> ReplyDispatcher::run(std::shared_ptr<Running> reply) {
  const ReplyJob& job = reply->job;
  try {
    // A named sink, not a temporary: GCC 12 mishandles temporaries passed to a coroutine
    // inside co_await.
    const FragmentSink sink = [this, &reply, &job](std::string_view fragment) {
      // Empty fragments are dropped, so clients never get a frame without text.
      if (fragment.empty()) return;
      reply->text.append(fragment);
      hub_.publish(job.userId, job.topicId, job.messageId, std::string(fragment));
    };
    co_await source_.stream(job.request, sink);
  } catch (const boost::system::system_error& e) {
    // operation_aborted is the expected result of stop(). Such a reply keeps its partial text
    // without the failure notice.
    if (e.code() != asio::error::operation_aborted) {
      spdlog::warn("reply {} failed: {}", job.messageId, e.what());
      const std::string note = "\n\n> 回复生成失败，请稍后重试。\n";
      reply->text += note;
      hub_.publish(job.userId, job.topicId, job.messageId, note);
    }
  } catch (const std::exception& e) {
    spdlog::warn("reply {} failed: {}", job.messageId, e.what());
    const std::string note = "\n\n> 回复生成失败，请稍后重试。\n";
    reply->text += note;
    hub_.publish(job.userId, job.topicId, job.messageId, note);
  }
  try {
    // The text is stored whether the reply finished, failed or was cancelled. A storage error is
    // only logged, so the bookkeeping below still runs.
    chats_.finishReply(job.userId, job.messageId, reply->text);
  } catch (const std::exception& e) {
    spdlog::error("storing reply {} failed: {}", job.messageId, e.what());
  }
  // Erasing only after finishReply keeps partialText answering until the stored reply replaces it.
  running_.erase(job.messageId);
  // The entry is dropped at zero, so perUser_ holds only users with replies still running.
  if (--perUser_[job.userId] == 0) perUser_.erase(job.userId);
}

}  // namespace corvo::server
