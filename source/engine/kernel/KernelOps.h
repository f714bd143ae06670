#pragma once

// Every header the kernel's stages need beyond their own templates. A kernel
// built for an instruction set includes this (and its intrinsics) before its
// target region and the stages and its operations inside it: the stages are
// templates instantiated there alone, while any inline function these
// headers share with other files must be built once, for the baseline.
#include "engine/DelayLineBank.h"
#include "engine/DelayTaps.h"
#include "engine/FloatBits.h"
#include "engine/SineOscillator.h"
#include "engine/StereoSpread.h"
#include "engine/kernel/KernelContext.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// The kernel's helpers are always inlined: no vector value crosses a call.
#define KORVALIS_KERNEL_INLINE inline __attribute__ ((always_inline))

namespace korvalis
{
// What a kernel needs of its instruction set: V::width lanes of float32 in
// V::F and of int32 in V::I, V::runSamples samples per run read ahead,
// V::streamsRunWrites (whether runs write their rings past the cache) and
// these operations, each in the meaning of the
// SSE instruction of that name (lanes compared give all-ones masks).
template <typename V, typename = void>
struct ProvidesKernelOperations : std::false_type
{
};
template <typename V>
struct ProvidesKernelOperations<
    V,
    std::void_t<
        decltype ((void) std::integral_constant<int, V::width>{}),
        decltype ((void) std::integral_constant<int, V::runSamples>{}),
        decltype ((void) std::integral_constant<bool, V::streamsRunWrites>{}),
        // construction and memory
        decltype ((void) V::set1 (0.0f)), decltype ((void) V::zero()), decltype ((void) V::setAlternating (0.0f)),
        decltype ((void) V::two()), decltype ((void) V::load (std::declval<const float*>())),
        decltype ((void) V::store (std::declval<float*>(), V::zero())),
        decltype ((void) V::storeNonTemporal (std::declval<float*>(), V::zero())),
        decltype ((void) V::loadTaps (std::declval<const float* const*>(), std::declval<const int*>(),
                                      *static_cast<typename V::F*> (nullptr), *static_cast<typename V::F*> (nullptr),
                                      *static_cast<typename V::F*> (nullptr), *static_cast<typename V::F*> (nullptr))),
        // float arithmetic, comparisons and masks
        decltype ((void) V::add (V::zero(), V::zero())), decltype ((void) V::sub (V::zero(), V::zero())),
        decltype ((void) V::mul (V::zero(), V::zero())), decltype ((void) V::min (V::zero(), V::zero())),
        decltype ((void) V::max (V::zero(), V::zero())), decltype ((void) V::select (V::zero(), V::zero(), V::zero())),
        decltype ((void) V::andf (V::zero(), V::zero())), decltype ((void) V::lessThan (V::zero(), V::zero())),
        decltype ((void) V::greaterThan (V::zero(), V::zero())), decltype ((void) V::notEqual (V::zero(), V::zero())),
        decltype ((void) V::orf (V::zero(), V::zero())), decltype ((void) bool (V::anyf (V::zero()))),
        decltype ((void) int (V::lanesSet (V::zero()))),
        decltype ((void) bool (V::allInside (V::zero(), V::zero(), V::zero()))),
        // int lanes
        decltype ((void) V::set1i (0)), decltype ((void) V::truncate (V::zero())),
        decltype ((void) V::toFloat (V::set1i (0))), decltype ((void) V::addi (V::set1i (0), V::set1i (0))),
        decltype ((void) V::subi (V::set1i (0), V::set1i (0))), decltype ((void) V::andi (V::set1i (0), V::set1i (0))),
        decltype ((void) V::ori (V::set1i (0), V::set1i (0))),
        decltype ((void) V::lessThani (V::set1i (0), V::set1i (0))),
        decltype ((void) V::greaterThani (V::set1i (0), V::set1i (0))),
        decltype ((void) V::storei (std::declval<int*>(), V::set1i (0))),
        decltype ((void) V::loadi (std::declval<const int*>())), decltype ((void) bool (V::anyi (V::set1i (0)))),
        decltype ((void) V::iota()), decltype ((void) int (V::firstLane (V::set1i (0)))),
        decltype ((void) V::broadcastFirst (V::set1i (0))), decltype ((void) bool (V::allZeroi (V::set1i (0)))),
        decltype ((void) V::select (V::castToFloat (V::set1i (0)), V::zero(), V::zero())),
        // moving lanes
        decltype ((void) V::shiftUp (V::zero(), V::zero())), decltype ((void) V::replaceFirst (V::zero(), 0.0f)),
        decltype ((void) float (V::last (V::zero()))),
        decltype ((void) V::loadTransposed (std::declval<const float*>(), 0,
                                            *static_cast<typename V::F (*)[V::width]> (nullptr))),
        decltype ((void) V::storeTransposed (std::declval<float*>(), 0,
                                             *static_cast<typename V::F (*)[V::width]> (nullptr)))>> : std::true_type
{
};
} // namespace korvalis
