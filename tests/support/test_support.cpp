/*
 * Supplies tests with scripted answers, scratch folders, environment changes that are undone at
 * the end of a scope, and the bytes of .ace files. PictureLike and IndependentChain make pixel
 * levels, BuildPlainAce lays them out as a file, and Containerize and Uncontainerize go between
 * the plain and the compressed form. PlainHead and PlainLength work out the same layout from the
 * side alone, so that WriteSparseFile can make a huge file without its pixels; their arithmetic
 * must stay in step with BuildPlainAce. PrivateTempDir rests on ScratchFolder and the environment
 * functions.
 */
#include "support/test_support.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/platform.h"
#include "core/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dideroz::testing {

namespace fs = std::filesystem;

Answer ScriptedMessenger::Show(const Message& message) {
  // Recorded before the answer is chosen, so a message is kept also when the script has run out.
  shown_.push_back(message);
  if (script_.empty()) return message.defaultAnswer;
  const Answer answer = script_.front();
  script_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedMessenger::Texts() const {
  std::vector<std::string> texts;
  for (const Message& message : shown_) texts.push_back(message.text);
  return texts;
}

ScratchFolder::ScratchFolder() {
  // Under the system's temporary folder, never under a TMPDIR that a test
  // has redirected.
#ifdef _WIN32
  std::random_device random;
  // create_directory gives false for a name that exists already, and another number is tried; the
  // 101st failure throws.
  for (int attempt = 0;; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("dideroz-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = Utf8FromPath(candidate);
      break;
    }
    if (attempt == 100) throw std::runtime_error("no scratch folder");
  }
#else
  std::string pattern = (fs::temp_directory_path() / "dideroz-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
#endif
}

ScratchFolder::~ScratchFolder() {
  // Errors are collected here and dropped, since an exception must not leave a destructor.
  std::error_code ignored;
  // Give back write permission that a test took away, so removal works.
  for (auto it = fs::recursive_directory_iterator(PathFromUtf8(path_), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // This comes before the increment, which steps into a folder, so that a folder the test has
    // closed can be opened in its turn.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(PathFromUtf8(path_), ignored);
}

std::vector<std::string> ScratchFolder::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PathFromUtf8(path_))) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  // directory_iterator promises no order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // The C runtime's copy first: setting it to "" would remove the system's.
  ::_wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
  ::SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
  ::_wputenv_s(WideFromUtf8(name).c_str(), L"");
  ::SetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

PrivateTempDir::PrivateTempDir() {
#ifdef _WIN32
  const char* const names[] = {"TMP", "TEMP"};
#else
  const char* const names[] = {"TMPDIR"};
#endif
  for (const char* name : names) {
    // folder_ was made before this body runs, so it lies under the old temporary folder. The old
    // value is saved before it is overwritten, and a variable that was not set is kept as an empty
    // optional.
    saved_.emplace_back(name, EnvironmentValue(name));
    SetEnvironment(name, folder_.path());
  }
}

// The body runs before folder_ is destroyed, so the variables no longer name the folder when it is
// removed.
PrivateTempDir::~PrivateTempDir() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      SetEnvironment(name, *value);
    } else {
      // Setting an empty value instead would leave the variable present where it was absent
      // before.
      UnsetEnvironment(name);
    }
  }
}

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path)) {
#ifndef _WIN32
  // The command's exit status decides: without chattr, the right to use it or a file system that
  // knows the flag, ok_ stays false.
  ok_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
#endif
}

ImmutableFile::~ImmutableFile() {
#ifndef _WIN32
  // An immutable file cannot be deleted, so this object has to go before the ScratchFolder that
  // holds the file.
  if (ok_) std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
#endif
}

