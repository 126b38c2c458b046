// fopen for paths and modes given as wide strings.
#ifndef ZORVIK_PLAYBACK_WFOPEN_H_
#define ZORVIK_PLAYBACK_WFOPEN_H_

#include <cstdio>

// Opens a file named by wide strings, both converted to UTF-8.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);

#endif  // ZORVIK_PLAYBACK_WFOPEN_H_
