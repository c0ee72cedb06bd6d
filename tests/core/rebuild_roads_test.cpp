#include "core/ace_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "core/coding.h"
#include "core/probe.h"
#include "core/file_error.h"
#include "support/test_support.h"

#include "ace_file_fixtures.h"

namespace dideroz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BuildPlainAce;
using testing::Containerize;
using testing::IndependentChain;
using testing::PictureLike;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::WriteBytes;
using testing::ExpectedOutput;
using testing::Int32At;
using testing::StaleInput;

// Each alpha type, from a plain and from a compressed input, under each
// combination of the two options: the output is exactly the independent
// rebuild, and it loads back with level 0 unchanged.
TEST(ZelopFileTest, RebuildsEveryKindOfTexture) {
  for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
    for (bool compressedInput : {false, true}) {
      for (bool compress : {false, true}) {
        for (bool convert : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "alpha " << alphaType << " compressed input " << compressedInput
                                            << " compress " << compress << " convert " << convert);
          ScratchFolder folder;
          testing::PrivateTempDir temp;
          const PixelArray top = PictureLike(32, alphaType, static_cast<std::uint32_t>(alphaType + 3));
          Bytes input = StaleInput(top, alphaType);
          if (compressedInput) input = Containerize(input);
          const std::string path = folder.File("t.ace");
          WriteBytes(path, input);

          ScriptedMessenger messenger;
          AceFile texture(messenger);
          texture.SetCompressed(compress);
          ASSERT_EQ(texture.ZelopFile(path, RebuildOptions{compress, convert}), 0);

          const std::int16_t outAlpha = (convert && alphaType == 8) ? std::int16_t{1} : alphaType;
          const Bytes expected = ExpectedOutput(top, outAlpha);
          Bytes out = ReadBytes(path);
          if (compress) {
            // Exactly the container that zlib's one-shot compress gives.
            EXPECT_EQ(out, Containerize(expected));
            out = testing::Uncontainerize(out);
          }
          EXPECT_EQ(out, expected);

          AceFile reloaded(messenger);
          reloaded.LoadFile(path);
          ASSERT_EQ(reloaded.NumMips(), 6);
          if (outAlpha == alphaType) {
            EXPECT_EQ(reloaded.MipLevel(0).Data(), top);
          }
          EXPECT_TRUE(messenger.shown().empty());
          EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
          EXPECT_TRUE(temp.List().empty());
        }
      }
    }
  }
}

// The rebuild into memory gives exactly the plain file that ZelopFile
// writes or compresses, and nothing for bytes that do not load.
TEST(RebuildPlainInMemoryTest, HoldsWhatZelopFileWrites) {
  ScratchFolder folder;
  for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
    for (bool compress : {false, true}) {
      for (bool convert : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "alpha " << alphaType << " compress " << compress
                                          << " convert " << convert);
        const PixelArray top = PictureLike(32, alphaType, 11);
        const Bytes input = Containerize(StaleInput(top, alphaType));
        const std::string path = folder.File("t.ace");
        WriteBytes(path, input);
        ScriptedMessenger messenger;
        AceFile onDisk(messenger);
        onDisk.SetCompressed(compress);
        ASSERT_EQ(onDisk.ZelopFile(path, RebuildOptions{compress, convert}), 0);

        AceFile inMemory(messenger);
        Bytes plain = {1, 2, 3};
        ASSERT_EQ(inMemory.RebuildPlainInMemory(input, RebuildOptions{compress, convert}, plain), 0);
        const std::int16_t outAlpha = (convert && alphaType == 8) ? std::int16_t{1} : alphaType;
        EXPECT_EQ(plain, ExpectedOutput(top, outAlpha));
        EXPECT_EQ(compress ? Containerize(plain) : plain, ReadBytes(path));
        EXPECT_TRUE(messenger.shown().empty());
      }
    }
  }

  ScriptedMessenger messenger;
  AceFile unloadable(messenger);
  Bytes plain = {1, 2, 3};
  EXPECT_EQ(unloadable.RebuildPlainInMemory(Bytes{'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 1}, RebuildOptions{},
                                            plain),
            kZelopLoadFailed);
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"error"});
}

// Bytes that repeat nowhere nearby, for filling what a reader must ignore.
void FillWithNoise(Bytes& bytes, std::size_t begin, std::size_t end, std::uint32_t seed) {
  for (std::size_t i = begin; i < end; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 24);
  }
}

