#include "core/dxt1_encoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

// The encoder works in integers only, so that every compiler and system
// gives the same bytes: no floating point whose rounding or contraction
// could differ, and every tie is broken by a fixed order.
//
// Its steps, per block, for each mode the block may take (4-colour only
// when no texel is clear):
//  1. the flat colour nearest to the set texels' mean, from tables of the
//     best end point pair for each channel value, is the first candidate;
//  2. the set texels' principal axis (power iteration on the integer
//     covariance) orders them, and its two extreme texels are the first
//     end points;
//  3. least squares on the indices that those give, quantised to 5:6:5,
//     twice over;
// every candidate is scored exactly, each texel on its nearest palette
// colour as the decoders compute it, and the lowest error wins. Measured
// on the benchmark's pictures (bench/dxt1_bench.cpp), this reaches more
// than libsquish's cluster fit in under a tenth of its time. A search of
// every split of the order (as the cluster fit does) gained a fifth of a
// decibel more at eight times the cost, single steps of each end point
// afterwards a tenth at twice the cost; neither is worth it.

namespace dideroz {

namespace {

constexpr int kBlockTexels = 16;
// Least-squares passes after the first fit; a third one or more gained
// nothing measurable on the benchmark's pictures.
constexpr int kRefits = 2;

// The decoders' widening of 5- and 6-bit values: bit replication.
constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }

// The set texels of a block, in texel order.
struct Points {
  int n = 0;
  int rgb[3][kBlockTexels];  // [channel][point]; past n, copies of point 0
};

// End points as 5:6:5 fields (red and blue 0..31, green 0..63).
struct Ends {
  int e[2][3] = {};
};

struct Candidate {
  Ends ends;
  bool four = false;
  std::int64_t error = -1;  // none yet
  int index[kBlockTexels];  // for the first n points
};

int ExpandChannel(int value, int channel) { return channel == 1 ? Expand6(value) : Expand5(value); }

// The field whose widened value is nearest to an 8-bit value (the lower
// one on a tie).
struct NearestTable {
  std::uint8_t field[2][256] = {};
  NearestTable() {
    for (int wide = 0; wide < 2; ++wide) {
      const int top = wide == 1 ? 63 : 31;
      for (int v = 0; v < 256; ++v) {
        int best = 0;
        int bestDistance = 1 << 20;
        for (int q = 0; q <= top; ++q) {
          const int e = wide == 1 ? Expand6(q) : Expand5(q);
          const int d = e > v ? e - v : v - e;
          if (d < bestDistance) bestDistance = d, best = q;
        }
        field[wide][v] = static_cast<std::uint8_t>(best);
      }
    }
  }
};

const NearestTable& Nearest() {
  static const NearestTable table;
  return table;
}

// For one 8-bit channel value, the pair of fields (a, b) whose palette
// colour 2 comes nearest to it: (2a + b) / 3 in 4-colour mode and
// (a + b) / 2 in 3-colour mode, as the decoders truncate them.
struct FlatTable {
  std::uint8_t pair[2][2][256][2] = {};  // [four][wide][value][end]
  FlatTable() {
    for (int four = 0; four < 2; ++four) {
      for (int wide = 0; wide < 2; ++wide) {
        const int top = wide == 1 ? 63 : 31;
        for (int v = 0; v < 256; ++v) {
          int bestDistance = 1 << 20;
          for (int a = 0; a <= top; ++a) {
            for (int b = 0; b <= top; ++b) {
              const int ea = wide == 1 ? Expand6(a) : Expand5(a);
              const int eb = wide == 1 ? Expand6(b) : Expand5(b);
              const int c = four == 1 ? (2 * ea + eb) / 3 : (ea + eb) / 2;
              // Nearest first; then the closest pair, which keeps the
              // other palette colours near the value too.
              const int d = (c > v ? c - v : v - c) * 1024 + (ea > eb ? ea - eb : eb - ea);
              if (d < bestDistance) {
                bestDistance = d;
                pair[four][wide][v][0] = static_cast<std::uint8_t>(a);
                pair[four][wide][v][1] = static_cast<std::uint8_t>(b);
              }
            }
          }
        }
      }
    }
  }
};

const FlatTable& Flat() {
  static const FlatTable table;
  return table;
}

// The palette as the decoders widen and interpolate it.
void Palette(const Ends& ends, bool four, int palette[4][3]) {
  for (int c = 0; c < 3; ++c) {
    const int a = ExpandChannel(ends.e[0][c], c);
    const int b = ExpandChannel(ends.e[1][c], c);
    palette[0][c] = a;
    palette[1][c] = b;
    if (four) {
      palette[2][c] = (2 * a + b) / 3;
      palette[3][c] = (a + 2 * b) / 3;
    } else {
      palette[2][c] = (a + b) / 2;
      palette[3][c] = 0;
    }
  }
}

// The exact squared error of `ends` in the given mode, each set texel on
// its nearest usable palette colour (the lowest index on a tie).
std::int64_t Score(const Points& points, const Ends& ends, bool four, int* index) {
  int palette[4][3];
  Palette(ends, four, palette);
  // All sixteen lanes, in fixed-length loops the compiler can vectorise;
  // the lanes past n are copies and are not counted.
  int bestError[kBlockTexels];
  int bestIndex[kBlockTexels];
  for (int t = 0; t < kBlockTexels; ++t) {
    const int dr = points.rgb[0][t] - palette[0][0];
    const int dg = points.rgb[1][t] - palette[0][1];
    const int db = points.rgb[2][t] - palette[0][2];
    bestError[t] = dr * dr + dg * dg + db * db;
    bestIndex[t] = 0;
  }
  const int usable = four ? 4 : 3;
  for (int i = 1; i < usable; ++i) {
    for (int t = 0; t < kBlockTexels; ++t) {
      const int dr = points.rgb[0][t] - palette[i][0];
      const int dg = points.rgb[1][t] - palette[i][1];
      const int db = points.rgb[2][t] - palette[i][2];
      const int error = dr * dr + dg * dg + db * db;
      const bool better = error < bestError[t];
      bestError[t] = better ? error : bestError[t];
      bestIndex[t] = better ? i : bestIndex[t];
    }
  }
  std::int64_t total = 0;
  for (int t = 0; t < points.n; ++t) total += bestError[t];
  if (index != nullptr) {
    for (int t = 0; t < points.n; ++t) index[t] = bestIndex[t];
  }
  return total;
}

void Consider(const Points& points, const Ends& ends, bool four, Candidate& best) {
  int index[kBlockTexels];
  const std::int64_t error = Score(points, ends, four, index);
  if (best.error >= 0 && error >= best.error) return;
  best.ends = ends;
  best.four = four;
  best.error = error;
  for (int t = 0; t < points.n; ++t) best.index[t] = index[t];
}

// num / den rounded to the nearest integer (halves up), for den > 0.
int RoundedQuotient(int num, int den) {
  const int twice = 2 * num + den;
  const int twiceDen = 2 * den;
  int q = twice / twiceDen;
  if (twice % twiceDen != 0 && twice < 0) --q;  // floor for negative values
  return q;
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The least-squares end points of weights a on end 0 and s - a on end 1
// (out of s), quantised to 5:6:5; false when they are not determined.
// saa = sum a^2, sbb = sum (s - a)^2, sab = sum a (s - a), sax = sum a x
// per channel, total = sum x.
bool SolveEnds(int saa, int sbb, int sab, const int sax[3], const int total[3], int s, Ends& ends) {
  // With at most 16 texels of at most 255 and weights of at most 3, every
  // term stays below 2^24.
  const int d = saa * sbb - sab * sab;
  if (d <= 0) return false;
  const NearestTable& nearest = Nearest();
  for (int c = 0; c < 3; ++c) {
    const int sbx = s * total[c] - sax[c];
    const int a = Clamp255(RoundedQuotient(s * (sbb * sax[c] - sab * sbx), d));
    const int b = Clamp255(RoundedQuotient(s * (saa * sbx - sab * sax[c]), d));
    const int wide = c == 1 ? 1 : 0;
    ends.e[0][c] = nearest.field[wide][a];
    ends.e[1][c] = nearest.field[wide][b];
  }
  return true;
}

// The principal axis of the points (scaled integers), or false when they
// are all one colour.
bool PrincipalAxis(const Points& points, std::int64_t axis[3]) {
  std::int64_t sum[3] = {0, 0, 0};
  std::int64_t products[3][3] = {};
  for (int t = 0; t < points.n; ++t) {
    for (int i = 0; i < 3; ++i) {
      sum[i] += points.rgb[i][t];
      for (int j = 0; j < 3; ++j) products[i][j] += points.rgb[i][t] * points.rgb[j][t];
    }
  }
  // n^2 times the covariance, exact.
  std::int64_t cov[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) cov[i][j] = points.n * products[i][j] - sum[i] * sum[j];
  }
  int start = 0;
  for (int i = 1; i < 3; ++i) {
    if (cov[i][i] > cov[start][start]) start = i;
  }
  if (cov[start][start] == 0) return false;
  std::int64_t v[3] = {cov[0][start], cov[1][start], cov[2][start]};
  // Power iteration; the vector is kept below 2^20 so that the products
  // with the covariance (below 2^25) stay far within 64 bits. The axis only
  // picks the two extreme texels, and four rounds pick them as well as
  // eight on the benchmark's pictures.
  for (int round = 0; round < 4; ++round) {
    std::int64_t w[3];
    for (int i = 0; i < 3; ++i) w[i] = cov[i][0] * v[0] + cov[i][1] * v[1] + cov[i][2] * v[2];
    std::int64_t largest = 0;
    for (const std::int64_t x : w) largest = x < 0 ? (-x > largest ? -x : largest) : (x > largest ? x : largest);
    const int shift = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(largest))) - 20);
    for (int i = 0; i < 3; ++i) v[i] = w[i] >> shift;
  }
  for (int i = 0; i < 3; ++i) axis[i] = v[i];
  return true;
}

