#include "core/dxt1_encoder.h"

#include <cstddef>
#include <cstdint>

// The encoder works in integers only, so that every compiler and system
// gives the same bytes: no floating point whose rounding or contraction
// could differ, and every tie is broken by a fixed order.
//
// Its steps, per block:
//  1. the set texels' principal axis (power iteration on the integer
//     covariance) orders them;
//  2. every split of that order into consecutive runs of the palette's
//     colours (four in 4-colour mode, three in 3-colour mode) is scored by
//     its least-squares residual, and the best split of each mode gives
//     end points by least squares;
//  3. the flat colour closest to the mean (from tables of the best end
//     point pairs for one channel value) is a candidate too;
//  4. each candidate is quantised to 5:6:5 and scored exactly, with each
//     texel on its nearest palette colour as the decoders compute it;
//  5. the best one is refined: least squares again on its own indices,
//     then single steps of each end point channel while the error falls.

namespace dideroz {

namespace {

constexpr int kBlockTexels = 16;

// The decoders' widening of 5- and 6-bit values: bit replication.
constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }

// The set texels of a block, in texel order.
struct Points {
  int n = 0;
  int rgb[kBlockTexels][3] = {};
};

// End points as 5:6:5 fields (red and blue 0..31, green 0..63).
struct Ends {
  int e[2][3] = {};
};

struct Candidate {
  Ends ends;
  bool four = false;
  std::int64_t error = -1;
  int index[kBlockTexels] = {};
};

int ExpandChannel(int value, int channel) { return channel == 1 ? Expand6(value) : Expand5(value); }
int ChannelMax(int channel) { return channel == 1 ? 63 : 31; }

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
  const int usable = four ? 4 : 3;
  std::int64_t total = 0;
  for (int t = 0; t < points.n; ++t) {
    int best = 0;
    int bestError = 1 << 30;
    for (int i = 0; i < usable; ++i) {
      const int dr = points.rgb[t][0] - palette[i][0];
      const int dg = points.rgb[t][1] - palette[i][1];
      const int db = points.rgb[t][2] - palette[i][2];
      const int error = dr * dr + dg * dg + db * db;
      if (error < bestError) bestError = error, best = i;
    }
    if (index != nullptr) index[t] = best;
    total += bestError;
  }
  return total;
}

void Consider(const Points& points, const Ends& ends, bool four, Candidate& best) {
  Candidate trial;
  trial.ends = ends;
  trial.four = four;
  trial.error = Score(points, ends, four, trial.index);
  if (best.error < 0 || trial.error < best.error) best = trial;
}

// num / den rounded to the nearest integer (halves up), for den > 0.
std::int64_t RoundedQuotient(std::int64_t num, std::int64_t den) {
  const std::int64_t twice = 2 * num + den;
  const std::int64_t twiceDen = 2 * den;
  std::int64_t q = twice / twiceDen;
  if (twice % twiceDen != 0 && twice < 0) --q;  // floor for negative values
  return q;
}

