// The interpreter that renderer objects need (their constructor interns a
// name), started before the first test of a program and finalised after its
// last. A program registers it once.
#ifndef MODULES_SCENEGL_TESTS_PYTHON_ENVIRONMENT_H_
#define MODULES_SCENEGL_TESTS_PYTHON_ENVIRONMENT_H_

#include <gtest/gtest.h>

#include "modules/common/py_compat.h"

class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!Py_IsInitialized()) Py_InitializeEx(0);
  }
  void TearDown() override {
    if (Py_IsInitialized()) Py_FinalizeEx();
  }
};

#endif  // MODULES_SCENEGL_TESTS_PYTHON_ENVIRONMENT_H_