// The points of the lowest and the highest projection on the axis (the
// first of them on a tie).
void Extremes(const Points& points, const std::int64_t axis[3], int& low, int& high) {
  std::int64_t lowKey = 0, highKey = 0;
  for (int t = 0; t < points.n; ++t) {
    const std::int64_t key = axis[0] * points.rgb[0][t] + axis[1] * points.rgb[1][t] + axis[2] * points.rgb[2][t];
    if (t == 0 || key < lowKey) lowKey = key, low = t;
    if (t == 0 || key > highKey) highKey = key, high = t;
  }
}

// Least squares again on a candidate's own indices.
bool RefitEnds(const Points& points, const Candidate& candidate, Ends& ends) {
  // The weight of end 0 for each index, out of s.
  static constexpr int kFourWeight[4] = {3, 0, 2, 1};
  static constexpr int kThreeWeight[4] = {2, 0, 1, 0};
  const int s = candidate.four ? 3 : 2;
  int saa = 0, sbb = 0, sab = 0;
  int sax[3] = {0, 0, 0};
  int total[3] = {0, 0, 0};
  for (int t = 0; t < points.n; ++t) {
    const int a = candidate.four ? kFourWeight[candidate.index[t]] : kThreeWeight[candidate.index[t]];
    const int b = s - a;
    saa += a * a, sbb += b * b, sab += a * b;
    for (int c = 0; c < 3; ++c) {
      sax[c] += a * points.rgb[c][t];
      total[c] += points.rgb[c][t];
    }
  }
  return SolveEnds(saa, sbb, sab, sax, total, s, ends);
}

