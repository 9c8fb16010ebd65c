#pragma once
// The fixture every contract case runs in: one backend per test, named by the
// test parameter. INSTANTIATE_CONTRACT(Suite) runs a suite on every backend
// of contractBackends().
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "contract_backend.h"

namespace lumaric::contract {

using namespace std::chrono_literals;

class ContractTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    backend = makeContractBackend(GetParam());
    ASSERT_NE(backend, nullptr);
  }
  void TearDown() override { backend.reset(); }
  Platform& os() { return backend->platform(); }
  const Capabilities& caps() { return backend->platform().caps; }

  std::unique_ptr<ContractBackend> backend;
};

#define INSTANTIATE_CONTRACT(Suite)                                                    \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, testing::ValuesIn(contractBackendNames()), \
                           [](const testing::TestParamInfo<std::string>& i) { return i.param; })

// Polls `pred` until it holds or `timeout` passes; returns its last answer.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// The entry of `list` with this window number, or null.
inline const WindowInfo* findWindow(const std::vector<WindowInfo>& list, uint32_t number) {
  auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.number == int64_t(number); });
  return it == list.end() ? nullptr : &*it;
}

inline std::ptrdiff_t indexOf(const std::vector<WindowInfo>& list, uint32_t number) {
  const WindowInfo* w = findWindow(list, number);
  return w ? w - list.data() : -1;
}

}  // namespace lumaric::contract
