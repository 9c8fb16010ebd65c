#pragma once
// The list of on-screen windows as the helper reports it.
#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

// Reads an integer member: a JSON integer, or a real number that is exactly integral.
std::optional<int64_t> jsonInt(const nlohmann::json& obj, const char* key);
// Reads a number member (any JSON number).
std::optional<double> jsonNumber(const nlohmann::json& obj, const char* key);
// Reads a string member.
std::optional<std::string> jsonString(const nlohmann::json& obj, const char* key);
// A bounds object of numbers as a rectangle; missing members count as 0, any
// member that is not a number makes it unusable.
std::optional<Rect> boundsRect(const nlohmann::json& bounds);

// Window entries {"id","owner","name","layer","pid","bundle","x","y","w","h"}
// front to back, skipping entries without integer number and layer, without
// numeric bounds, or smaller than 80 x 60 points.
nlohmann::json listWindows(Helper& h, bool onScreenOnly);

// The "windows" subcommand: layer 0 only, or every layer with "all".
int windowsCommand(Helper& h);

}  // namespace lumaric
