#include "stream/fit_commands.h"

#include "frame_record.h"
#include "output.h"

namespace lumaric {

void fitCommand(PhoneFit& fit, WindowTarget& target, Streamer& s, const cmd::Fit& c) {
  FitResult r = fit.fit(target, c.w, c.h, false);
  target.refresh();
  if (r.ok()) s.windowResized(Size{double(r.w), double(r.h)}, target.frame().origin());
  err(eventLine("fit", r.json()));
}

void unfitCommand(PhoneFit& fit, WindowTarget* target, Streamer& s) {
  if (!fit.remembered() && target) fit.adoptSaved(*target);
  if (auto original = fit.remembered()) s.windowResized(original->size(), std::nullopt);
  fit.restore();
  err(kFitRestoredLine);
}

void addFitHooks(SessionHooks& hooks, std::shared_ptr<PhoneFit> fit, std::shared_ptr<WindowTarget> target,
                 std::shared_ptr<Streamer> s) {
  if (target) hooks.fit = [fit, target, s](const cmd::Fit& c) { fitCommand(*fit, *target, *s, c); };
  hooks.unfit = [fit, target, s] { unfitCommand(*fit, target.get(), *s); };
  hooks.restore = [fit] { fit->restore(); };
}

}  // namespace lumaric
