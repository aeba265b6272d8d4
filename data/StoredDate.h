#pragma once
// Dates are stored as local-time text in one form, "yyyy-MM-dd HH:mm:ss"; every
// place that writes or reads that text uses this constant.

inline constexpr const char16_t *kStoredDateFormat = u"yyyy-MM-dd HH:mm:ss";
