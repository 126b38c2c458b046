// Marks what the interpolator library exports; its export list then names
// exactly which of these symbols leave the library.
#ifndef VESK_INTERPOLATOR_EXPORT_H_
#define VESK_INTERPOLATOR_EXPORT_H_

#define VESK_INTERPOLATOR_API __attribute__((visibility("default")))

#endif  // VESK_INTERPOLATOR_EXPORT_H_
