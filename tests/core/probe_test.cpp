/*
 * Checks the texture probe from outside: fixtures are built in memory, altered at fixed header
 * offsets, written to a scratch folder and probed by path. One table runs through both
 * CheckAceFile and ProbeForRebuild, which must agree on verdict and code, and a second table pins
 * the refusal texts. The remaining tests cover the process-wide setting, unreadable paths and the
 * wording for type codes. A code is a small type number to which 16 and 256 may be added, so many
 * expected values are sums.
 */
#include "core/probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/coding.h"
#include "core/file_error.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildPlainAce;
using testing::Containerize;
using testing::IndependentChain;
using testing::PictureLike;

// Without mips the file holds just the top level. The alpha type is 0, 1 or 8 in these tests and
// goes to both the picture and the file builder, which have to agree on it.
Bytes Texture(std::int32_t side, std::int16_t alphaType, bool withMips) {
  const PixelArray top = PictureLike(side, alphaType);
  return BuildPlainAce(withMips ? IndependentChain(top) : std::vector<PixelArray>{top}, alphaType);
}

// Takes the bytes by value, so a shared fixture such as colour256 stays unchanged and calls can be
// nested to alter several fields. The four bytes from the offset on must exist, since nothing is
// checked here. The rows use 24 and 28 for the two sides, 32 for the surface format, 36 for the
// channel count and 216 for the first row table entry of a texture without alpha.
Bytes With(Bytes bytes, std::size_t offset, std::int32_t value) {
  EncodeFixed32(bytes.data() + offset, static_cast<std::uint32_t>(value));
  return bytes;
}

// Puts a container header before a body that is stored as given, not deflated, so the declared
// size and the stream can contradict each other. The size replaces the four dots at offset 8. An
// empty body leaves exactly the 16 header bytes.
Bytes Container(std::int32_t payloadSize, Bytes body) {
  Bytes out(16 + body.size());
  const std::string_view header = "SIMISA@F....@@@@";
  std::copy(header.begin(), header.end(), out.begin());
  EncodeFixed32(out.data() + 8, static_cast<std::uint32_t>(payloadSize));
  std::copy(body.begin(), body.end(), out.begin() + 16);
  return out;
}

struct ProbeRow {
  const char* name;
  // A function rather than bytes, so a row's file is built when its turn comes and large textures
  // are not all held at once. Some rows capture the fixtures by reference, so those must outlive
  // the table.
  std::function<Bytes()> file;
  bool addMipsTo1024s;
  bool accepted;
  std::int16_t code;
};

