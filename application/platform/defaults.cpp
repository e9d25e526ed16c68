/*
 * Typed reads and writes over a QSettings store opened in the native format at user scope. Every
 * getter goes through lookup, which prefers a stored value and falls back to the in-memory
 * registered map. A getter accepts only matching variant types, or text that parses strictly as a
 * whole; any other value yields nullopt. Every setter goes through store, which writes, syncs and
 * then emits valueChanged with the key. Registered values are never written to the store.
 */
#include "defaults.hpp"

#include <QLocale>
#include <QSettings>

#include <cmath>
#include <limits>

namespace velloran::platform {
namespace {

bool isIntegral(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

bool isText(const QVariant& value) { return value.metaType().id() == QMetaType::QString; }

// Whole-text parses: surrounding spaces, a trailing unit or a second number make the text
// something other than a number.
std::optional<double> parseDouble(const QString& text) {
  // With the C locale, "1.5" parses, while " 1.5", "1.5kg" and "1,5" fail; a value that parses as
  // infinity or NaN is rejected by the isfinite check.
  if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
  bool ok = false;
  const double value = QLocale::c().toDouble(text, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInteger(const QString& text) {
  if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
  bool ok = false;
  // An out-of-range text such as "9223372036854775808" sets ok to false and reads as nothing, and
  // so does "42.0".
  const qlonglong value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

Defaults::Defaults(QObject* parent)
    : QObject(parent),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velloran"),
                                            QStringLiteral("Velloran"))) {}

Defaults::~Defaults() = default;

void Defaults::registerDefaults(const QVariantMap& values) {
  // A later registration for the same key replaces the earlier one.
  for (auto it = values.begin(); it != values.end(); ++it) registered_.insert(it.key(), it.value());
}

QVariant Defaults::lookup(const QString& key) const {
  // A stored value shadows the registered one even when its type is wrong: a stored "yes" under a
  // registered Boolean reads as nothing, not as the registered value.
  if (settings_->contains(key)) return settings_->value(key);
  // A key that is neither stored nor registered gives an invalid QVariant, which matches no type
  // check, so every getter returns nullopt.
  return registered_.value(key);
}

std::optional<bool> Defaults::boolean(const QString& key) const {
  const QVariant value = lookup(key);
  // Only a Bool value or the exact texts "true" and "false" count; the integer 1 or the text
  // "TRUE" reads as nothing.
  if (value.metaType().id() == QMetaType::Bool) return value.toBool();
  if (isText(value)) {
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

std::optional<double> Defaults::floatingPoint(const QString& key) const {
  const QVariant value = lookup(key);
  const int type = value.metaType().id();
  if (type == QMetaType::Double || type == QMetaType::Float || isIntegral(value)) return value.toDouble();
  if (isText(value)) return parseDouble(value.toString());
  return std::nullopt;
}

std::optional<int64_t> Defaults::integer(const QString& key) const {
  const QVariant value = lookup(key);
  // This check comes before isIntegral, which also matches these types, because an unsigned value
  // above the int64_t maximum would otherwise be reinterpreted; 2^63, for example, reads as
  // nothing.
  if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong) {
    const qulonglong n = value.toULongLong();
    if (n > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (isIntegral(value)) return static_cast<int64_t>(value.toLongLong());
  if (isText(value)) return parseInteger(value.toString());
  return std::nullopt;
}

std::optional<QString> Defaults::text(const QString& key) const {
  const QVariant value = lookup(key);
  if (isText(value)) return value.toString();
  return std::nullopt;
}

void Defaults::store(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  // The sync comes before the signal, so a slot that reads the key sees the new value, already
  // written out.
  settings_->sync();
  emit valueChanged(key);
}

void Defaults::setBoolean(const QString& key, bool value) { store(key, value); }

void Defaults::setFloatingPoint(const QString& key, double value) { store(key, value); }

// The value is stored as qlonglong, so within the session it reads back through the integral
// branch.
void Defaults::setInteger(const QString& key, int64_t value) { store(key, static_cast<qlonglong>(value)); }

void Defaults::setText(const QString& key, const QString& value) { store(key, value); }

}  // namespace velloran::platform
