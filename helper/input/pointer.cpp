#include "input/pointer.h"

namespace lumaric {

void Pointer::handle(const nlohmann::json&) {
  // Pointer, key and text commands get their effect with the input handler;
  // until then they are read and dropped, as unknown commands are.
}

}  // namespace lumaric
