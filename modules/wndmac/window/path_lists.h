// Path lists as Python meets them: joined with "*", and the file names of a
// drop read from its "text/uri-list".
#ifndef MODULES_WNDMAC_WINDOW_PATH_LISTS_H_
#define MODULES_WNDMAC_WINDOW_PATH_LISTS_H_

#include <string>
#include <vector>

// Several paths as each path followed by "*"; one path unchanged. Paths
// holding "*" are left out with a log line.
std::string JoinOpenedPaths(const std::vector<std::string>& paths);

// Every path followed by "*", one path too; paths holding "*" are left out
// with a log line.
std::string JoinDroppedPaths(const std::vector<std::string>& paths);

// The local file names of a "text/uri-list", in order. Lines that are not
// local file URIs are left out with a log line.
std::vector<std::string> PathsFromUriList(const std::string& uri_list);

#endif  // MODULES_WNDMAC_WINDOW_PATH_LISTS_H_
