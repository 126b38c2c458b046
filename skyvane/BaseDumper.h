#ifndef SKYVANE_BASEDUMPER_H_
#define SKYVANE_BASEDUMPER_H_

namespace skyvane {

// A crash-evidence collector: gathers the evidence of one crash into the
// report folder and keeps the facts the report record needs.
class BaseDumper {
 public:
  virtual ~BaseDumper() = default;
  virtual void dump(int retry) { (void)retry; }
};

}  // namespace skyvane

#endif  // SKYVANE_BASEDUMPER_H_
