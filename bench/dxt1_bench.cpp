// The DXT1 block encoder next to its peers on the lower levels of ten
// picture-like 1024 x 1024 images (gradients, noise, edges, strokes,
// bricks; the last five with 1-bit alpha): libsquish's cluster fit and
// range fit and stb_dxt's high-quality mode. Each benchmark takes the
// images in turns, the encoder then one peer on the same levels, and
// reports the PSNR of both, their time per megapixel and the median of the
// pairs' time ratios. The closing lines give the table, the cores and the
// load.
//
// PSNR is over RGB of the texels that the rebuilt mask keeps, the blocks
// decoded as most decoders do: 5- and 6-bit ends widened by bit
// replication, the thirds truncated, the midpoint (c0 + c1) / 2. libsquish
// runs with its default, uniform colour metric, the one this PSNR measures. stb_dxt
// has no punch-through: it gets each block with its clear texels painted
// the mean colour of the set ones, and only the set texels are compared.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/dxt1_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// ValueNoise, Fill and Stroke take their bounds from this constant and not from the level they
// get, so they suit only the full-size level that Picture makes. It has to stay a power of two:
// Halve needs even sides all the way down to 4.
constexpr int kSide = 1024;
constexpr int kImages = 10;
// The order is that of the cases in Picture: the index modulo 5 picks the kind, and indices from 5
// on carry a mask. Picture and Images both write that 5 out as a number, so a new kind means
// changing them along with this list.
const char* const kKinds[kImages] = {"gradient",       "noise",       "edges",       "strokes",
                                     "bricks",         "gradient+a1", "noise+a1",    "edges+a1",
                                     "strokes+a1",     "bricks+a1"};

// A square RGBA level, one contiguous buffer.
struct Level {
  int side = 0;
  Bytes rgba;
  // Row-major with four bytes a texel and no range check: x and y must lie in 0 to side - 1. In a
  // level of side 4, texel (1, 2) starts at byte 4 * (2 * 4 + 1) = 36.
  std::uint8_t* At(int x, int y) { return &rgba[static_cast<std::size_t>(4 * (y * side + x))]; }
  const std::uint8_t* At(int x, int y) const { return &rgba[static_cast<std::size_t>(4 * (y * side + x))]; }
};

// Each draw depends on nothing but the state, which wraps modulo 2^64, so one seed gives the same
// pictures on every run. Inserting or reordering a draw in Picture shifts all later draws from the
// same generator and so changes the image.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be positive, as it is the divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

int Clamp8(int v) { return std::clamp(v, 0, 255); }

// Smooth value noise in 0..255: random lattice values bilinearly
// interpolated, octaves from `coarsest` down to `finest` pixels, each half
// the amplitude of the one before.
std::vector<int> ValueNoise(std::uint64_t seed, int coarsest, int finest) {
  // `out` gathers the weighted sum of the octaves and is divided by the total weight only at the
  // end. `finest` must be at least 1, since the halving of `cell` would otherwise reach 0 and be
  // divided by.
  std::vector<int> out(static_cast<std::size_t>(kSide * kSide), 0);
  Random random{seed};
  int amplitude = 128;
  int weight = 0;
  for (int cell = coarsest; cell >= finest; cell /= 2) {
    // One lattice point more than there are cells is needed for the right and lower neighbours of
    // the last cell; the + 2 leaves one to spare. With cell = 256 there are 6 points a side, and
    // the last pixel reads points 3 and 4.
    const int cells = kSide / cell + 2;
    std::vector<int> lattice(static_cast<std::size_t>(cells * cells));
    for (int& v : lattice) v = random.Below(256);
    for (int y = 0; y < kSide; ++y) {
      const int gy = y / cell, fy = y % cell;
      for (int x = 0; x < kSide; ++x) {
        const int gx = x / cell, fx = x % cell;
        auto l = [&](int i, int j) { return lattice[static_cast<std::size_t>(j * cells + i)]; };
        const int top = l(gx, gy) * (cell - fx) + l(gx + 1, gy) * fx;
        const int bottom = l(gx, gy + 1) * (cell - fx) + l(gx + 1, gy + 1) * fx;
        // Each of the two interpolations multiplies by `cell`, so a single division by its square
        // brings the value back to 0..255 and rounds only once.
        const int v = (top * (cell - fy) + bottom * fy) / (cell * cell);
        out[static_cast<std::size_t>(y * kSide + x)] += v * amplitude;
      }
    }
    // The weight adds up just the octaves used, which keeps the result in 0..255 for any range of
    // cells. From 256 down to 64 the amplitudes are 128, 64 and 32, so the sum is divided by 224.
    weight += amplitude;
    amplitude = std::max(1, amplitude / 2);
  }
  for (int& v : out) v /= weight;
  return out;
}

