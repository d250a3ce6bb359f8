// NumberEdit: a one-line edit that takes digits only (ES_NUMBER), with an up-down control beside its
// right edge that steps the number within a range. Its value is read from the text as typed: the
// arrows keep to the range, typing and pasting do not, and the caller decides about a number outside
// it. The up-down follows the edit's place, enabled state and visibility. Window thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "uikit/win/edit.hpp"

namespace talvex::uikit {

class NumberEdit : public Edit {
 public:
  // Starts at `minimum`. Throws contracts::Error.
  NumberEdit(Composite& parent, std::int32_t minimum, std::int32_t maximum);
  ~NumberEdit() override;

  // The text's number (NumberFromText); none when it holds no number.
  std::optional<std::int64_t> value() const;
  void setValue(std::int64_t value);
  std::int32_t minimum() const { return minimum_; }
  std::int32_t maximum() const { return maximum_; }
  // The up-down control, for tests.
  WindowHandle upDown() const { return upDown_; }

 protected:
  std::optional<std::intptr_t> handleMessage(const Message& message) override;

 private:
  void placeUpDown();

  std::int32_t minimum_;
  std::int32_t maximum_;
  WindowHandle upDown_ = nullptr;
};

}  // namespace talvex::uikit
