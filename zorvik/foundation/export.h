// Marks the kernel's entry points that other modules bind by name.
#ifndef ZORVIK_FOUNDATION_EXPORT_H_
#define ZORVIK_FOUNDATION_EXPORT_H_

#define ZORVIK_EXPORT extern "C" __attribute__((visibility("default")))

#endif  // ZORVIK_FOUNDATION_EXPORT_H_
