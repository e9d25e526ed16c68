#pragma once
// The application's user defaults: typed reads over QSettings where a key that is absent or
// holds a value of another type reads as nothing (the caller then applies its own default),
// an in-memory registration domain consulted when a key has no stored value, and word of
// every change made through this object (QSettings itself reports none).
//
// The INI backend keeps every value as text, so after a restart a Boolean reads back as
// "true"/"false" and a number as its decimal text; the getters accept those texts strictly
// (the whole text, nothing around it) as well as the typed values of the running session.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace velloran::platform {

class Defaults : public QObject {
  Q_OBJECT

 public:
  // The application's standard settings location.
  explicit Defaults(QObject* parent = nullptr);
  ~Defaults() override;

  // Values that apply where nothing is stored; never written to the settings file.
  void registerDefaults(const QVariantMap& values);

  std::optional<bool> boolean(const QString& key) const;
  std::optional<double> floatingPoint(const QString& key) const;
  std::optional<int64_t> integer(const QString& key) const;
  std::optional<QString> text(const QString& key) const;

  void setBoolean(const QString& key, bool value);
  void setFloatingPoint(const QString& key, double value);
  void setInteger(const QString& key, int64_t value);
  void setText(const QString& key, const QString& value);

 signals:
  void valueChanged(const QString& key);

 private:
  QVariant lookup(const QString& key) const;
  void store(const QString& key, const QVariant& value);

  std::unique_ptr<QSettings> settings_;
  QVariantMap registered_;
};

}  // namespace velloran::platform
