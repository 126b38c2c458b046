// The toolkit's key symbols as the platform key codes the kernel's key map
// reads (0..127).
#ifndef ZORVIK_PLATFORM_KEY_CODES_H_
#define ZORVIK_PLATFORM_KEY_CODES_H_

namespace zorvik {

constexpr unsigned kNoPlatformKey = 0xFFFF;

// keyval: the key's unshifted symbol. kNoPlatformKey for keys without code.
unsigned PlatformKeyCodeFromKeyval(unsigned keyval);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_KEY_CODES_H_
