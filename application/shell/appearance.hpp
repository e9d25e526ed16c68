#pragma once
// The appearance setting: follow the system, or always light, or always dark.

#include <QString>
#include <array>
#include <optional>

namespace velloran::platform {
class Defaults;
}

namespace velloran {

enum class Appearance { system, light, dark };

namespace Appearances {

inline constexpr std::array<Appearance, 3> all{Appearance::system, Appearance::light, Appearance::dark};

QString rawValue(Appearance appearance);
QString label(Appearance appearance);  // as Settings shows it
std::optional<Appearance> fromRawValue(const QString& raw);
// The stored "appearance"; anything but a raw value (wrong case included) is the system's.
Appearance current(const platform::Defaults& defaults);
// Applies the appearance to every window of the application. "System" is the platform's own
// palette, captured before any appearance was applied.
void apply(Appearance appearance);

}  // namespace Appearances

}  // namespace velloran
