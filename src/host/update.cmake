# The update check: version and date parsing, the manifest format, and the check that asks
# the update server. Included from src/CMakeLists.txt after corvo-chat is declared.
add_library(corvo_update STATIC
  host/semver.cpp
  host/rfc3339.cpp
  host/update_platform.cpp
  host/update_manifest.cpp
  host/update_outcome.cpp
  host/update_check.cpp)
target_link_libraries(corvo_update PUBLIC corvo_host corvo_service)
target_link_libraries(corvo-chat PRIVATE corvo_update)