// The rectangle is half-open, without column x1 and row y1, and is cut at the picture's edges, so
// callers may pass corners outside it. Alpha stays as it was.
void Fill(Level& level, int x0, int y0, int x1, int y1, int r, int g, int b) {
  for (int y = std::max(0, y0); y < std::min(kSide, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(kSide, x1); ++x) {
      std::uint8_t* p = level.At(x, y);
      p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
    }
  }
}

// A segment of the given width; `channel` 3 paints the alpha only.
void Stroke(Level& level, int ax, int ay, int bx, int by, int width, const int colour[4], bool alphaOnly) {
  // The box around the segment is widened by more than half the stroke's width, so the round ends
  // fit in it.
  const int pad = width + 1;
  const std::int64_t dx = bx - ax, dy = by - ay;
  // The floor of 1 turns a segment whose ends coincide into a round dot instead of a division by
  // zero: t is then 0 and the distance is that to the point itself.
  const std::int64_t length2 = std::max<std::int64_t>(1, dx * dx + dy * dy);
  for (int y = std::max(0, std::min(ay, by) - pad); y < std::min(kSide, std::max(ay, by) + pad); ++y) {
    for (int x = std::max(0, std::min(ax, bx) - pad); x < std::min(kSide, std::max(ax, bx) + pad); ++x) {
      const std::int64_t px = x - ax, py = y - ay;
      // The position along the segment stays scaled by length2, and the clamp to its ends makes
      // the caps round. From (0, 0) to (10, 0), pixel (4, 3) has length2 = 100 and t = 40, so ex =
      // 0, ey = 300 and the squared distance is 90000 / 10000 = 9.
      const std::int64_t t = std::clamp<std::int64_t>(px * dx + py * dy, 0, length2);
      // Squared distance to the nearest point of the segment, times length2^2.
      const std::int64_t ex = px * length2 - t * dx, ey = py * length2 - t * dy;
      const double distance2 = (static_cast<double>(ex) * static_cast<double>(ex) +
                                static_cast<double>(ey) * static_cast<double>(ey)) /
                               (static_cast<double>(length2) * static_cast<double>(length2));
      // Compares the distance with half the width without a root or a fraction. At a squared
      // distance of 9, width 6 paints the pixel (36 against 36) and width 5 skips it (36 against
      // 25).
      if (4 * distance2 > static_cast<double>(width * width)) continue;
      std::uint8_t* p = level.At(x, y);
      if (alphaOnly) {
        p[3] = static_cast<std::uint8_t>(colour[3]);
      } else {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(colour[c]);
      }
    }
  }
}

