// Commits the one fault named on its command line, so a test can show that
// the sanitizer configurations stop a program at its first report.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int SignedOverflow(int step) {
  volatile int big = INT_MAX;
  return big + step;
}

int ShiftPastWidth(int bits) {
  volatile int one = 1;
  return one << (31 + bits);
}

int UseAfterFree(int index) {
  int* volatile cells = new int[4]();
  delete[] cells;
  return cells[index];
}

int Leak(int size) {
  void* volatile block = malloc(static_cast<size_t>(size) * 64);
  block = nullptr;
  return block == nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s overflow|shift|freed|leak\n", argv[0]);
    return 2;
  }
  const char* fault = argv[1];
  int result;
  if (strcmp(fault, "overflow") == 0) {
    result = SignedOverflow(argc - 1);
  } else if (strcmp(fault, "shift") == 0) {
    result = ShiftPastWidth(argc - 1);
  } else if (strcmp(fault, "freed") == 0) {
    result = UseAfterFree(argc - 1);
  } else if (strcmp(fault, "leak") == 0) {
    result = Leak(argc - 1);
  } else {
    fprintf(stderr, "unknown fault: %s\n", fault);
    return 2;
  }
  printf("went on after the fault: %d\n", result);
  return 0;
}
