// SPDX-License-Identifier: MIT
#include "ripple/model.h"

thread_local int32_t SceneWidth = 500;
thread_local int32_t SceneHeight = 500;
thread_local double GrowthStep = 0;
