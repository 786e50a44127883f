/*
 * Works out where the keyboard focus goes next by walking the control tree afresh on each call, so
 * no list is kept that could go stale when controls are hidden or disabled.
 */
#include "TabOrder.h"

#include <algorithm>
#include <vector>

namespace DuiLib {
namespace kit {

std::vector<CControlUI*> TabStops(CControlUI* root) {
  std::vector<CControlUI*> stops;
  if (!root) return stops;
  // Containers are offered before and after their children: keep the first visit.
  root->FindControl(
      [](CControlUI* c, LPVOID data) -> CControlUI* {
        auto& v = *static_cast<std::vector<CControlUI*>*>(data);
        const bool stop = (c->GetControlFlags() & UIFLAG_TABSTOP) && c->IsKeyboardEnabled();
        if (stop && std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
        // No control is reported as a match; the result is what gathers in the vector passed
        // through data.
        return nullptr;
      },
      &stops, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
  return stops;
}

CControlUI* NextTabStop(CControlUI* root, CControlUI* current, bool forward) {
  const std::vector<CControlUI*> stops = TabStops(root);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), current);
  if (it == stops.end()) return forward ? stops.front() : stops.back();
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  const std::ptrdiff_t i = it - stops.begin();
  // Adding n before the remainder keeps the index from going negative: with 3 stops, back from 0
  // gives (-1 + 3) % 3 = 2.
  return stops[static_cast<size_t>(((forward ? i + 1 : i - 1) + n) % n)];
}

}  // namespace kit
}  // namespace DuiLib
