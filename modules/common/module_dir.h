// The directory of the shared object that holds a given address: modules
// find the libraries they load relative to their own installation.
#ifndef MODULES_COMMON_MODULE_DIR_H_
#define MODULES_COMMON_MODULE_DIR_H_

#include <string>

// Empty when the address lies in no loaded object.
std::string ModuleDirectoryOf(const void* address);

#endif  // MODULES_COMMON_MODULE_DIR_H_
