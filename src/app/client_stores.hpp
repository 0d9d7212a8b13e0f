// The session and chat stores with everything they need, their bridge commands, their
// mirrors and the session start-up sequence: what the page's views read and call.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "app/frame_commands.hpp"
#include "app/layout_flags.hpp"
#include "chat/chat_store.hpp"
#include "host/app_config.hpp"
#include "host/bridge.hpp"
#include "host/command_router.hpp"
#include "host/key_value_store.hpp"
#include "service/api_client.hpp"
#include "session/credential_store.hpp"
#include "session/protected_storage.hpp"
#include "session/session_store.hpp"

namespace corvo::app {

class ClientStores {
 public:
  // `storeStrand` serialises the key-value store steps of the core, so a read issued after a
  // write sees it. Throws when the extra certificate authority cannot be loaded.
  ClientStores(boost::asio::any_io_executor core, boost::asio::any_io_executor storeStrand,
               const host::InstallSettings& settings, host::KeyValueStore& store,
               service::ApiClient& api, host::Bridge& bridge, LayoutFlags& layout);

  void addCommands(host::CommandRouter& router);
  // What `frame|ready` needs: the mirrors and the start of the start-up sequence.
  FrameHooks frameHooks();

  session::SessionStore& session() { return *session_; }
  chat::ChatStore& chat() { return *chat_; }
  session::CredentialStore& credentials() { return *creds_; }

  // Session restore, then the chat data when somebody is signed in. Runs are neither queued
  // nor cancelled.
  void startSessionSequence();

 private:
  boost::asio::any_io_executor core_;
  boost::asio::ssl::context tls_;
  std::unique_ptr<session::ProtectedStorage> vault_;
  std::unique_ptr<session::CredentialStore> creds_;
  std::unique_ptr<session::SessionStore> session_;
  std::unique_ptr<chat::ChatStore> chat_;
};

}  // namespace corvo::app
