// Reading the dialogs' filter list: pairs of (description, "*.a;*.b").
#ifndef MODULES_DESKOPS_FILE_FILTERS_H_
#define MODULES_DESKOPS_FILE_FILTERS_H_

#include <string>
#include <vector>

#include "modules/DeskOps/file_patterns.h"
#include "modules/common/py_compat.h"

namespace deskops {

struct FilterPair {
  std::string description;
  std::string patterns;
};

// The pairs whose two items are both str, in order. A filter object that is
// not a list counts as an empty list. |odd| tells a list of odd length.
std::vector<FilterPair> ReadFilterPairs(PyObject* filters, bool* odd, bool* empty);

}  // namespace deskops

#endif  // MODULES_DESKOPS_FILE_FILTERS_H_
