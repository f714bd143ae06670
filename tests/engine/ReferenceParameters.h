/*
 * Copies a set of model parameters field by field into the engine's struct, so that both can run
 * on equal values. A new parameter has to be added to both structs and to this copy.
 */
#pragma once

#include "ReferenceModel.h"
#include "parameters/ParameterTable.h"

namespace rivulen::test
{
// Equal sizes catch a field added on one side only, but not a missing line in the copy below.
static_assert (sizeof (reference::Parameters) == sizeof (korvalis::EngineParameters),
               "the reference model takes every parameter the engine takes");

// The reference model's parameter values as the engine takes them.
inline korvalis::EngineParameters toEngine (const reference::Parameters& p)
{
    korvalis::EngineParameters e;
    e.range = p.range;
    e.deviation = p.deviation;
    e.feedback = p.feedback;
    e.damping = p.damping;
    e.stereo = p.stereo;
    e.frequency = p.frequency;
    e.depth = p.depth;
    e.input = p.input;
    e.send = p.send;
    e.returnLevel = p.returnLevel;
    return e;
}
} // namespace rivulen::test
