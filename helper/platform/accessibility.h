#pragma once
// Other applications' accessibility trees: elements, attributes, actions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry.h"

namespace lumaric {

// An element of some application's tree. Opaque: backends subclass it.
class AxElementHandle {
 public:
  virtual ~AxElementHandle() = default;
};
using AxElement = std::shared_ptr<const AxElementHandle>;

struct AxRange {
  int64_t location = 0, length = 0;
  bool operator==(const AxRange&) const = default;
};

// A value of some type the platform does not describe further.
struct AxOpaque {
  std::string typeName;
  bool operator==(const AxOpaque&) const = default;
};

struct AxValue;
using AxArray = std::vector<AxValue>;

// An attribute value of whatever type the application gave it.
struct AxValue {
  std::variant<AxOpaque, bool, int64_t, double, std::string, Point, Size, Rect, AxRange, AxElement, AxArray> v;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&v);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
};

// What an accessibility call came to.
enum class AxError {
  Success,
  Failure,               // a failure of no other kind
  IllegalArgument,       // an argument of the wrong kind (not this backend's element, a value of another type)
  InvalidElement,        // the element is gone
  CannotComplete,        // the application did not answer in time, has no tree, or did not do it
  AttributeUnsupported,  // the element has no such attribute, or it cannot be set
  ActionUnsupported,     // the element has no such action
  NoValue,               // the attribute has no value now
  ApiDisabled,           // accessibility is off or not permitted
};

struct AxResult {
  AxError err = AxError::Success;
  std::optional<AxValue> value;  // may be empty even on success
};

// Every call may come from any thread (the command reader, the global queue,
// probes running beside a stream); backends serialise what their library
// needs. Every call returns within a bounded time even when the application
// has stopped answering: it then fails (CannotComplete) or finds nothing.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // The root element of the application with this process id. Always an
  // element; calls on it fail when the application has no tree.
  virtual AxElement applicationElement(int32_t pid) = 0;
  // Copies one attribute ("AXRole", "AXPosition", ...). Positions are Point,
  // sizes Size, element lists AxArray of AxElement.
  virtual AxResult copyAttribute(const AxElement& el, const std::string& name) = 0;
  // Several attributes of one element, answered in the order of `names` as
  // copyAttribute answers each. Any thread; one bounded call. Backends whose
  // every call crosses to another thread and process answer them together
  // (walks of large trees read the same few attributes of every element).
  virtual std::vector<AxResult> copyAttributes(const AxElement& el, const std::vector<std::string>& names) {
    std::vector<AxResult> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(copyAttribute(el, name));
    return out;
  }
  // All attribute names of the element; nothing on failure.
  virtual std::optional<std::vector<std::string>> attributeNames(const AxElement& el) = 0;
  // Whether the attribute can be set; nothing on failure.
  virtual std::optional<bool> isSettable(const AxElement& el, const std::string& name) = 0;
  // Sets an attribute. Window "AXPosition" and "AXSize" go through the
  // window manager.
  virtual AxError setAttribute(const AxElement& el, const std::string& name, const AxValue& value) = 0;
  // Performs an action ("AXRaise", "AXPress", ...).
  virtual AxError performAction(const AxElement& el, const std::string& action) = 0;
  // The deepest element of the application at a global point; nothing when none.
  virtual std::optional<AxElement> elementAtPosition(const AxElement& app, float x, float y) = 0;
  // The window-server number of a window element; nothing when it has none.
  virtual std::optional<uint32_t> windowNumber(const AxElement& window) = 0;
  // The system-wide element. Its "AXFocusedUIElement" is the element that has
  // the keyboard focus on the whole desktop, whichever application owns it; its
  // other attributes may all fail. Nothing when the backend cannot tell the
  // desktop's focus.
  virtual std::optional<AxElement> systemWideElement() { return std::nullopt; }
  // Whether the value is an element (as opposed to any other type).
  static const AxElement* asElement(const std::optional<AxValue>& v) {
    if (!v) return nullptr;
    auto* e = v->get<AxElement>();
    return e && *e ? e : nullptr;
  }
};

}  // namespace lumaric
