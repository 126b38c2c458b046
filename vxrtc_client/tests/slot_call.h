#ifndef VXRTC_CLIENT_TESTS_SLOT_CALL_H_
#define VXRTC_CLIENT_TESTS_SLOT_CALL_H_

namespace vxrtc_client {
namespace testing {

// Calls entry `slot` of the object's virtual table the way a caller in
// another library does, with the object as first argument: for interfaces
// called across a library boundary the slot order is the contract.
template <typename Result, typename Object, typename... Args>
Result CallSlot(Object* object, int slot, Args... args) {
  using Entry = Result (*)(Object*, Args...);
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Entry>(table[slot])(object, args...);
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_SLOT_CALL_H_