// Colours come first and the mask second, as the mask of the third kind is read from the finished
// colours. The generator runs on from the colours into the mask, while ValueNoise has its own
// generator and takes no draws from this one.
Level Picture(int image) {
  // Starting from 255 everywhere gives the opaque images their alpha, which no colour case below
  // writes.
  Level level{kSide, Bytes(static_cast<std::size_t>(4 * kSide * kSide), 255)};
  const int kind = image % 5;
  const bool alpha = image >= 5;
  // The seed differs between an opaque image and the masked one of the same kind, so image 5 is
  // not image 0 with holes but another gradient.
  const std::uint64_t seed = 1000 + static_cast<std::uint64_t>(image);
  Random random{seed};
  switch (kind) {
    case 0: {  // sky-like gradients with a slow wave
      const std::vector<int> wave = ValueNoise(seed, 256, 64);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const int w = wave[static_cast<std::size_t>(y * kSide + x)] - 128;
          std::uint8_t* p = level.At(x, y);
          const int dx = x - 300, dy = y - 700;
          const int radial = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy))) / 5;
          p[0] = static_cast<std::uint8_t>(Clamp8(x / 5 + 30 + w / 4));
          p[1] = static_cast<std::uint8_t>(Clamp8(y / 4 + w / 3));
          p[2] = static_cast<std::uint8_t>(Clamp8(255 - radial + w / 5));
        }
      }
      break;
    }
    case 1: {  // grass or rock: fine noise in a colour ramp
      const std::vector<int> n1 = ValueNoise(seed, 64, 1);
      // The shifted seed makes the second noise independent of the first. Their sum can leave the
      // byte range, which is why it is clamped: a = 0 and b = 0 give a red of 40 - 42 = -2.
      const std::vector<int> n2 = ValueNoise(seed + 50, 32, 2);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const int a = n1[static_cast<std::size_t>(y * kSide + x)];
          const int b = n2[static_cast<std::size_t>(y * kSide + x)];
          std::uint8_t* p = level.At(x, y);
          p[0] = static_cast<std::uint8_t>(Clamp8(40 + a / 2 + (b - 128) / 3));
          p[1] = static_cast<std::uint8_t>(Clamp8(60 + (3 * a) / 5));
          p[2] = static_cast<std::uint8_t>(Clamp8(20 + a / 4 + (b - 128) / 2));
        }
      }
      break;
    }
    case 2: {  // signs and walls: flat and shaded shapes with hard edges
      // This ground colour is also the key for the mask below, which clears the texels that still
      // have it. Change both together.
      Fill(level, 0, 0, kSide, kSide, 90, 110, 130);
      for (int s = 0; s < 160; ++s) {
        const int x0 = random.Below(kSide), y0 = random.Below(kSide);
        const int w = 8 + random.Below(200), h = 8 + random.Below(200);
        const int r = random.Below(256), g = random.Below(256), b = random.Below(256);
        // The coin is tossed after position, size and colour are drawn, so either shape uses eight
        // draws and the choice does not move the shapes that follow.
        if (random.Below(2) == 0) {
          Fill(level, x0, y0, x0 + w, y0 + h, r, g, b);
        } else {
          for (int y = std::max(0, y0 - h); y < std::min(kSide, y0 + h); ++y) {
            for (int x = std::max(0, x0 - w); x < std::min(kSide, x0 + w); ++x) {
              const std::int64_t ex = x - x0, ey = y - y0;
              // The ellipse equation multiplied out to avoid division. It needs 64 bits: with both
              // half-axes at 207 the right side is about 1.8 billion, and the left side can be
              // twice that in the corners of the box.
              if (ex * ex * h * h + ey * ey * w * w > static_cast<std::int64_t>(w) * w * h * h) continue;
              std::uint8_t* p = level.At(x, y);
              // Darkens the upper half and lightens the lower one, by up to 40. With h = 20, a row
              // 10 above the centre gets -20.
              const int shade = static_cast<int>((ey * 40) / h);
              p[0] = static_cast<std::uint8_t>(Clamp8(r + shade));
              p[1] = static_cast<std::uint8_t>(Clamp8(g + shade));
              p[2] = static_cast<std::uint8_t>(Clamp8(b + shade));
            }
          }
        }
      }
      break;
    }
    case 3: {  // wires and writing: strokes of every width over a soft ground
      const std::vector<int> ground = ValueNoise(seed, 128, 16);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const int v = ground[static_cast<std::size_t>(y * kSide + x)];
          std::uint8_t* p = level.At(x, y);
          p[0] = static_cast<std::uint8_t>(Clamp8(150 + v / 3));
          p[1] = static_cast<std::uint8_t>(Clamp8(140 + v / 4));
          p[2] = static_cast<std::uint8_t>(Clamp8(120 + v / 5));
        }
      }
      for (int s = 0; s < 400; ++s) {
        const int ax = random.Below(kSide), ay = random.Below(kSide);
        const int bx = std::clamp(ax + random.Below(400) - 200, 0, kSide - 1);
        const int by = std::clamp(ay + random.Below(400) - 200, 0, kSide - 1);
        // The elements of a braced list are evaluated from left to right, so the draws have a
        // fixed order; as arguments of a function call they would not.
        const int colour[4] = {random.Below(256), random.Below(256), random.Below(256), 255};
        Stroke(level, ax, ay, bx, by, 1 + random.Below(12), colour, false);
      }
      break;
    }
    default: {  // bricks: a colour per brick, grain, mortar lines
      const std::vector<int> grain = ValueNoise(seed, 16, 1);
      for (int y = 0; y < kSide; ++y) {
        const int row = y / 32;
        for (int x = 0; x < kSide; ++x) {
          // Odd rows shift by half of a brick's 96 pixels. The shifted column divided by 96 stays
          // below 12, so 64 numbers a row keep the brick numbers distinct. Pixel (50, 40) lies in
          // row 1 with shifted = 98, which is brick 65, and 98 % 96 = 2 makes it mortar.
          const int shifted = x + (row % 2) * 48;
          const int brick = row * 64 + shifted / 96;
          // A generator seeded by the brick's number gives all pixels of a brick the same tone
          // without a table of bricks.
          Random tone{static_cast<std::uint64_t>(brick) * 7919u + seed};
          const int base = tone.Below(60);
          const int v = grain[static_cast<std::size_t>(y * kSide + x)] - 128;
          const bool mortar = y % 32 < 4 || shifted % 96 < 4;
          std::uint8_t* p = level.At(x, y);
          if (mortar) {
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(Clamp8(180 + v / 8));
          } else {
            p[0] = static_cast<std::uint8_t>(Clamp8(140 + base + v / 3));
            p[1] = static_cast<std::uint8_t>(Clamp8(60 + base / 2 + v / 4));
            p[2] = static_cast<std::uint8_t>(Clamp8(40 + base / 3 + v / 4));
          }
        }
      }
      break;
    }
  }
  if (!alpha) return level;
  // The masks: holes, foliage, shapes, wires and a fence.
  auto set = [&](int x, int y, bool on) { level.At(x, y)[3] = on ? 255 : 0; };
  switch (kind) {
    case 0:
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) set(x, y, true);
      }
      for (int h = 0; h < 300; ++h) {
        const int cx = random.Below(kSide), cy = random.Below(kSide), r = 1 + random.Below(30);
        for (int y = std::max(0, cy - r); y < std::min(kSide, cy + r + 1); ++y) {
          for (int x = std::max(0, cx - r); x < std::min(kSide, cx + r + 1); ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, false);
          }
        }
      }
      break;
    case 1: {
      const std::vector<int> leaves = ValueNoise(seed + 99, 64, 2);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) set(x, y, leaves[static_cast<std::size_t>(y * kSide + x)] > 120);
      }
      break;
    }
    case 2:
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          // Looks at colours, not at shapes: whatever still has the exact ground colour becomes
          // clear.
          const std::uint8_t* p = level.At(x, y);
          set(x, y, !(p[0] == 90 && p[1] == 110 && p[2] == 130));
        }
      }
      break;
    case 3: {
      // The level starts with alpha 255, so it has to be cleared before the strokes can set
      // anything. They write alpha only, and the clear texels keep the colours beneath, which
      // Halve will average in.
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) set(x, y, false);
      }
      const int colour[4] = {0, 0, 0, 255};
      for (int s = 0; s < 300; ++s) {
        const int ax = random.Below(kSide), ay = random.Below(kSide);
        const int bx = std::clamp(ax + random.Below(600) - 300, 0, kSide - 1);
        const int by = std::clamp(ay + random.Below(600) - 300, 0, kSide - 1);
        Stroke(level, ax, ay, bx, by, 1 + random.Below(6), colour, true);
      }
      break;
    }
    default:
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) set(x, y, x % 64 < 6 || y % 64 < 6 || (x + y) % 181 < 5);
      }
      break;
  }
  return level;
}

