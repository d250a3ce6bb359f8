// The direction of a box layout, and where items sit in the space they do not fill.
#pragma once

namespace talvex::uikit {

enum class Orientation { Horizontal, Vertical };

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Center, Bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::Left;
  VerticalAlignment vertical = VerticalAlignment::Top;

  friend bool operator==(const Alignment&, const Alignment&) = default;
};

}  // namespace talvex::uikit