// A plain file of `top` (with a chain of stale levels of noise when
// `mips`) whose header holds noise wherever the reader looks at nothing,
// and whose rows lie `shift` bytes behind (or before) the usual place.
Bytes UntidyInput(const PixelArray& top, std::int16_t alphaType, bool mips, std::int64_t shift) {
  Bytes file = BuildPlainAce(mips ? IndependentChain(top) : std::vector<PixelArray>{top}, alphaType);
  const std::size_t table = alphaType == 0 ? 216 : alphaType == 1 ? 232 : 248;
  const auto firstRow = static_cast<std::size_t>(Int32At(file, table)) + 16;
  const std::size_t topEnd =
      firstRow + static_cast<std::size_t>(top.rows()) * static_cast<std::size_t>(RowBytes(alphaType, top.rows()));
  FillWithNoise(file, topEnd, file.size(), 7);
  // The reader and the probe take only the side, the surface format, the
  // channel count and the first row offset entry from header and table.
  FillWithNoise(file, 16, 24, 11);
  FillWithNoise(file, 40, table, 13);
  FillWithNoise(file, table + 4, firstRow, 17);
  if (shift > 0) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(firstRow), static_cast<std::size_t>(shift), 0);
    FillWithNoise(file, firstRow, firstRow + static_cast<std::size_t>(shift), 19);
  } else {
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(firstRow) + shift,
               file.begin() + static_cast<std::ptrdiff_t>(firstRow));
  }
  EncodeFixed32(file.data() + table, static_cast<std::uint32_t>(Int32At(file, table) + shift));
  return file;
}

// The rebuild over the input's own buffer writes exactly what the rebuild
// into a fresh buffer writes, on every road that hands over the bytes:
// ZelopFile from the probe's plain form or from the file alone, and
// RebuildCompressed from the file's bytes. The fresh road still serves
// whatever would not fit.
TEST(ZelopFileTest, InPlaceRebuildWritesWhatTheFreshOneWrites) {
  enum class InPlace { kYes, kNo, kWhenMasked };
  struct Shape {
    const char* name;
    std::int32_t side;
    bool mips;
    std::int64_t shift;
    InPlace inPlace;
    // The roads differ only in how the bytes arrive; the large texture
    // takes the command line's alone.
    bool everyRoad = true;
  };
  const Shape shapes[] = {
      {"side 1", 1, false, 0, InPlace::kYes},
      {"side 2", 2, true, 0, InPlace::kYes},
      {"side 4", 4, true, 0, InPlace::kYes},
      {"side 8", 8, true, 0, InPlace::kYes},
      {"side 64", 64, true, 0, InPlace::kYes},
      {"side 64, first row further out", 64, true, 1001, InPlace::kYes},
      {"side 64, first row nearer", 64, true, -20, InPlace::kNo},
      // Without mips the output's table grows; only the mask's shorter
      // header and rows make room for it, and only on small sides.
      {"side 2 without mips", 2, false, 0, InPlace::kWhenMasked},
      {"side 4 without mips", 4, false, 0, InPlace::kWhenMasked},
      {"side 1024 without mips", 1024, false, 0, InPlace::kNo, false},
  };
  for (const Shape& shape : shapes) {
    for (const std::int16_t alphaType : {std::int16_t{0}, std::int16_t{1}, std::int16_t{8}}) {
      const PixelArray top = PictureLike(shape.side, alphaType, static_cast<std::uint32_t>(shape.side + alphaType));
      const Bytes plainInput = UntidyInput(top, alphaType, shape.mips, shape.shift);
      if (shape.side != 1 && (shape.mips || shape.side == 1024)) {
        std::int16_t code = 0;
        ASSERT_TRUE(CheckAceBytes(plainInput, plainInput.size(), code, true)) << shape.name;
      }
      for (const bool convert : {false, true}) {
        for (const bool compress : {false, true}) {
          SCOPED_TRACE(::testing::Message() << shape.name << ", alpha " << alphaType << ", convert " << convert
                                            << ", compress " << compress);
          const RebuildOptions options{compress, convert};
          ScriptedMessenger messenger;
          Bytes expected;
          ASSERT_EQ(AceFile(messenger).RebuildPlainInMemory(plainInput, options, expected), 0);
          const std::int16_t outAlpha = convert && alphaType == 8 ? std::int16_t{1} : alphaType;
          if (shape.mips) {
            EXPECT_EQ(expected, ExpectedOutput(top, outAlpha));
          }
          if (compress) {
            ASSERT_EQ(WrapInContainer(expected), 0);
          }
          const bool inPlace = shape.inPlace == InPlace::kYes ||
                               (shape.inPlace == InPlace::kWhenMasked && outAlpha != alphaType);
          ScratchFolder folder;
          const std::string path = folder.File("t.ace");

          // The described command line: the probe's plain form goes on.
          WriteBytes(path, plainInput);
          AceFile fromProbe(messenger);
          fromProbe.SetCompressed(compress);
          ASSERT_EQ(fromProbe.ZelopFile(path, plainInput, options), 0);
          EXPECT_TRUE(ReadBytes(path) == expected);
          // Only the fresh road keeps the top level.
          EXPECT_EQ(fromProbe.MipLevel(0).Height(), inPlace ? 1 : shape.side);
          EXPECT_EQ(fromProbe.NumMips(), LevelCountForSide(shape.side));

          for (const bool containerInput : {false, true}) {
            if (!shape.everyRoad) break;
            SCOPED_TRACE(containerInput ? "container input" : "plain input");
            const Bytes input = containerInput ? Containerize(plainInput) : plainInput;
            WriteBytes(path, input);
            AceFile fromFile(messenger);
            fromFile.SetCompressed(compress);
            ASSERT_EQ(fromFile.ZelopFile(path, options), 0);
            EXPECT_TRUE(ReadBytes(path) == expected);
            if (compress) {
              Bytes streamed;
              ASSERT_EQ(AceFile(messenger).RebuildCompressed(
                            input, options,
                            [&streamed](std::span<const std::uint8_t> piece) {
                              streamed.insert(streamed.end(), piece.begin(), piece.end());
                            }),
                        0);
              EXPECT_TRUE(streamed == expected);
            }
          }
          EXPECT_TRUE(messenger.shown().empty());
        }
      }
    }
  }
}

