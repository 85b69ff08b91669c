#include "platform/window_fit.h"

#include <algorithm>

namespace qado::platform {
namespace {

// One axis: the span [start, end) shortened to the area's length and moved inside it.
void fit_span(std::int32_t& start, std::int32_t& end, std::int32_t area_start,
              std::int32_t area_end) {
  const std::int32_t length = std::min(end - start, area_end - area_start);
  start = std::clamp(start, area_start, area_end - length);
  end = start + length;
}

}  // namespace

Rect fit_into(const Rect& frame, const Rect& area) {
  if (area.right <= area.left || area.bottom <= area.top) return frame;
  Rect fitted = frame;
  fit_span(fitted.left, fitted.right, area.left, area.right);
  fit_span(fitted.top, fitted.bottom, area.top, area.bottom);
  return fitted;
}

}  // namespace qado::platform