// The mean of four values, ties to even.
int MeanOfFour(int sum) {
  // Expects a sum that is not negative. A sum of 10 is 2.5 and gives 2, 14 is 3.5 and gives 4, and
  // 15 is 3.75 and gives 4.
  const int q = sum / 4, r = sum % 4;
  return r > 2 || (r == 2 && q % 2 == 1) ? q + 1 : q;
}

// The next level by 2 x 2 box averaging: colours and coverage averaged,
// then the mask clear where the coverage is below 128.
Level Halve(const Level& level, bool masked) {
  // The half level has a quarter of the texels at four bytes each, so its byte count equals the
  // side of the larger level squared. That side must be even.
  Level half{level.side / 2, Bytes(static_cast<std::size_t>(level.side * level.side), 0)};
  for (int y = 0; y < half.side; ++y) {
    for (int x = 0; x < half.side; ++x) {
      std::uint8_t* out = half.At(x, y);
      // The colour mean is not weighted by alpha, so clear texels count as much as set ones.
      for (int c = 0; c < 4; ++c) {
        const int sum = level.At(2 * x, 2 * y)[c] + level.At(2 * x + 1, 2 * y)[c] +
                        level.At(2 * x, 2 * y + 1)[c] + level.At(2 * x + 1, 2 * y + 1)[c];
        out[c] = static_cast<std::uint8_t>(MeanOfFour(sum));
      }
      // Two set texels of four are enough to stay set: 510 / 4 is 127.5, which rounds to the even
      // 128. One of four gives 64 and is cleared. The next level is made from this hard mask, not
      // from the coverage, so alpha is 0 or 255 at each step.
      if (masked) out[3] = out[3] < 128 ? 0 : 255;
    }
  }
  return half;
}

