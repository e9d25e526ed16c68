#pragma once
// The platform's named system colours, by name only. A style table says "teal" or "gray";
// which shade that is depends on the light or dark appearance and is decided where the colour
// is drawn (the UI kit's systemColor()), so no table here holds a colour value of its own.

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

}  // namespace velloran
