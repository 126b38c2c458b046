// Dates and times in the user's locale through ICU's date formatter.
#include <unicode/udat.h>
#include <unicode/ucal.h>
#include <unicode/uloc.h>

#include <vector>

#include "modules/wndmac/module_functions.h"

namespace {

// Fields not given stay unset: the calendar is cleared first.
PyObject* Format(UDateFormatStyle time_style, UDateFormatStyle date_style, int year, int month, int day, int hour,
                 int minute, int second) {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* cal = ucal_open(nullptr, 0, uloc_getDefault(), UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return PyUnicode_FromString("");
  ucal_clear(cal);
  if (year >= 0) ucal_setDate(cal, year, month - 1, day, &status);
  if (hour >= 0) {
    ucal_set(cal, UCAL_HOUR_OF_DAY, hour);
    ucal_set(cal, UCAL_MINUTE, minute);
    ucal_set(cal, UCAL_SECOND, second);
  }
  UDate when = ucal_getMillis(cal, &status);
  ucal_close(cal);
  if (U_FAILURE(status)) return PyUnicode_FromString("");
  UDateFormat* fmt = udat_open(time_style, date_style, uloc_getDefault(), nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status)) return PyUnicode_FromString("");
  std::vector<UChar> buf(128);
  int32_t n = udat_format(fmt, when, buf.data(), static_cast<int32_t>(buf.size()), nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    buf.resize(n + 1);
    n = udat_format(fmt, when, buf.data(), static_cast<int32_t>(buf.size()), nullptr, &status);
  }
  udat_close(fmt);
  if (U_FAILURE(status)) return PyUnicode_FromString("");
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(buf.data()), n * 2, "strict", nullptr);
}

}  // namespace

PyObject* GetLocalizedDateString(WORD year, WORD month, WORD day, bool short_style) {
  return Format(UDAT_NONE, short_style ? UDAT_SHORT : UDAT_MEDIUM, year, month, day, -1, 0, 0);
}

PyObject* GetLocalizedTimeString(WORD hour, WORD minute, WORD second) {
  return Format(UDAT_MEDIUM, UDAT_NONE, -1, 0, 0, hour, minute, second);
}

PyObject* GetLocalizedTimeString(WORD hour, WORD minute) {
  return Format(UDAT_SHORT, UDAT_NONE, -1, 0, 0, hour, minute, 0);
}
