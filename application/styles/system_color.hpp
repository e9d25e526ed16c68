#pragma once
// The platform's named system colours, by name only. A style table says "teal" or "gray";
// which shade that is depends on the light or dark appearance and is decided where the colour
// is drawn (the UI kit's systemColor()), so no table here holds a colour value of its own.

#include <string_view>

namespace velloran {

enum class SystemColor {
  red,
  orange,
  yellow,
  green,
  mint,
  teal,
  cyan,
  blue,
  indigo,
  purple,
  pink,
  brown,
  gray,
};

// The colour's name as the platform writes it ("teal", "gray"), for logs and test messages.
std::string_view name(SystemColor color);

}  // namespace velloran
