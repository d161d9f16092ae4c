// Headers nearly every test program includes, compiled once for all of them: GoogleTest, the
// standard library parts the tests use most and the engine's widest low headers. A test file
// still includes what it uses itself; this only saves parsing them again in every file.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
