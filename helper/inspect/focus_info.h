#pragma once
// `focusinfo`: the element with the keyboard focus and its ancestors, or the
// chain of elements under a screen point, described for diagnosis.
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "helper.h"

namespace lumaric {

inline constexpr int kFocusEntries = 5;  // the focused element and four ancestors
inline constexpr int kPointLines = 8;    // the element under the point and seven ancestors

// {"role", "sub", "desc", "valueSet", "attrs", "insertion", "chars", "dom"}
// of one element; `first` lists every attribute name, else only those about
// editing, text and selection and "AXFocused".
nlohmann::json focusEntry(Accessibility& ax, const AxElement& el, bool first);

// "ROLE SUBROLE settable=B editable=B focused=B" of one element.
std::string pointLine(Accessibility& ax, const AxElement& el);

// Focus mode: the entries of the application's focused element (else the
// desktop's) and its ancestors; `note` gets the "app focus: ..." line.
nlohmann::json focusEntries(Helper& h, int32_t pid, const std::function<void(const std::string&)>& note);

// Point mode: the lines of the application's element at (x, y) and its ancestors.
nlohmann::json pointLines(Helper& h, int32_t pid, double x, double y);

// The subcommand once its pid has been checked: web accessibility on, the
// enhanced interface with "enhanced", then point mode for "at X Y" (numbers
// that parse) and focus mode otherwise; the answer with `out`, the note with
// `err`. Returns the exit status.
int focusinfoRun(Helper& h, int32_t pid);

}  // namespace lumaric