PixelArray PictureLike(std::int32_t side, std::int16_t alphaType, std::uint32_t seed) {
  const std::int32_t channels = alphaType == 0 ? 3 : 4;
  PixelArray pixels(side, side, channels);
  // Unsigned arithmetic wraps by definition, so a seed gives the same pixels on every run.
  std::uint32_t noise = seed * 2654435761u + 1;
  for (std::int32_t r = 0; r < side; ++r) {
    for (std::int32_t c = 0; c < side; ++c) {
      for (std::int32_t k = 0; k < 3; ++k) {
        noise = noise * 1664525u + 1013904223u;
        // Channel 0 grows with the column, channel 1 with the row and channel 2 along the
        // diagonal. With side 16, column 8 gives channel 0 a base of 8 * 255 / 16 = 127.
        const int base = (k == 0 ? c * 255 : k == 1 ? r * 255 : (r + c) * 127) / side;
        // The noise lies between -8 and 8. Without the clamp, a base of 0 with noise -8 would wrap
        // to 248 in the byte.
        const int value = base + static_cast<int>((noise >> 24) % 17) - 8;
        pixels.at(r, c, k) = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
      if (channels == 4) {
        noise = noise * 1664525u + 1013904223u;
        if (alphaType == 1) {
          // Patches 3 rows high and 2 columns wide, with the noise's top bit moving single pixels
          // to the next phase: at (0, 0) a bit of 0 gives 255, a bit of 1 gives 0.
          pixels.at(r, c, 3) = ((r / 3 + c / 2 + static_cast<int>(noise >> 31)) % 3 == 0) ? 255 : 0;
        } else {
          // r * 7 + c * 3 reaches at most 10 * (side - 1), so the ramp stays below 255 before the
          // noise of -4 to 4 is added.
          const int value = (r * 7 + c * 3) * 255 / (10 * side) + static_cast<int>((noise >> 24) % 9) - 4;
          pixels.at(r, c, 3) = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
      }
    }
  }
  return pixels;
}

std::vector<PixelArray> IndependentChain(const PixelArray& top) {
  std::vector<PixelArray> chain{top};
  // Each pass halves the sides, so a square top of side 16 gives levels of 16, 8, 4, 2 and 1.
  while (chain.back().rows() > 1) {
    // Valid only up to the push_back below, which may move the elements; the next pass takes the
    // reference anew.
    const PixelArray& above = chain.back();
    PixelArray below(above.rows() / 2, above.columns() / 2, above.channels());
    for (std::int32_t r = 0; r < below.rows(); ++r) {
      for (std::int32_t c = 0; c < below.columns(); ++c) {
        for (std::int32_t k = 0; k < above.channels(); ++k) {
          const double mean = (above.at(2 * r, 2 * c, k) + above.at(2 * r + 1, 2 * c, k) +
                               above.at(2 * r, 2 * c + 1, k) + above.at(2 * r + 1, 2 * c + 1, k)) /
                              4.0;
          // Ties to even: 0.5 above an even floor goes down, above an odd one up.
          const double floor = std::floor(mean);
          double rounded = floor;
          // Values 2, 2, 3, 3 have the mean 2.5 and give 2; 3, 3, 4, 4 have 3.5 and give 4.
          // Quarters are exact in a double, so the comparison with 0.5 can be exact too.
          if (mean - floor > 0.5 || (mean - floor == 0.5 && std::fmod(floor, 2.0) != 0.0)) {
            rounded = floor + 1;
          }
          below.at(r, c, k) = static_cast<std::uint8_t>(rounded);
        }
      }
    }
    chain.push_back(std::move(below));
  }
  return chain;
}

namespace {

// Writes the least significant byte first, whatever the machine's own order: 0x0102 becomes 02 01
// 00 00. `out` must already reach to at + 4.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> BuildPlainAce(const std::vector<PixelArray>& levels, std::int16_t alphaType) {
  // alphaType is expected to be 0, 1 or 8; the last branch takes 8, and the alpha plane below is
  // written for 8 alone.
  const std::uint32_t format = alphaType == 0 ? 14 : alphaType == 1 ? 16 : 17;
  const std::uint32_t channels = alphaType == 0 ? 3 : alphaType == 1 ? 4 : 5;
  const std::size_t table = 168 + 16 * channels;
  // One bit a pixel and at least one byte: sides 1, 2 and 4 take one byte, side 16 takes two. From
  // 8 up, the side must be a multiple of 8.
  auto maskBytes = [](std::int32_t n) { return n < 8 ? 1 : n / 8; };
  auto rowLength = [&](std::int32_t n) -> std::size_t {
    const auto un = static_cast<std::size_t>(n);
    if (alphaType == 0) return 3 * un;
    if (alphaType == 1) return 3 * un + static_cast<std::size_t>(maskBytes(n));
    return 4 * un + static_cast<std::size_t>(maskBytes(n));
  };
  std::size_t rows = 0;
  for (const PixelArray& level : levels) rows += static_cast<std::size_t>(level.rows());
  // Sized for the header, the channel table and one offset per row of all levels; the rows are
  // appended behind. The bytes from 168 up to `table` are not written and stay zero.
  std::vector<std::uint8_t> out(table + 4 * rows);
  const char* signature = "SIMISA@@@@@@@@@@";
  std::copy(signature, signature + 16, out.begin());
  Put32(out, 16, 1);
  Put32(out, 20, 5);
  Put32(out, 24, static_cast<std::uint32_t>(levels.front().columns()));
  Put32(out, 28, static_cast<std::uint32_t>(levels.front().rows()));
  Put32(out, 32, format);
  Put32(out, 36, channels);
  std::size_t entry = table;
  std::size_t offset = table + 4 * rows;
  for (const PixelArray& level : levels) {
    for (std::int32_t y = 0; y < level.rows(); ++y) {
      // Offsets count from the end of the 16-byte signature. A single level of side 16 with
      // alphaType 0 has its table at 216 and its first row at 216 + 64 = 280, so the first entry
      // is 264 and the next 264 + 48 = 312.
      Put32(out, entry, static_cast<std::uint32_t>(offset - 16));
      entry += 4;
      offset += rowLength(level.columns());
    }
  }
  // Has to append the rows in the order and with the lengths that the offsets above assumed.
  for (const PixelArray& level : levels) {
    const std::int32_t n = level.columns();
    for (std::int32_t y = 0; y < level.rows(); ++y) {
      // A row is stored by channel: all its values of channel 0, then of channel 1, then of
      // channel 2.
      for (std::int32_t k = 0; k < 3; ++k) {
        for (std::int32_t x = 0; x < n; ++x) out.push_back(level.at(y, x, k));
      }
      if (alphaType == 0) continue;
      std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskBytes(n)), 0);
      for (std::int32_t x = 0; x < n; ++x) {
        // The leftmost pixel has the highest bit: x = 0 sets 0x80 in byte 0, x = 9 sets 0x40 in
        // byte 1.
        if (level.at(y, x, 3) > 127) mask[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      out.insert(out.end(), mask.begin(), mask.end());
      if (alphaType == 8) {
        for (std::int32_t x = 0; x < n; ++x) out.push_back(level.at(y, x, 3));
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> Containerize(const std::vector<std::uint8_t>& plain) {
  // The 16 signature bytes stay outside the stream, so `plain` must have at least those.
  // compressBound gives room for the worst case, and compress then sets `length` to what it really
  // used.
  uLongf length = compressBound(static_cast<uLong>(plain.size() - 16));
  std::vector<std::uint8_t> stream(length);
  if (compress(stream.data(), &length, plain.data() + 16, static_cast<uLong>(plain.size() - 16)) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  std::vector<std::uint8_t> out(16 + length);
  const char* header = "SIMISA@F\0\0\0\0@@@@";
  // Copied by count, because the literal holds null bytes; bytes 8 to 11 then take the
  // uncompressed length.
  std::copy(header, header + 16, out.begin());
  Put32(out, 8, static_cast<std::uint32_t>(plain.size() - 16));
  std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length), out.begin() + 16);
  return out;
}

std::vector<std::uint8_t> Uncontainerize(const std::vector<std::uint8_t>& container) {
  const std::uint32_t size = static_cast<std::uint32_t>(container[8]) | (static_cast<std::uint32_t>(container[9]) << 8) |
                             (static_cast<std::uint32_t>(container[10]) << 16) |
                             (static_cast<std::uint32_t>(container[11]) << 24);
  std::vector<std::uint8_t> out(16 + static_cast<std::size_t>(size));
  // uncompress takes the room from `length` and leaves the bytes written in it, so a stream
  // shorter than the stated size is caught as well.
  uLongf length = size;
  if (uncompress(out.data() + 16, &length, container.data() + 16, static_cast<uLong>(container.size() - 16)) != Z_OK ||
      length != size) {
    throw std::runtime_error("uncompress failed");
  }
  const char* signature = "SIMISA@@@@@@@@@@";
  std::copy(signature, signature + 16, out.begin());
  return out;
}

namespace {

// The row length of BuildPlainAce in 64 bits, for files too large to build. A row of 16 takes 48,
// 50 or 66 bytes for alpha types 0, 1 and 8.
std::uint64_t RowLength(std::int16_t alphaType, std::uint64_t n) {
  const std::uint64_t mask = n < 8 ? 1 : n / 8;
  if (alphaType == 0) return 3 * n;
  if (alphaType == 1) return 3 * n + mask;
  return 4 * n + mask;
}

// 168 + 16 * channels, as in BuildPlainAce, for 3, 4 and 5 channels.
std::uint64_t TableStart(std::int16_t alphaType) {
  return alphaType == 0 ? 216 : alphaType == 1 ? 232 : 248;
}

// Side 16 has 16 rows alone and 16 + 8 + 4 + 2 + 1 = 31 with mips.
std::uint64_t RowCount(std::int32_t side, bool withMips) {
  if (!withMips) return static_cast<std::uint64_t>(side);
  std::uint64_t rows = 0;
  for (auto n = static_cast<std::uint64_t>(side); n > 0; n /= 2) rows += n;
  return rows;
}

}  // namespace

std::vector<std::uint8_t> PlainHead(std::int32_t side, std::int16_t alphaType, bool withMips) {
  const std::uint64_t table = TableStart(alphaType);
  std::vector<std::uint8_t> head(table + 4);
  const char* signature = "SIMISA@@@@@@@@@@";
  std::copy(signature, signature + 16, head.begin());
  Put32(head, 16, 1);
  Put32(head, 20, 5);
  Put32(head, 24, static_cast<std::uint32_t>(side));
  Put32(head, 28, static_cast<std::uint32_t>(side));
  Put32(head, 32, alphaType == 0 ? 14 : alphaType == 1 ? 16 : 17);
  Put32(head, 36, alphaType == 0 ? 3 : alphaType == 1 ? 4 : 5);
  // The first row lies right behind the whole offset table, although the head ends after this one
  // entry.
  Put32(head, table, static_cast<std::uint32_t>(table + 4 * RowCount(side, withMips) - 16));
  return head;
}

// With alphaType 0, side 2 and mips this gives 216 + 4 * 3 for the table, then 2 * 6 and 1 * 3 for
// the rows: 243 bytes.
std::uint64_t PlainLength(std::int32_t side, std::int16_t alphaType, bool withMips) {
  std::uint64_t length = TableStart(alphaType) + 4 * RowCount(side, withMips);
  for (auto n = static_cast<std::uint64_t>(side); n > 0; n /= 2) {
    length += n * RowLength(alphaType, n);
    if (!withMips) break;
  }
  return length;
}

void WriteSparseFile(const std::string& path, const std::vector<std::uint8_t>& head,
                     std::uint64_t length) {
  WriteBytes(path, head);
  // WriteBytes has closed the file by now. The added part reads as zeros, later row offsets
  // included; a `length` below the head's size would cut the head.
  fs::resize_file(path, length);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator takes the bytes as they are, whitespace included.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open makes the write fail too, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace dideroz::testing
