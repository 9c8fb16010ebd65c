#pragma once
// The list of on-screen windows as the helper reports it.
#include <nlohmann/json.hpp>

#include "helper.h"
#include "platform/json_fields.h"

namespace lumaric {

// Window entries {"id","owner","name","layer","pid","bundle","x","y","w","h"}
// front to back, skipping entries without integer number and layer, without
// numeric bounds, or smaller than 80 x 60 points.
nlohmann::json listWindows(Helper& h, bool onScreenOnly);

// The "windows" subcommand: layer 0 only, or every layer with "all".
int windowsCommand(Helper& h);

}  // namespace lumaric