int Clamp255(std::int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

// The least-squares end points of weights a on end 0 and s - a on end 1
// (out of s), quantised to 5:6:5; false when they are not determined.
// saa = sum a^2, sbb = sum (s - a)^2, sab = sum a (s - a), sax = sum a x
// per channel, total = sum x.
bool SolveEnds(std::int64_t saa, std::int64_t sbb, std::int64_t sab, const std::int64_t sax[3],
               const std::int64_t total[3], int s, Ends& ends) {
  const std::int64_t d = saa * sbb - sab * sab;
  if (d <= 0) return false;
  const NearestTable& nearest = Nearest();
  for (int c = 0; c < 3; ++c) {
    const std::int64_t sbx = s * total[c] - sax[c];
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
      sum[i] += points.rgb[t][i];
      for (int j = 0; j < 3; ++j) products[i][j] += points.rgb[t][i] * points.rgb[t][j];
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
  // with the covariance (below 2^25) stay far within 64 bits.
  for (int round = 0; round < 8; ++round) {
    std::int64_t w[3];
    for (int i = 0; i < 3; ++i) w[i] = cov[i][0] * v[0] + cov[i][1] * v[1] + cov[i][2] * v[2];
    std::int64_t largest = 0;
    for (const std::int64_t x : w) largest = x < 0 ? (-x > largest ? -x : largest) : (x > largest ? x : largest);
    int shift = 0;
    while ((largest >> shift) >= (std::int64_t{1} << 20)) ++shift;
    for (int i = 0; i < 3; ++i) v[i] = w[i] >> shift;
  }
  for (int i = 0; i < 3; ++i) axis[i] = v[i];
  return true;
}

// Sorts the point numbers by their projection on the axis (by number on a
// tie).
void OrderAlong(const Points& points, const std::int64_t axis[3], int order[kBlockTexels]) {
  std::int64_t key[kBlockTexels];
  for (int t = 0; t < points.n; ++t) {
    key[t] = axis[0] * points.rgb[t][0] + axis[1] * points.rgb[t][1] + axis[2] * points.rgb[t][2];
    order[t] = t;
  }
  for (int i = 1; i < points.n; ++i) {
    const int moving = order[i];
    int j = i;
    while (j > 0 && key[order[j - 1]] > key[moving]) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = moving;
  }
}

// The best split of the ordered points into consecutive runs on the
// palette colours from end 0 to end 1, by least-squares residual: the
// residual is sum x^2 - q / d, so the best split has the largest q / d.
// Gives its least-squares end points.
bool BestSplit(const Points& points, const int order[kBlockTexels], bool four, Ends& ends) {
  const int n = points.n;
  std::int64_t prefix[kBlockTexels + 1][3];
  prefix[0][0] = prefix[0][1] = prefix[0][2] = 0;
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) prefix[k + 1][c] = prefix[k][c] + points.rgb[order[k]][c];
  }
  const std::int64_t* total = prefix[n];
  std::int64_t bestQ = -1;
  std::int64_t bestD = 1;
  std::int64_t best[3] = {0, 0, 0};  // the run boundaries
  bool found = false;
  const int s = four ? 3 : 2;
  auto consider = [&](std::int64_t saa, std::int64_t sbb, std::int64_t sab, const std::int64_t sax[3],
                      int i, int j, int k) {
    const std::int64_t d = saa * sbb - sab * sab;
    if (d <= 0) return;
    std::int64_t ax2 = 0, bx2 = 0, axbx = 0;
    for (int c = 0; c < 3; ++c) {
      const std::int64_t sbx = s * total[c] - sax[c];
      ax2 += sax[c] * sax[c];
      bx2 += sbx * sbx;
      axbx += sax[c] * sbx;
    }
    const std::int64_t q = sbb * ax2 - 2 * sab * axbx + saa * bx2;
    if (!found || q * bestD > bestQ * d) {
      found = true;
      bestQ = q;
      bestD = d;
      best[0] = i, best[1] = j, best[2] = k;
    }
  };
  std::int64_t sax[3];
  if (four) {
    // Runs [0, i) on end 0 (weight 3), [i, j) on 2/3 (2), [j, k) on 1/3 (1),
    // [k, n) on end 1 (0).
    for (int i = 1; i <= n; ++i) {
      for (int j = i; j <= n; ++j) {
        for (int k = j; k < n; ++k) {
          const std::int64_t n0 = i, n1 = j - i, n2 = k - j, n3 = n - k;
          for (int c = 0; c < 3; ++c) sax[c] = 3 * prefix[i][c] + 2 * (prefix[j][c] - prefix[i][c]) + (prefix[k][c] - prefix[j][c]);
          consider(9 * n0 + 4 * n1 + n2, 9 * n3 + 4 * n2 + n1, 2 * (n1 + n2), sax, i, j, k);
        }
      }
    }
  } else {
    // Runs [0, i) on end 0 (weight 2), [i, j) on the midpoint (1), [j, n)
    // on end 1 (0).
    for (int i = 1; i <= n; ++i) {
      for (int j = i; j < n; ++j) {
        const std::int64_t n0 = i, n1 = j - i, n2 = n - j;
        for (int c = 0; c < 3; ++c) sax[c] = 2 * prefix[i][c] + (prefix[j][c] - prefix[i][c]);
        consider(4 * n0 + n1, 4 * n2 + n1, n1, sax, i, j, n);
      }
    }
  }
  if (!found) return false;
  // The end points of the best split, again from its sums.
  const int i = static_cast<int>(best[0]), j = static_cast<int>(best[1]), k = static_cast<int>(best[2]);
  std::int64_t saa, sbb, sab;
  if (four) {
    const std::int64_t n0 = i, n1 = j - i, n2 = k - j, n3 = n - k;
    for (int c = 0; c < 3; ++c) sax[c] = 3 * prefix[i][c] + 2 * (prefix[j][c] - prefix[i][c]) + (prefix[k][c] - prefix[j][c]);
    saa = 9 * n0 + 4 * n1 + n2, sbb = 9 * n3 + 4 * n2 + n1, sab = 2 * (n1 + n2);
  } else {
    const std::int64_t n0 = i, n1 = j - i, n2 = n - j;
    for (int c = 0; c < 3; ++c) sax[c] = 2 * prefix[i][c] + (prefix[j][c] - prefix[i][c]);
    saa = 4 * n0 + n1, sbb = 4 * n2 + n1, sab = n1;
  }
  return SolveEnds(saa, sbb, sab, sax, total, s, ends);
}