struct Image {
  bool masked = false;
  std::vector<Level> lower;  // sides 512 down to 4
  // Texels of all the lower levels together, 349520 for sides 512 to 4. BM_Turns divides by it to
  // get the time per megapixel.
  std::int64_t texels = 0;
};

// Made once, on the first call, and shared by the benchmarks, so that each peer sees identical
// texels.
const std::vector<Image>& Images() {
  static const std::vector<Image> images = [] {
    std::vector<Image> all(kImages);
    for (int i = 0; i < kImages; ++i) {
      all[static_cast<std::size_t>(i)].masked = i >= 5;
      Level level = Picture(i);
      // The full-size level is only the source and is not kept. The loop ends once side 4 is
      // stored, which leaves eight levels whose sides are all multiples of 4, so the block loops
      // need no handling of partial blocks.
      while (level.side > 4) {
        level = Halve(level, i >= 5);
        all[static_cast<std::size_t>(i)].texels += level.side * level.side;
        all[static_cast<std::size_t>(i)].lower.push_back(level);
      }
    }
    return all;
  }();
  return images;
}

enum class Peer { kOurs, kSquishCluster, kSquishRange, kStbHigh };
const char* PeerName(Peer peer) {
  switch (peer) {
    case Peer::kOurs: return "dideroz";
    case Peer::kSquishCluster: return "squish cluster fit";
    case Peer::kSquishRange: return "squish range fit";
    case Peer::kStbHigh: return "stb_dxt high quality";
  }
  return "";
}

// Takes 16 RGBA texels row by row and writes the 8 bytes of one DXT1 block. The copies and the
// painting done here are part of the time measured for the encoder concerned.
void EncodeBlock(Peer peer, const std::uint8_t texels[64], bool masked, std::uint8_t out[8]) {
  switch (peer) {
    case Peer::kOurs: {
      dideroz::Dxt1BlockTexels in;
      std::copy(texels, texels + 64, in.begin());
      const dideroz::Dxt1Block block = dideroz::EncodeDxt1Block(in, masked);
      std::copy(block.begin(), block.end(), out);
      break;
    }
    // `masked` is not passed on to squish; the mask reaches it only through the alpha bytes of the
    // texels.
    case Peer::kSquishCluster:
      squish::Compress(texels, out, squish::kDxt1 | squish::kColourClusterFit);
      break;
    case Peer::kSquishRange:
      squish::Compress(texels, out, squish::kDxt1 | squish::kColourRangeFit);
      break;
    case Peer::kStbHigh: {
      // Painting happens in a copy, because `texels` belongs to the caller. The mean is that of
      // this block's set texels, cut to an integer; a block without a set texel has no mean and
      // goes in unpainted.
      std::uint8_t painted[64];
      std::copy(texels, texels + 64, painted);
      if (masked) {
        int sum[3] = {0, 0, 0}, n = 0;
        for (int t = 0; t < 16; ++t) {
          if (texels[4 * t + 3] < 128) continue;
          for (int c = 0; c < 3; ++c) sum[c] += texels[4 * t + c];
          ++n;
        }
        for (int t = 0; t < 16 && n > 0; ++t) {
          if (texels[4 * t + 3] >= 128) continue;
          for (int c = 0; c < 3; ++c) painted[4 * t + c] = static_cast<std::uint8_t>(sum[c] / n);
        }
      }
      stb_compress_dxt_block(out, painted, 0, STB_DXT_HIGHQUAL);
      break;
    }
  }
}

