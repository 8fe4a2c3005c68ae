// The sample loops of one block: the vector loop that the programs run and the scalar reference
// it is tested and measured against.
#pragma once

#include "aero/block.h"
#include "aero/derivs.h"
#include "aero/points.h"
#include "aero/rng.h"

namespace vorix {

/// Draws n samples of block `blk` (u1 then u2 for each, in order) and adds the loads of the
/// visible ones to `sums`; writes one point line per sample, in drawing order, when `points` is
/// given. A block of unknown shape draws nothing. Several samples at a time, with the widest
/// vector instructions the processor has (chosen at the first call). The wind-axis force and the
/// moment about the centre of gravity are formed once at the end of the block, from the summed
/// body-axis force and moment about the nose, which they are linear in.
void sample_block(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                  const PointFiles* points);

/// The same, one sample at a time with the standard library's sines and cosines: the reference
/// that the vector loop is tested and measured against; it sums every quantity sample by sample.
/// The two take the same draws and differ only by rounding: in the sums by about 1e-12 of the size
/// of their terms, in a visible count or a point line only for a sample within rounding of the
/// visibility edge or of a printed digit.
void sample_block_scalar(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         const PointFiles* points);

/// The same loops, sample_block and sample_block_scalar, that also add the sums of the
/// derivative integrand of the visible samples to `deriv` (surfaces/derivs-inl.h: each sample's
/// unit normal, its arm from the nose point and its wind-axis x weighted by J): the Monte Carlo
/// estimates of the stability and damping derivatives, from the same draws as the loads. They draw
/// what the loops without them draw and add the same loads.
void sample_block_derivs(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         DerivSums& deriv, const PointFiles* points = nullptr);
void sample_block_scalar_derivs(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                                DerivSums& deriv, const PointFiles* points = nullptr);

/// Whether both loops take the unit normal and J of the block's samples in closed form (the
/// shape kernels' *_unit functions), with no square root or division per sample: for blocks of
/// positive radius with a cone of non-zero length and a cylinder of positive length, v1 >= 0 on
/// a cone and on a circle facing one way, and a shoulder whose surface stays off the axis on its
/// range. Other blocks, which only odd decks make, divide the scaled normal by its length at every
/// sample; both ways give the same normals up to rounding.
bool unit_closed_form(const Block& blk);

/// The instruction set that sample_block runs with now ("AVX2", "SSE4", ...).
const char* sample_block_target();

}  // namespace vorix
