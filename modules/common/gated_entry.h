// One Python entry's stay inside an object's call gate, for the whole entry
// (the binding generator's gate directive: "gate Widget GatedEntry<Widget>").
// An entry that replaces or frees what the object holds shuts the gate
// (CallGate::Closed) and so waits until no other entry is inside; an entry
// that comes meanwhile waits, without the interpreter lock, until it opens.
// The object gives its gate as a shared CallGate, Calls(): an entry whose
// arguments' conversion deleted the object still leaves the gate it entered.
#ifndef MODULES_COMMON_GATED_ENTRY_H_
#define MODULES_COMMON_GATED_ENTRY_H_

#include <memory>

#include "modules/common/call_gate.h"

template <class Object>
class GatedEntry {
 public:
  explicit GatedEntry(Object* object) : m_gate(object->Calls()), m_entered(m_gate->EnterWhenOpen()) {}
  ~GatedEntry() {
    if (m_entered) m_gate->Leave();
  }
  GatedEntry(const GatedEntry&) = delete;
  GatedEntry& operator=(const GatedEntry&) = delete;
  // False once the object's teardown turned the entry away: it gives its
  // neutral result.
  explicit operator bool() const { return m_entered; }

 private:
  const std::shared_ptr<CallGate> m_gate;
  const bool m_entered;
};

#endif  // MODULES_COMMON_GATED_ENTRY_H_
