#pragma once
// The keys of the application's user defaults. Each is read where it is used, with the
// default that place gives it; only "ApplePersistenceIgnoreState" is registered at launch.

namespace velloran::DefaultKeys {

inline constexpr const char* menuBarEnabled = "menuBarEnabled";                // Boolean, default true
inline constexpr const char* appearance = "appearance";                        // "system", "light", "dark"
inline constexpr const char* autoSelectRecommended = "autoSelectRecommended";  // Boolean, default true
inline constexpr const char* scanSchedule = "scanSchedule";                    // "off", "daily", "weekly"
inline constexpr const char* allowProtectedScan = "allowProtectedScan";        // Boolean, default false
inline constexpr const char* lastScanDate = "lastScanDate";                    // seconds since 1970
inline constexpr const char* hasOnboarded = "hasOnboarded";
inline constexpr const char* agreedTermsVersion = "agreedTermsVersion";  // accepted when above 2
inline constexpr const char* agreedTermsDate = "agreedTermsDate";
inline constexpr const char* persistenceIgnoreState = "ApplePersistenceIgnoreState";

}  // namespace velloran::DefaultKeys