// Least squares again on a candidate's own indices.
bool RefitEnds(const Points& points, const Candidate& candidate, Ends& ends) {
  // The weight of end 0 for each index, out of s.
  static constexpr int kFourWeight[4] = {3, 0, 2, 1};
  static constexpr int kThreeWeight[4] = {2, 0, 1, 0};
  const int s = candidate.four ? 3 : 2;
  std::int64_t saa = 0, sbb = 0, sab = 0;
  std::int64_t sax[3] = {0, 0, 0};
  std::int64_t total[3] = {0, 0, 0};
  for (int t = 0; t < points.n; ++t) {
    const int a = candidate.four ? kFourWeight[candidate.index[t]] : kThreeWeight[candidate.index[t]];
    const int b = s - a;
    saa += a * a, sbb += b * b, sab += a * b;
    for (int c = 0; c < 3; ++c) {
      sax[c] += a * points.rgb[t][c];
      total[c] += points.rgb[t][c];
    }
  }
  return SolveEnds(saa, sbb, sab, sax, total, s, ends);
}

// The flat colour nearest to the points' mean, in the given mode.
Ends FlatEnds(const Points& points, bool four) {
  const FlatTable& flat = Flat();
  Ends ends;
  for (int c = 0; c < 3; ++c) {
    std::int64_t sum = 0;
    for (int t = 0; t < points.n; ++t) sum += points.rgb[t][c];
    const int mean = Clamp255(RoundedQuotient(sum, points.n));
    const int wide = c == 1 ? 1 : 0;
    ends.e[0][c] = flat.pair[four ? 1 : 0][wide][mean][0];
    ends.e[1][c] = flat.pair[four ? 1 : 0][wide][mean][1];
  }
  return ends;
}

// Single steps of each end point channel, kept while the error falls.
void Polish(const Points& points, Candidate& best) {
  for (int round = 0; round < 16; ++round) {
    const Candidate start = best;
    for (int end = 0; end < 2; ++end) {
      for (int c = 0; c < 3; ++c) {
        for (int step = -1; step <= 1; step += 2) {
          Ends trial = start.ends;
          const int v = trial.e[end][c] + step;
          if (v < 0 || v > ChannelMax(c)) continue;
          trial.e[end][c] = v;
          Consider(points, trial, start.four, best);
        }
      }
    }
    if (best.error == start.error) break;
  }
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
    for (int c = 0; c < 3; ++c) points.rgb[points.n][c] = bytes[4 * t + c];
    ++points.n;
  }
  // A clear texel needs 3-colour mode; an opaque block may take either.
  const bool fourAllowed = points.n == kBlockTexels;

  Candidate best;
  if (points.n > 0) {
    if (fourAllowed) Consider(points, FlatEnds(points, true), true, best);
    Consider(points, FlatEnds(points, false), false, best);
    std::int64_t axis[3];
    if (best.error > 0 && PrincipalAxis(points, axis)) {
      int order[kBlockTexels];
      OrderAlong(points, axis, order);
      Ends ends;
      for (int mode = fourAllowed ? 1 : 0; mode >= 0; --mode) {
        if (BestSplit(points, order, mode == 1, ends)) Consider(points, ends, mode == 1, best);
      }
      for (int round = 0; round < 2 && best.error > 0; ++round) {
        const std::int64_t before = best.error;
        if (RefitEnds(points, best, ends)) Consider(points, ends, best.four, best);
        if (best.error == before) break;
      }
      if (best.error > 0) Polish(points, best);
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