TEST(CheckAceFileTest, AcceptsAndRefusesWithTheRightCode) {
  const Bytes alpha256 = Texture(256, 8, true);
  const Bytes colour256 = Texture(256, 0, true);
  // Alters header fields alone: the body is still that of an 8 x 8 colour texture. The rows below
  // expect type 2 with 4 channels, type 1 with 3, and -3 with 5.
  const Bytes dxt1 = With(With(Texture(8, 0, true), 32, 18), 36, 4);
  // The codes add up: 8-bit alpha is 5, without mips 5 + 16 = 21, compressed 5 + 256 = 261. A bare
  // 256 means a container whose content gave no type. Negative codes take no 256, so format 20 is
  // -2 in a container too. Deflate expands at most about 1032 to 1, so 1032 * 20 + 1 = 20641 is
  // one byte more than a 20-byte body can yield.
  const ProbeRow rows[] = {
      {"8-bit alpha with mips", [&] { return alpha256; }, true, true, 5},
      {"8-bit alpha with mips, compressed", [&] { return Containerize(alpha256); }, true, true, 261},
      {"8-bit alpha without mips", [] { return Texture(256, 8, false); }, true, false, 21},
      {"mask with mips", [] { return Texture(64, 1, true); }, true, true, 4},
      {"1024 colour without mips, setting on", [] { return Texture(1024, 0, false); }, true, true, 19},
      {"1024 colour without mips, setting off", [] { return Texture(1024, 0, false); }, false, false, 19},
      {"512 x 256", [&] { return With(colour256, 24, 512); }, true, false, 19},
      {"255 x 255", [&] { return With(With(colour256, 24, 255), 28, 255); }, true, false, 19},
      {"1 x 1", [] { return BuildPlainAce({PictureLike(1, 0)}, 0); }, true, false, 19},
      {"12 x 12, not a power of two", [&] { return With(With(colour256, 24, 12), 28, 12); }, true, false, 19},
      {"mask format with 3 channels", [] { return With(Texture(16, 1, true), 36, 3); }, true, false, 4},
      {"DXT1 with 4 channels", [&] { return dxt1; }, true, false, 2},
      {"DXT1 with 4 channels, compressed", [&] { return Containerize(dxt1); }, true, false, 258},
      {"DXT1 with 3 channels", [&] { return With(dxt1, 36, 3); }, true, false, 1},
      {"DXT1 with 5 channels", [&] { return With(dxt1, 36, 5); }, true, false, -3},
      {"DXT1 with 5 channels, compressed", [&] { return Containerize(With(dxt1, 36, 5)); }, true, false, -3},
      {"format 15", [&] { return With(colour256, 32, 15); }, true, false, -2},
      {"format 20, compressed", [&] { return Containerize(With(colour256, 32, 20)); }, true, false, -2},
      {"any other 16 bytes", [] { return Bytes(300, 'x'); }, true, false, 0},
      {"empty file", [] { return Bytes{}; }, true, false, 0},
      {"stream does not inflate", [] { return Container(1000, Bytes(100, 0x5A)); }, true, false, 256},
      {"container of 16 bytes", [] { return Container(1000, {}); }, true, false, 256},
      {"negative payloadSize", [&] { return With(Containerize(alpha256), 8, -5); }, true, false, 256},
      {"2 GiB payload over a tiny stream", [] { return Container(0x7FFFFFFF, Bytes(20, 0)); }, true, false, 256},
      {"payload beyond deflate's reach", [] { return Container(1032 * 20 + 1, Bytes(20, 0)); }, true, false, 256},
      {"plain cut inside the header", [&] { return Bytes(colour256.begin(), colour256.begin() + 30); }, true, false, 0},
      {"plain cut before the row table", [&] { return Bytes(colour256.begin(), colour256.begin() + 200); }, true, false, 3},
      {"plain cut one byte short", [&] { return Bytes(colour256.begin(), colour256.end() - 1); }, true, false, 3},
      {"compressed plain cut short", [&] { return Containerize(Bytes(alpha256.begin(), alpha256.end() - 1)); }, true, false, 261},
      {"row table pointing far beyond the end", [&] { return With(colour256, 216, 0x7FFFFF00); }, true, false, 3},
  };
  testing::ScratchFolder folder;
  for (const ProbeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh for each row, so a file left behind is reported under the row that caused it.
    testing::PrivateTempDir temp;
    const std::string path = folder.File("probe.ace");
    testing::WriteBytes(path, row.file());
    // No row expects 99, so a probe that returns without setting the code fails the comparison.
    std::int16_t code = 99;
    EXPECT_EQ(CheckAceFile(path, code, row.addMipsTo1024s), row.accepted);
    EXPECT_EQ(code, row.code);
    // The probe before a rebuild says the same and keeps the plain form of
    // what it accepts: the file itself, or the container's inflated copy.
    const ProbedTexture probed = ProbeForRebuild(path, row.addMipsTo1024s);
    EXPECT_EQ(probed.accepted, row.accepted);
    EXPECT_EQ(probed.code, row.code);
    // The flag test below holds for accepted codes only. In two's complement -2 and -3 also have
    // the bit for 256 set, although they say nothing about compression.
    if (row.accepted) {
      const Bytes file = testing::ReadBytes(path);
      EXPECT_EQ(probed.plain, (row.code & kFlagCompressed) != 0 ? testing::Uncontainerize(file) : file);
    } else {
      EXPECT_TRUE(probed.plain.empty());
    }
    // Checked after both probes, for refused rows as well: neither may leave a temporary file,
    // even when inflating fails halfway.
    EXPECT_TRUE(temp.List().empty());
  }
}

