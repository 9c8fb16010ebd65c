#pragma once
// Opening a URL with the desktop's opener.
#include <string>

namespace lumaric {

// Starts xdg-open with `url` as its one argument (no shell), in a session of
// its own with its standard streams on /dev/null, and reaps it in the
// background. Whether it could be started; never waits for it.
bool openUrlDetached(const std::string& url);

}  // namespace lumaric
