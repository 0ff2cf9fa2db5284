/*
 * Gives Qt tests the same output folder as a QString.
 */
#pragma once

#include <QString>

#include "tests/support/test_output.h"

inline QString TestOutputQDir() { return QString::fromStdString(TestOutputDir()); }
