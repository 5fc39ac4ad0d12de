// SPDX-License-Identifier: MIT
#include "ripple/model.h"

int32_t SceneWidth = 500;
int32_t SceneHeight = 500;
double GrowthStep = 0;
