// SPDX-License-Identifier: MIT
// A plain displacement of the surface grid, every term of every slot evaluated as the
// rules read, with no term skipped: the yardstick for the fast UpdateSurface.
#pragma once

#include "ripple/constants.h"

struct ReferenceTexCoord {
    double S;
    double T;
};

// Computes S and T of every vertex from S0, T0, the drop slots and the tables as they
// stand, into out[column][row]. Grows no ring and writes no model state.
void ReferenceDisplacement(ReferenceTexCoord (&out)[GridSize][GridSize]);
