// Everything a generated wrapper file includes.
#ifndef MODULES_COMMON_BINDING_RUNTIME_H_
#define MODULES_COMMON_BINDING_RUNTIME_H_

#include "modules/common/binding/convert.h"
#include "modules/common/binding/entry_support.h"
#include "modules/common/binding/errors.h"
#include "modules/common/binding/pointer_object.h"
#include "modules/common/binding/type_registry.h"
#include "modules/common/py_callback.h"
#include "modules/common/py_compat.h"

#endif  // MODULES_COMMON_BINDING_RUNTIME_H_
