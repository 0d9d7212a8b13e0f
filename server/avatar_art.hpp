// Small pictures the service draws itself: one symmetric pattern per role, and the logo the
// default pages show. Both are SVG so that they stay sharp at any size.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvo::server {

// The same seed always gives the same picture.
std::string avatarSvg(std::string_view seed);

std::string logoSvg();

// Writes a picture for every role file name that is missing, and the logo, under `dir`;
// pictures someone replaced are left alone.
void writeMissingPictures(const std::filesystem::path& dir);

}  // namespace corvo::server
