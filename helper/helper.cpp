#include "helper.h"

namespace lumaric {

Helper::Helper(Platform& platform, std::vector<std::string> args) : os(platform) {
  state.args = std::move(args);
  state.src = os.input.createEventSource();
}

Dispatch& Helper::queues() {
  std::call_once(queuesOnce_, [this] { queues_ = std::make_unique<Dispatch>(); });
  return *queues_;
}

const std::string& Helper::arg(size_t i) const {
  static const std::string empty;
  return i < state.args.size() ? state.args[i] : empty;
}

}  // namespace lumaric