// All blocks of every lower level, in order.
Bytes EncodeImage(Peer peer, const Image& image) {
  Bytes blocks;
  std::uint8_t texels[64];
  std::uint8_t block[8];
  for (const Level& level : image.lower) {
    for (int by = 0; by < level.side; by += 4) {
      for (int bx = 0; bx < level.side; bx += 4) {
        // Texel t sits in column t % 4 and row t / 4: t = 6 is column 2 of row 1 and fills bytes
        // 24 to 27.
        for (int t = 0; t < 16; ++t) std::copy_n(level.At(bx + t % 4, by + t / 4), 4, texels + 4 * t);
        EncodeBlock(peer, texels, image.masked, block);
        // Measure walks levels, block rows and blocks in this same order and relies on 8 bytes
        // each, as the output holds no offsets or sizes.
        blocks.insert(blocks.end(), block, block + 8);
      }
    }
  }
  return blocks;
}

struct Quality {
  double psnr = 0;
  std::int64_t maskErrors = 0;    // texels clear in the output iff not in the mask
  std::int64_t opaqueIndex3 = 0;  // index 3 of a 3-colour block in an opaque image
};

// Decodes the blocks as stated above and compares them with the levels.
Quality Measure(const Image& image, const Bytes& blocks) {
  Quality quality;
  double squared = 0;
  std::int64_t compared = 0;
  std::size_t at = 0;
  for (const Level& level : image.lower) {
    for (int by = 0; by < level.side; by += 4) {
      for (int bx = 0; bx < level.side; bx += 4, at += 8) {
        const unsigned c0 = blocks[at] | (blocks[at + 1] << 8);
        const unsigned c1 = blocks[at + 2] | (blocks[at + 3] << 8);
        // The top byte is widened to unsigned before its shift, since a value of 128 or more moved
        // up by 24 bits does not fit a signed int.
        const std::uint32_t indices = static_cast<std::uint32_t>(blocks[at + 4]) | (blocks[at + 5] << 8) |
                                      (blocks[at + 6] << 16) | (static_cast<std::uint32_t>(blocks[at + 7]) << 24);
        int palette[4][3];
        const unsigned ends[2] = {c0, c1};
        for (int e = 0; e < 2; ++e) {
          const int r = static_cast<int>(ends[e] >> 11) & 31, g = static_cast<int>(ends[e] >> 5) & 63,
                    b = static_cast<int>(ends[e]) & 31;
          // Repeating the top bits in the low ones maps the ends of the range exactly: 31 becomes
          // 248 | 7 = 255 and 0 stays 0, while 16 becomes 128 | 4 = 132.
          palette[e][0] = (r << 3) | (r >> 2);
          palette[e][1] = (g << 2) | (g >> 4);
          palette[e][2] = (b << 3) | (b >> 2);
        }
        for (int c = 0; c < 3; ++c) {
          // The order of the two ends selects the block's mode. Channel ends of 255 and 0 give 170
          // and 85 with four colours, but 127 and a clear entry with three. Equal ends count as
          // three colours.
          if (c0 > c1) {
            palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
            palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
          } else {
            palette[2][c] = (palette[0][c] + palette[1][c]) / 2;
            palette[3][c] = 0;
          }
        }
        for (int t = 0; t < 16; ++t) {
          // Two bits for each texel, the first in the lowest bits: texel 5 uses bits 10 and 11.
          const int index = static_cast<int>(indices >> (2 * t)) & 3;
          const bool clearOut = c0 <= c1 && index == 3;
          const std::uint8_t* source = level.At(bx + t % 4, by + t / 4);
          const bool set = !image.masked || source[3] >= 128;
          // An error is a disagreement either way, clear where the mask is set or set where it is
          // clear. An output without any clear texels is thus charged with every clear texel of
          // the source.
          if (image.masked && clearOut == set) ++quality.maskErrors;
          if (!image.masked && clearOut) ++quality.opaqueIndex3;
          // Clear source texels are left out only after the counts above. A set texel that came
          // out clear is still compared, against the black of palette entry 3, and so lowers the
          // PSNR as well.
          if (!set) continue;
          for (int c = 0; c < 3; ++c) {
            const double d = source[c] - palette[index][c];
            squared += d * d;
          }
          compared += 3;
        }
      }
    }
  }
  // Counted per channel, hence the 3 for each texel. The floor of 1 covers an image without set
  // texels. An error of zero is reported as 99 dB, because the logarithm would be infinite and
  // spoil the mean; a mean squared error of 65.025 gives 30 dB.
  const double mse = squared / static_cast<double>(std::max<std::int64_t>(1, compared));
  quality.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  return quality;
}

