#include "startup.h"

namespace vemo {

Startup::Startup(Daemon& daemon, Hooks hooks)
    : daemon_(daemon), hooks_(std::move(hooks)), ctx_(std::make_unique<QObject>()) {
  slowTimer_.setSingleShot(true);
  QObject::connect(&slowTimer_, &QTimer::timeout, ctx_.get(), [this] {
    if (hooks_.showLoading) hooks_.showLoading(true);
  });
}

Startup::~Startup() { ctx_.reset(); }

void Startup::cancel() {
  ++generation_;
  running_ = false;
  slowTimer_.stop();
}

void Startup::startService() {
  cancel();
  if (hooks_.showLoading) hooks_.showLoading(false);
  slowTimer_.start(5000);
  running_ = true;
  const std::uint64_t gen = generation_;
  daemon_.ensure([this, gen] { return gen != generation_; }, [this, gen] { check(gen); });
}

void Startup::check(std::uint64_t gen) {
  daemon_.healthy([this, gen](bool ok) {
    if (gen != generation_) return;
    // An answer counts only from a listener of this user: the token is
    // never handed to another one.
    const ListenerOwner owner = ok ? daemon_.listener() : ListenerOwner::None;
    if (owner == ListenerOwner::Own) {
      slowTimer_.stop();
      running_ = false;
      if (hooks_.ready) hooks_.ready();
      return;
    }
    if (owner == ListenerOwner::Foreign) {
      slowTimer_.stop();
      running_ = false;
      if (hooks_.showFailure) hooks_.showFailure(daemon_.foreignListenerText());
      return;
    }
    if (daemon_.startupError()) {
      slowTimer_.stop();
      running_ = false;
      if (hooks_.showFailure) hooks_.showFailure(*daemon_.startupError());
      return;
    }
    QTimer::singleShot(1000, Qt::PreciseTimer, ctx_.get(), [this, gen] {
      if (gen == generation_) check(gen);
    });
  });
}

}  // namespace vemo
