#include "events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vemo {

static EventEffect stateEffect(const QString& s) {
  EventEffect e;
  e.kind = EventEffect::Kind::State;
  e.state = s;
  return e;
}

static EventEffect hello(const QJsonObject& o) {
  const QJsonValue boot = o.value(QStringLiteral("boot"));
  if (!boot.isObject()) return {};
  const QJsonValue projects = boot.toObject().value(QStringLiteral("projects"));
  if (!projects.isArray()) return {};
  bool working = false, needsYou = false;
  for (const QJsonValue& p : projects.toArray()) {
    const QJsonValue s = p.toObject().value(QStringLiteral("status"));
    if (!s.isString()) continue;
    needsYou |= s.toString() == QLatin1String("needs_you");
    working |= s.toString() == QLatin1String("working");
  }
  return stateEffect(needsYou  ? QStringLiteral("needs_you")
                     : working ? QStringLiteral("working")
                               : QStringLiteral("idle"));
}

static EventEffect status(const QJsonObject& o) {
  const QJsonValue s = o.value(QStringLiteral("status"));
  if (!s.isString()) return {};
  return stateEffect(s.toString() == QLatin1String("error") ? QStringLiteral("idle") : s.toString());
}

static EventEffect viewers(const QJsonObject& o) {
  const QJsonValue list = o.value(QStringLiteral("list"));
  if (!list.isArray()) return {};
  EventEffect e;
  e.kind = EventEffect::Kind::Viewers;
  for (const QJsonValue& v : list.toArray()) {
    if (!v.isObject()) continue;
    const QJsonObject vo = v.toObject();
    const QJsonValue label = vo.value(QStringLiteral("label"));
    const QJsonValue title = vo.value(QStringLiteral("title"));
    e.viewers.push_back({label.isString() ? label.toString() : QStringLiteral("设备"),
                         title.isString() ? title.toString() : QString()});
  }
  return e;
}

// Entries without a string id cannot be forgotten, and are left out.
static EventEffect devices(const QJsonObject& o) {
  const QJsonValue list = o.value(QStringLiteral("list"));
  if (!list.isArray()) return {};
  EventEffect e;
  e.kind = EventEffect::Kind::Devices;
  for (const QJsonValue& v : list.toArray()) {
    const QJsonObject d = v.toObject();
    const QJsonValue id = d.value(QStringLiteral("id"));
    const QJsonValue label = d.value(QStringLiteral("label"));
    if (!id.isString()) continue;
    e.devices.push_back({id.toString(), label.isString() ? label.toString() : QStringLiteral("设备"),
                         qint64(d.value(QStringLiteral("last")).toDouble())});
  }
  return e;
}

EventEffect parseEvent(const QByteArray& utf8) {
  const QJsonDocument doc = QJsonDocument::fromJson(utf8);
  if (!doc.isObject()) return {};
  const QJsonObject o = doc.object();
  const QJsonValue t = o.value(QStringLiteral("t"));
  if (!t.isString()) return {};
  if (t.toString() == QLatin1String("hello")) return hello(o);
  if (t.toString() == QLatin1String("status")) return status(o);
  if (t.toString() == QLatin1String("viewers")) return viewers(o);
  if (t.toString() == QLatin1String("devices")) return devices(o);
  return {};
}

}  // namespace vemo