// Sorts its own copy, so the caller's order stays. Twenty values give the mean of the tenth and
// eleventh, and an empty list gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  Peer peer = Peer::kOurs;
  double oursPsnr[kImages] = {};
  double peerPsnr[kImages] = {};
  std::int64_t oursMaskErrors = 0, oursOpaqueIndex3 = 0, peerMaskErrors = 0, peerOpaqueIndex3 = 0;
  double oursMsPerMp = 0, peerMsPerMp = 0, ratio = 0;
  bool oursStable = true;  // the same bytes in every turn and benchmark
  int pairs = 0;
};
// Carries results from the benchmark functions to PrintTable, one entry for each finished BM_Turns
// run, in the order they ran.
std::vector<Figures>& AllFigures() {
  static std::vector<Figures> figures;
  return figures;
}
// Keyed by image index and kept across the benchmarks, so a later one can compare the encoder's
// blocks with those from an earlier one.
std::map<int, Bytes>& OursFirstBytes() {
  static std::map<int, Bytes> bytes;
  return bytes;
}

// One turn per image: the encoder on its lower levels, then the peer on the
// same; the ratio of each pair is the encoder's time over the peer's.
void BM_Turns(benchmark::State& state) {
  const Peer peer = static_cast<Peer>(state.range(0));
  // Fetched before the timed loop, so that making the pictures is not counted in the first
  // iteration.
  const std::vector<Image>& images = Images();
  Figures figures;
  figures.peer = peer;
  std::vector<double> ratios, oursMs, peerMs;
  int turn = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // `turn` is already one higher after this line, which is why the test below uses <=:
    // iterations 0 to 9 are measured for quality, and iteration 10 takes image 0 again.
    const int i = turn++ % kImages;
    const Image& image = images[static_cast<std::size_t>(i)];
    // These clock readings, not the library's timer, give the ratios and the times per megapixel.
    // The library's own figure covers both encoders together.
    const auto start = Clock::now();
    const Bytes ours = EncodeImage(Peer::kOurs, image);
    const auto middle = Clock::now();
    const Bytes theirs = EncodeImage(peer, image);
    const auto end = Clock::now();
    const double a = std::chrono::duration<double>(middle - start).count();
    const double b = std::chrono::duration<double>(end - middle).count();
    const double megapixels = static_cast<double>(image.texels) / 1e6;
    ratios.push_back(a / b);
    oursMs.push_back(1000 * a / megapixels);
    peerMs.push_back(1000 * b / megapixels);
    // Quality is taken on the first pass over the images only; a second pass would add the same
    // images to the error counts again.
    if (turn <= kImages) {
      state.PauseTiming();
      Bytes& first = OursFirstBytes()[i];
      if (first.empty()) first = ours;
      if (first != ours) figures.oursStable = false;
      const Quality q = Measure(image, ours);
      const Quality p = Measure(image, theirs);
      figures.oursPsnr[i] = q.psnr;
      figures.peerPsnr[i] = p.psnr;
      figures.oursMaskErrors += q.maskErrors;
      figures.oursOpaqueIndex3 += q.opaqueIndex3;
      figures.peerMaskErrors += p.maskErrors;
      figures.peerOpaqueIndex3 += p.opaqueIndex3;
      state.ResumeTiming();
    }
  }
  figures.oursMsPerMp = Median(oursMs);
  figures.peerMsPerMp = Median(peerMs);
  figures.ratio = Median(ratios);
  figures.pairs = static_cast<int>(ratios.size());
  state.counters["ours_ms_per_MP"] = figures.oursMsPerMp;
  state.counters["peer_ms_per_MP"] = figures.peerMsPerMp;
  state.counters["ratio"] = figures.ratio;
  // With fewer iterations than images some PSNR entries would still be zero and pull down the
  // means, so such a run stays out of the table.
  if (turn >= kImages) AllFigures().push_back(figures);
}

