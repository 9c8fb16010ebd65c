// The backends the contract suite runs on: one line each.
#include "contract_backend.h"

#include <stdexcept>

namespace lumaric::contract {

const std::vector<BackendFactory>& contractBackends() {
  static const std::vector<BackendFactory> all = {
      {"sim", makeSimContract},
      {"x11", makeX11Contract},
      {"wlroots", makeWlrootsContract},
      {"gnome", makeGnomeContract},
  };
  return all;
}

std::vector<std::string> contractBackendNames() {
  std::vector<std::string> names;
  for (const auto& b : contractBackends()) names.push_back(b.name);
  return names;
}

std::unique_ptr<ContractBackend> makeContractBackend(const std::string& name) {
  for (const auto& b : contractBackends())
    if (b.name == name) return b.make();
  throw std::invalid_argument("no contract backend " + name);
}

}  // namespace lumaric::contract
