/*
 * Keeps a list of weak pointers to each user's open reply sockets. publish serialises a frame once
 * and pushes that shared copy to every live socket of the user. Expired entries are skipped when
 * publishing and pruned when remove runs. Both publish and shutdownAll first collect strong
 * pointers and only then call into the sockets.
 */
#include "reply_hub.hpp"

#include <algorithm>

namespace corvo::server {

void ReplyHub::add(std::int64_t userId, const std::shared_ptr<ReplySocket>& socket) {
  // The same socket is not checked for; adding it twice would deliver each frame to it twice.
  sockets_[userId].push_back(socket);
}

void ReplyHub::remove(std::int64_t userId, const ReplySocket* socket) {
  const auto it = sockets_.find(userId);
  if (it == sockets_.end()) return;
  // Besides the socket given, this drops every expired entry, so the list does not keep dead
  // sockets.
  std::erase_if(it->second, [socket](const std::weak_ptr<ReplySocket>& weak) {
    const auto live = weak.lock();
    return !live || live.get() == socket;
  });
  // An empty list is erased, so publish for that user returns 0 straight from the lookup.
  if (it->second.empty()) sockets_.erase(it);
}

std::size_t ReplyHub::publish(std::int64_t userId, std::int64_t topicId, std::int64_t messageId,
                              const std::string& fragment) {
  const auto it = sockets_.find(userId);
  if (it == sockets_.end()) return 0;
  const Json frame = {{"topicId", topicId}, {"messageId", messageId}, {"message", fragment}};
  // One serialised copy is shared by every stream of the user.
  const auto text = std::make_shared<const std::string>(
      frame.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Strong pointers are gathered first, so nothing a push does to this user's list can disturb the
  // loop that delivers the frames.
  std::vector<std::shared_ptr<ReplySocket>> live;
  for (const auto& weak : it->second) {
    if (auto socket = weak.lock()) live.push_back(std::move(socket));
  }
  for (const auto& socket : live) socket->push(text);
  return live.size();
}

std::size_t ReplyHub::streamCount(std::int64_t userId) const {
  const auto it = sockets_.find(userId);
  if (it == sockets_.end()) return 0;
  // Only sockets that are still alive are counted; expired entries still in the list are ignored.
  return static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(),
                                                [](const auto& weak) { return !weak.expired(); }));
}

std::size_t ReplyHub::streamCount() const {
  std::size_t total = 0;
  for (const auto& [userId, list] : sockets_) total += streamCount(userId);
  return total;
}

void ReplyHub::shutdownAll() {
  // As in publish, sockets are collected before any shutdown call, so the maps are not walked
  // while sockets react.
  std::vector<std::shared_ptr<ReplySocket>> live;
  for (const auto& [userId, list] : sockets_) {
    for (const auto& weak : list) {
      if (auto socket = weak.lock()) live.push_back(std::move(socket));
    }
  }
  for (const auto& socket : live) socket->shutdown();
}

}  // namespace corvo::server
