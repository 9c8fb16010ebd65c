#pragma once
// Small accessibility helpers shared by every inspection feature.
#include <cstdint>
#include <optional>
#include <string>

#include "helper.h"

namespace lumaric {

// One attribute; nothing on any error or when the value is absent.
std::optional<AxValue> axAttr(Accessibility& ax, const AxElement& el, const std::string& name);
// The value of a read that succeeded; nothing for one that failed.
const std::optional<AxValue>& valueOf(const AxResult& r);

// The element's screen rectangle from "AXPosition" (a point) and "AXSize" (a
// size); nothing when either is missing or of another type.
std::optional<Rect> axFrame(Accessibility& ax, const AxElement& el);
// The frame of an "AXPosition" and an "AXSize" value already read.
std::optional<Rect> frameOf(const std::optional<AxValue>& pos, const std::optional<AxValue>& size);

// Makes a web-based application expose its whole tree: once per process id and
// run, followed by a 350 ms pause the first time.
void enableWebAX(Helper& h, int32_t pid);

struct FrontWindow {
  int32_t pid = 0;
  AxElement win;
  Rect frame;
  std::string app;
  std::string bundle;
};

// The focused (else main) window of the frontmost application.
std::optional<FrontWindow> frontWindow(Helper& h);

}  // namespace lumaric
