// Small platform reads for the window chrome.
#ifndef MODULES_WNDMAC_PLATFORM_CHROME_HELPERS_H_
#define MODULES_WNDMAC_PLATFORM_CHROME_HELPERS_H_

#include <cstddef>
#include <string>

namespace wndmac {

// The modifier keys held now, asked of the X server, in the platform's
// flags: Control is Command (0x100000), Super is Control (0x40000), Alt is
// Option (0x80000), Shift 0x20000.
unsigned long CurrentModifierFlags();
// The toolkit's modifier state in the platform's flags, mapped as above.
unsigned long PlatformModifierFlags(unsigned gdk_state);

// The longest prefix of the first |length| bytes that is whole UTF-8.
std::string ValidUtf8Prefix(const char* bytes, size_t length);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_CHROME_HELPERS_H_
