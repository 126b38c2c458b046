// Prints two trace lines, one narrow and one wide, for the trace log test.
#include "zorvik/foundation/vesk_log.h"

int main() {
  zorvik::kprintf("narrow %d %I64d\n", 7, -9000000000LL);
  zorvik::kprintf(L"wide %s\n", L"\u00e9t\u00e9");
  return 0;
}