// Every image twice, so that each ratio is the median of twenty pairs.
BENCHMARK(BM_Turns)->Arg(static_cast<int>(Peer::kSquishCluster))->Iterations(2 * kImages)->Unit(benchmark::kMillisecond);
// The benchmarks run in the order they are registered, and that order becomes the order of the
// table's columns.
BENCHMARK(BM_Turns)->Arg(static_cast<int>(Peer::kSquishRange))->Iterations(2 * kImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turns)->Arg(static_cast<int>(Peer::kStbHigh))->Iterations(2 * kImages)->Unit(benchmark::kMillisecond);

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void PrintTable() const {
    const std::vector<Figures>& all = AllFigures();
    // Nothing to print when no run was completed, for instance when a filter left out all
    // benchmarks. The lines below read all[0] and depend on this check.
    if (all.empty()) return;
    double load[3] = {0, 0, 0};
    // A failed call shows as -1, which cannot be mistaken for an idle machine.
    if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
    std::printf("\nLower levels (512 to 4) of ten 1024 x 1024 images; PSNR over RGB of set texels.\n");
    std::printf("cores %u, load %.2f %.2f %.2f; one thread\n", std::thread::hardware_concurrency(), load[0],
                load[1], load[2]);
    std::printf("%-12s %9s", "image", "dideroz");
    for (const Figures& f : all) std::printf(" %21s", PeerName(f.peer));
    std::printf("\n");
    double oursSum = 0;
    double peerSum[8] = {};
    for (int i = 0; i < kImages; ++i) {
      // The encoder runs anew in each benchmark, but its single column here, like its time per
      // megapixel below, comes from the first one. The closing lines for each peer use the figures
      // of that peer's own turns.
      std::printf("%-12s %9.2f", kKinds[i], all[0].oursPsnr[i]);
      oursSum += all[0].oursPsnr[i];
      for (std::size_t p = 0; p < all.size(); ++p) {
        std::printf(" %21.2f", all[p].peerPsnr[i]);
        peerSum[p] += all[p].peerPsnr[i];
      }
      std::printf("\n");
    }
    std::printf("%-12s %9.3f", "mean", oursSum / kImages);
    for (std::size_t p = 0; p < all.size(); ++p) std::printf(" %21.3f", peerSum[p] / kImages);
    std::printf("\n%-12s %9.1f", "ms per MP", all[0].oursMsPerMp);
    for (const Figures& f : all) std::printf(" %21.1f", f.peerMsPerMp);
    std::printf("\n");
    for (const Figures& f : all) {
      // A positive dB difference favours the encoder, and so does a time ratio below 1. The ratio
      // is the median over the pairs and need not equal the quotient of the two times printed
      // beside it.
      std::printf("dideroz against %s: PSNR %+.3f dB, time ratio %.4f (median of %d pairs), "
                  "dideroz %.1f ms/MP in these turns, the peer %.1f\n",
                  PeerName(f.peer), Mean(f.oursPsnr) - Mean(f.peerPsnr), f.ratio, f.pairs, f.oursMsPerMp,
                  f.peerMsPerMp);
      std::printf("  mask errors: dideroz %lld, peer %lld; index 3 of 3-colour blocks in opaque images: "
                  "dideroz %lld, peer %lld; dideroz's bytes the same in every turn: %s\n",
                  static_cast<long long>(f.oursMaskErrors), static_cast<long long>(f.peerMaskErrors),
                  static_cast<long long>(f.oursOpaqueIndex3), static_cast<long long>(f.peerOpaqueIndex3),
                  f.oursStable ? "yes" : "NO");
    }
  }

 private:
  // Taking the array by reference fixes its length at compile time, so an array of another size is
  // refused.
  static double Mean(const double (&values)[kImages]) {
    double sum = 0;
    for (const double v : values) sum += v;
    return sum / kImages;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The table can only follow the run, as the benchmarks fill AllFigures while they execute.
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