TEST(ZelopFileTest, GivesA1024TextureWithoutMipsItsChain) {
  ScratchFolder folder;
  const PixelArray top = PictureLike(1024, 8);
  WriteBytes(folder.File("big.ace"), BuildPlainAce({top}, 8));
  ScriptedMessenger messenger;
  AceFile texture(messenger);
  ASSERT_EQ(texture.ZelopFile(folder.File("big.ace"), RebuildOptions{false, false}), 0);
  EXPECT_EQ(texture.NumMips(), 11);
  const Bytes out = ReadBytes(folder.File("big.ace"));
  EXPECT_EQ(out.size(), 5775607u);
  EXPECT_EQ(out, ExpectedOutput(top, 8));
}

TEST(ZelopFileTest, FailuresLeaveTheTextureUntouched) {
  ScratchFolder folder;
  testing::PrivateTempDir temp;
  const std::string path = folder.File("t.ace");
  const Bytes input = Containerize(StaleInput(PictureLike(64, 1), 1));
  WriteBytes(path, input);
  ScriptedMessenger messenger;

  AceFile failing(messenger);
  failing.SetCompressed(true);
  // The failure comes after part of the container has been written out.
  failing.SetCompressor([](std::span<const std::uint8_t>, const WaitForInput&, const ChunkSink& sink) {
    sink(Bytes(3000, 0xAB));
    return std::int32_t{Z_MEM_ERROR};
  });
  EXPECT_EQ(failing.ZelopFile(path, RebuildOptions{}), Z_MEM_ERROR);
  EXPECT_EQ(ReadBytes(path), input);

  // A file that changed into something unreadable after the probe.
  const Bytes broken = {'S', 'I', 'M', 'I', 'S', 'A', '@', 'F', 1, 0, 0, 0, '@', '@', '@', '@', 1, 2, 3};
  WriteBytes(path, broken);
  AceFile unloadable(messenger);
  EXPECT_NE(unloadable.ZelopFile(path, RebuildOptions{}), 0);
  EXPECT_EQ(ReadBytes(path), broken);
  EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"error"});

  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});
  EXPECT_TRUE(temp.List().empty());
}

// Permission bits and links are POSIX fixtures; the read-only attribute and
// the attribute bits on Windows are tested with the platform's own calls.
#ifndef _WIN32
TEST(ZelopFileTest, RespectsPermissionsAndLinks) {
  ScratchFolder folder;
  ScriptedMessenger messenger;
  const Bytes input = StaleInput(PictureLike(16, 0), 0);
  const std::string path = folder.File("t.ace");

  // A texture its owner may not write is refused, even for root.
  WriteBytes(path, input);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  AceFile readOnly(messenger);
  try {
    readOnly.ZelopFile(path, RebuildOptions{false, false});
    ADD_FAILURE() << "a read-only texture was replaced";
  } catch (const FileError& error) {
    EXPECT_EQ(error.path(), path);
    EXPECT_FALSE(error.reason().empty());
  }
  EXPECT_EQ(ReadBytes(path), input);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"t.ace"});

  // Permission bits survive the replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  AceFile texture(messenger);
  ASSERT_EQ(texture.ZelopFile(path, RebuildOptions{false, false}), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Through a link: the target is rebuilt and the link stays a link.
  WriteBytes(path, input);
  const std::string link = folder.File("link.ace");
  ASSERT_EQ(::symlink("t.ace", link.c_str()), 0);
  AceFile linked(messenger);
  ASSERT_EQ(linked.ZelopFile(link, RebuildOptions{false, false}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(path), ExpectedOutput(PictureLike(16, 0), 0));
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"link.ace", "t.ace"}));
}
#endif

}  // namespace
}  // namespace dideroz
