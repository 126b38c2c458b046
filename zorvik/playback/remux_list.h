// The remux folder's list file: one TS segment name a line. Names come from
// a downloaded folder, so each must be a plain file name inside it.
#ifndef ZORVIK_PLAYBACK_REMUX_LIST_H_
#define ZORVIK_PLAYBACK_REMUX_LIST_H_

#include <cstddef>
#include <string>
#include <vector>

namespace zorvik {

// The longest line the list reader takes, its line end included.
constexpr size_t kRemuxListLineMax = 1023;

// True for a name that stays inside its folder: not empty, not "." or "..",
// without "/", "\\" or NUL.
bool IsPlainFileName(const std::string& name);

// Splits the list file's bytes into names. Each line loses exactly its line
// end ("\n" or "\r\n"); a last line without one keeps its whole name. False
// (with the offending line in *bad) at a line that is too long or whose name
// is not plain; *names then holds the names before it.
bool ParseRemuxList(const char* data, size_t size, std::vector<std::string>* names, std::string* bad);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_REMUX_LIST_H_
