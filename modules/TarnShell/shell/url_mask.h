// Stream URLs carry their key after the application name: log lines show
// scheme://host/app and mask the rest.
#ifndef MODULES_TARNSHELL_SHELL_URL_MASK_H_
#define MODULES_TARNSHELL_SHELL_URL_MASK_H_

#include <string>

namespace tarnshell {

// "(null)" for null; user information and everything after the first path
// segment become "***".
std::string MaskUrl(const char* url);

}  // namespace tarnshell

#endif  // MODULES_TARNSHELL_SHELL_URL_MASK_H_