// A refused file carries the reason in plain words, worked out from what
// the probe read: a container is not inflated again to say why.
TEST(ProbeForRebuildTest, ARefusedFileCarriesItsReason) {
  const Bytes alpha256 = Texture(256, 8, true);
  const Bytes colour256 = Texture(256, 0, true);
  const Bytes dxt1 = With(With(Texture(8, 0, true), 32, 18), 36, 4);
  const std::string oneShort = std::to_string(colour256.size() - 1);
  // For the compressed row the reason counts inflated bytes, so the expected number comes from the
  // plain size less one and not from the container's size.
  const std::string alphaShort = std::to_string(alpha256.size() - 1);
  struct Row {
    const char* name;
    Bytes file;
    bool addMipsTo1024s;
    // Empty means the file must be accepted; the loop derives the expected verdict from this, so
    // there is no separate flag to keep in step.
    std::string reason;
  };
  // Compressed rows expect the same text as plain ones. The hint about the option appears for side
  // 1024 with the setting off, while side 16 gets the bare "no mip levels".
  const Row rows[] = {
      {"accepted", alpha256, true, ""},
      {"512 x 256", With(colour256, 24, 512), true, "not square (512 x 256)"},
      {"512 x 256, compressed", Containerize(With(colour256, 24, 512)), true, "not square (512 x 256)"},
      {"without mips", Texture(16, 8, false), true, "no mip levels"},
      {"1024 without mips, setting off", Texture(1024, 0, false), false,
       "no mip levels (--add-mips-to-1024s rebuilds a 1024 x 1024 texture without them)"},
      {"format 20, compressed", Containerize(With(colour256, 32, 20)), true,
       "surface format 20 is none that this program reads (14, 16, 17)"},
      {"DXT1, compressed", Containerize(dxt1), true, "DXT1: its lower levels are rebuilt only with --dxt1"},
      {"stream does not inflate", Container(1000, Bytes(100, 0x5A)), true, "its compressed stream does not inflate"},
      {"any other bytes", Bytes(300, 'x'), true, "not a texture (no \"SIMISA@\" signature)"},
      {"plain cut one byte short", Bytes(colour256.begin(), colour256.end() - 1), true,
       "the file is cut short (" + oneShort + " bytes of the " + std::to_string(colour256.size()) +
           " its texture needs)"},
      {"compressed plain cut short", Containerize(Bytes(alpha256.begin(), alpha256.end() - 1)), true,
       "the file is cut short (" + alphaShort + " bytes of the " + std::to_string(alpha256.size()) +
           " its texture needs)"},
      {"row table pointing far beyond the end", With(colour256, 216, 0x7FFFFF00), true,
       "its pixel rows lie beyond the largest texture's end"},
  };
  testing::ScratchFolder folder;
  for (const Row& row : rows) {
    const std::string path = folder.File("probe.ace");
    testing::WriteBytes(path, row.file);
    const ProbedTexture probed = ProbeForRebuild(path, row.addMipsTo1024s);
    EXPECT_EQ(probed.accepted, row.reason.empty()) << row.name;
    // The whole text is compared, so a change of wording in the probe needs the same change in the
    // table.
    EXPECT_EQ(probed.refusal, row.reason) << row.name;
  }
}

TEST(CheckAceFileTest, ReadsTheSettingAndRefusesUnreadableFiles) {
  testing::ScratchFolder folder;
  testing::PrivateTempDir temp;
  const std::string path = folder.File("big.ace");
  testing::WriteBytes(path, Texture(1024, 0, false));
  std::int16_t code = 0;
  // The call without a third argument follows the process-wide setting, so the test starts from
  // the defaults, under which a 1024 texture without mips is accepted.
  ResetSettings();
  EXPECT_TRUE(CheckAceFile(path, code));
  ProcessSettings().AddMipsTo1024s = false;
  EXPECT_FALSE(CheckAceFile(path, code));
  EXPECT_EQ(code, 19);
  // Restores the defaults for later tests in the same process. The checks above are EXPECT, not
  // ASSERT, so a failed one still gets here.
  ResetSettings();

  // 5 is a valid code for an accepted texture; planting it shows that a failed read resets the
  // code to 0 instead of leaving an old result standing.
  code = 5;
  EXPECT_FALSE(CheckAceFile(folder.File("missing.ace"), code));
  EXPECT_EQ(code, 0);
  code = 5;
  EXPECT_FALSE(CheckAceFile(folder.path(), code));  // a folder, not a file
  EXPECT_EQ(code, 0);
  // The variant for callers that give the user the system's reason.
  EXPECT_THROW(ProbeAceFile(folder.File("missing.ace"), code, true), FileError);
  EXPECT_TRUE(temp.List().empty());
}

TEST(DescribeAceTypeTest, NamesEveryCode) {
  // 276 is 256 + 16 + 4 and names all three parts. The number in "unknown" is what remains without
  // the compressed flag, so 256 reads "unknown (0) (compressed)". Negative codes are printed whole
  // and get no suffix, so they must be told apart before any bit is tested.
  const std::pair<std::int16_t, const char*> rows[] = {
      {3, "24-bit, no alpha"},
      {21, "24-bit, 8-bit alpha (cab bitmap)"},
      {276, "24-bit, trans (cab bitmap) (compressed)"},
      {257, "DXT1, opaque (compressed)"},
      {0, "unknown (0)"},
      {256, "unknown (0) (compressed)"},
      {-2, "unknown (-2)"},
      {19, "24-bit, no alpha (cab bitmap)"},
      {277, "24-bit, 8-bit alpha (cab bitmap) (compressed)"},
      {258, "DXT1, trans (compressed)"},
      {-3, "unknown (-3)"},
      {4, "24-bit, trans"},
      {2, "DXT1, trans"},
      {7, "unknown (7)"},
  };
  for (const auto& [code, text] : rows) EXPECT_EQ(DescribeAceType(code), text) << code;
}

}  // namespace
}  // namespace dideroz
