// lumaric-helper on the real X11 desktop.
#include "entry.h"
#include "platform/x11/x11_platform.h"

int main(int argc, char** argv) {
  lumaric::X11Platform x11;
  return lumaric::helperMain(x11.platform(), std::vector<std::string>(argv, argv + argc));
}
