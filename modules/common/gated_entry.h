// One Python entry's stay inside an object's call gate, for the whole entry
// (the binding generator's gate directive: "gate Widget GatedEntry<Widget>").
// An entry that replaces or frees what the object holds shuts the gate
// (CallGate::Closed) and so waits until no other entry is inside; an entry
// that comes meanwhile waits, without the interpreter lock, until it opens.
// The object gives its gate as CallGate& Calls().
#ifndef MODULES_COMMON_GATED_ENTRY_H_
#define MODULES_COMMON_GATED_ENTRY_H_

#include "modules/common/call_gate.h"

template <class Object>
class GatedEntry {
 public:
  explicit GatedEntry(Object* object) : m_gate(object->Calls()) { m_gate.EnterWhenOpen(); }
  ~GatedEntry() { m_gate.Leave(); }
  GatedEntry(const GatedEntry&) = delete;
  GatedEntry& operator=(const GatedEntry&) = delete;
  explicit operator bool() const { return true; }

 private:
  CallGate& m_gate;
};

#endif  // MODULES_COMMON_GATED_ENTRY_H_