// The flat colour nearest to the points' mean, in the given mode.
Ends FlatEnds(const Points& points, bool four) {
  const FlatTable& flat = Flat();
  Ends ends;
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int t = 0; t < points.n; ++t) sum += points.rgb[c][t];
    const int mean = Clamp255(RoundedQuotient(sum, points.n));
    const int wide = c == 1 ? 1 : 0;
    ends.e[0][c] = flat.pair[four ? 1 : 0][wide][mean][0];
    ends.e[1][c] = flat.pair[four ? 1 : 0][wide][mean][1];
  }
  return ends;
}

std::uint16_t Pack(const Ends& ends, int end) {
  return static_cast<std::uint16_t>((ends.e[end][0] << 11) | (ends.e[end][1] << 5) | ends.e[end][2]);
}

}  // namespace

Dxt1Block EncodeDxt1Block(const Dxt1BlockTexels& texels, bool punchThrough) {
  const std::uint8_t* bytes = texels.data();
  Points points;
  bool clear[kBlockTexels];
  for (int t = 0; t < kBlockTexels; ++t) {
    clear[t] = punchThrough && bytes[4 * t + 3] < 128;
    if (clear[t]) continue;
    for (int c = 0; c < 3; ++c) points.rgb[c][points.n] = bytes[4 * t + c];
    ++points.n;
  }
  for (int t = points.n; t < kBlockTexels; ++t) {
    for (int c = 0; c < 3; ++c) points.rgb[c][t] = points.n > 0 ? points.rgb[c][0] : 0;
  }
  // A clear texel needs 3-colour mode; an opaque block may take either.
  const bool fourAllowed = points.n == kBlockTexels;

  Candidate best;
  if (points.n > 0) {
    if (fourAllowed) Consider(points, FlatEnds(points, true), true, best);
    Consider(points, FlatEnds(points, false), false, best);
    std::int64_t axis[3];
    if (best.error > 0 && PrincipalAxis(points, axis)) {
      int low = 0, high = 0;
      Extremes(points, axis, low, high);
      Ends ends;
      for (int mode = fourAllowed ? 1 : 0; mode >= 0; --mode) {
        const bool four = mode == 1;
        // The first fit: the two extreme points along the axis.
        Candidate run;
        const NearestTable& nearest = Nearest();
        for (int c = 0; c < 3; ++c) {
          ends.e[0][c] = nearest.field[c == 1 ? 1 : 0][points.rgb[c][low]];
          ends.e[1][c] = nearest.field[c == 1 ? 1 : 0][points.rgb[c][high]];
        }
        Consider(points, ends, four, run);
        for (int round = 0; round < kRefits && run.error > 0; ++round) {
          const std::int64_t before = run.error;
          if (RefitEnds(points, run, ends)) Consider(points, ends, four, run);
          if (run.error == before) break;
        }
        if (run.error >= 0 && run.error < best.error) best = run;
      }
    }
  }

  // Into the bytes: 4-colour mode needs colour 0 above colour 1, 3-colour
  // mode colour 0 at most colour 1; swapping the ends swaps indices 0 and
  // 1 (and 2 and 3, the thirds, in 4-colour mode).
  std::uint16_t c0 = Pack(best.ends, 0);
  std::uint16_t c1 = Pack(best.ends, 1);
  int remap[4] = {0, 1, 2, 3};
  bool four = best.four;
  if (four && c0 == c1) {
    // Every colour of the palette is the same: the 3-colour form on index 0.
    four = false;
    remap[1] = remap[2] = remap[3] = 0;
  } else if (four ? c0 < c1 : c0 > c1) {
    const std::uint16_t t = c0;
    c0 = c1;
    c1 = t;
    remap[0] = 1, remap[1] = 0;
    if (four) remap[2] = 3, remap[3] = 2;
  }
  std::uint32_t indices = 0;
  int point = 0;
  for (int t = 0; t < kBlockTexels; ++t) {
    int index = 3;
    if (!clear[t]) index = points.n > 0 ? remap[best.index[point++]] : 3;
    indices |= static_cast<std::uint32_t>(index) << (2 * t);
  }
  if (points.n == 0) c0 = c1 = 0;
  return {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8),
          static_cast<std::uint8_t>(indices), static_cast<std::uint8_t>(indices >> 8),
          static_cast<std::uint8_t>(indices >> 16), static_cast<std::uint8_t>(indices >> 24)};
}

}  // namespace dideroz
