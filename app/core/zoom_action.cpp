#include "zoom_action.h"

namespace vemo {

ZoomAction zoomActionFor(const std::optional<QString>& setting) {
  const QString s = setting.value_or(QStringLiteral("Maximize"));
  if (s == QLatin1String("Minimize")) return ZoomAction::Minimize;
  if (s == QLatin1String("None")) return ZoomAction::None;
  return ZoomAction::ToggleZoom;
}

std::optional<QString> fromGnomeTitlebarAction(const QString& value) {
  if (value == QLatin1String("minimize")) return QStringLiteral("Minimize");
  if (value == QLatin1String("none")) return QStringLiteral("None");
  if (value.isEmpty()) return std::nullopt;
  return QStringLiteral("Maximize");
}

std::optional<QString> fromKdeTitlebarAction(const QString& value) {
  if (value == QLatin1String("Minimize")) return QStringLiteral("Minimize");
  if (value == QLatin1String("Nothing")) return QStringLiteral("None");
  if (value.isEmpty()) return std::nullopt;
  return QStringLiteral("Maximize");
}

}  // namespace vemo
