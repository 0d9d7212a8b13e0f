// A test program, not part of the product: the real GTK window backend and bridge, wired as
// corvo-chat wires them, but serving a probe page chosen by the first argument instead of the
// user interface. The page drives the bridge and leaves what it saw in the store file
// ".probe.dat" of the data folder, for the test scripts to read.
//
// Usage: window_probe MODE [ARGS...]   (MODE names pages/MODE.html)
#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/asset_table.hpp"
#include "host/bridge.hpp"
#include "host/command_router.hpp"
#include "host/core_runtime.hpp"
#include "host/key_value_store.hpp"
#include "host/store_commands.hpp"
#include "platform/backend.hpp"
#include "platform/page/page_script.hpp"

namespace {

using namespace corvo;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compressed copies of the probe files, laid out as the embedded table of the product.
class ProbeAssets {
 public:
  void add(const std::string& urlPath, const std::string& content) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                          &size, reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    paths_.push_back(urlPath);
    mimes_.push_back(host::mimeTypeFor(urlPath));
    data_.push_back(std::move(packed));
    sizes_.push_back(content.size());
  }

  host::AssetTable table() {
    entries_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({paths_[i].c_str(), mimes_[i].c_str(),
                          reinterpret_cast<const unsigned char*>(data_[i].data()), data_[i].size(),
                          sizes_[i]});
    }
    return host::AssetTable(entries_);
  }

 private:
  std::vector<std::string> paths_, mimes_, data_;
  std::vector<std::size_t> sizes_;
  std::vector<host::PackedAsset> entries_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: window_probe MODE [ARGS...]\n";
    return 2;
  }
  const fs::path pages = CORVO_PROBE_PAGES;
  ProbeAssets packed;
  try {
    packed.add("/index.html", readFile(pages / (std::string(argv[1]) + ".html")));
    packed.add("/assets/probe.js", readFile(pages / "probe.js"));
    packed.add("/assets/frame.html", readFile(pages / "frame.html"));
  } catch (const std::exception& e) {
    std::cerr << "window_probe: " << e.what() << '\n';
    return 2;
  }
  const host::AssetTable assets = packed.table();
  const host::InstallSettings settings;

  std::vector<std::string> args(argv, argv + argc);
  int status = 0;
  {
    host::CoreRuntime runtime;
    host::CommandRouter router;
    host::Bridge bridge(runtime.core(), router);
    host::KeyValueStore store(
        host::dataFolder(),
        [&bridge](const std::string& path, const std::string& key, const Json& value) {
          Json payload = Json::object();
          payload["path"] = path;
          payload["key"] = key;
          payload["value"] = value;
          bridge.emit("store://change", std::move(payload));
        });
    host::addStoreCommands(router, store, runtime.workers());
    platform::HostContext ctx{settings, router,         bridge,
                              assets,   runtime.core(), platform::pageBridgeScript()};
    status = platform::runWindow(ctx, args);
    runtime.stop();
    store.saveAll();
  }
  return status;
}
