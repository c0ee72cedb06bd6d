#include "core/plain_form.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/coding.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/plain_head.h"
#include "core/utf8_path.h"

namespace dideroz {

namespace {

// A container's stream is read from the file in pieces of this size.
constexpr std::size_t kStreamPiece = std::size_t{256} << 10;

// How much of a stream's start is kept while it is handed out piece by
// piece: more than the inflater takes before the head is decided on.
constexpr std::size_t kKeptPieces = std::size_t{1} << 20;

// The longest stream read whole: what deflate may make of the largest
// texture at worst, with room to spare.
const std::uint64_t kLongestWholeStream =
    LargestPlainFileBytes() + LargestPlainFileBytes() / 64 + (std::uint64_t{64} << 10);

PlainForm ContainerForm(PlainCopy copy, std::int32_t payloadSize, std::uint64_t streamLength) {
  PlainForm form;
  form.container = true;
  form.outcome = copy.outcome;
  form.length = copy.length;
  form.exact = copy.outcome == Inflation::Complete && copy.streamLength == streamLength &&
               copy.length == copy.bytes.size() &&
               std::int64_t{payloadSize} + std::int64_t{kContainerHeaderSize} ==
                   static_cast<std::int64_t>(copy.length);
  form.bytes = std::move(copy.bytes);
  return form;
}

bool IsContainer(std::span<const std::uint8_t> head) {
  return !IsPlainSignature(head) && IsContainerSignature(head);
}

// How much of a plain file to keep: what the decision says, within the
// file and the largest texture, and never less than the head.
std::uint64_t PlainKeep(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                        const KeepDecision& keep) {
  if (!IsPlainSignature(head)) return head.size();
  const std::optional<std::uint64_t> wanted = keep(head);
  if (!wanted) return head.size();
  const std::uint64_t limit = std::min(fileLength, LargestPlainFileBytes());
  return std::max<std::uint64_t>(head.size(), std::min(*wanted, limit));
}

}  // namespace

PlainForm ReadPlainForm(const std::string& path, const KeepDecision& keep) {
  InputFile file(path);
  return ReadPlainForm(file, keep);
}

PlainForm ReadPlainForm(InputFile& file, const KeepDecision& keep) {
  PlainForm form;
  form.length = file.length();
  form.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPlainHeadBytes, file.length())));
  file.ReadExactly(form.bytes);

  if (!IsContainer(form.bytes)) {
    const std::uint64_t total = PlainKeep(form.bytes, file.length(), keep);
    if (total > form.bytes.size()) {
      const std::size_t at = form.bytes.size();
      form.bytes.resize(static_cast<std::size_t>(total));
      file.ReadExactly(std::span<std::uint8_t>(form.bytes).subspan(at));
    }
    form.exact = form.bytes.size() == form.length;
    return form;
  }

  form.container = true;
  if (form.bytes.size() <= kContainerHeaderSize) {
    form.outcome = Inflation::Failed;
    return form;
  }
  const std::int32_t payloadSize = DecodeInt32(form.bytes.data() + kOffsetPayloadSize);
  // The stream starts behind the container's header: first what the head
  // already holds, then the file piece by piece.
  const std::uint64_t streamLength = file.length() - kContainerHeaderSize;
  // The stream's first pieces are kept as they are handed out, so that the
  // whole stream can be had at once later without reading the file twice;
  // once it is whole, the rest is handed out from there.
  std::vector<std::uint8_t> piece(form.bytes.begin() + kContainerHeaderSize, form.bytes.end());
  std::vector<std::uint8_t> seen;
  bool seenAll = true;
  bool first = true;
  std::vector<std::uint8_t> all;
  bool allRead = false;
  std::size_t handedOut = 0;
  const StreamSource source = [&]() -> std::span<const std::uint8_t> {
    if (allRead) {
      const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(all).subspan(handedOut);
      handedOut = all.size();
      return rest;
    }
    if (!first) {
      piece.resize(kStreamPiece);
      piece.resize(file.Read(piece));
    }
    first = false;
    if (seenAll && seen.size() + piece.size() <= kKeptPieces) {
      seen.insert(seen.end(), piece.begin(), piece.end());
    } else {
      seenAll = false;
      std::vector<std::uint8_t>().swap(seen);
    }
    handedOut += piece.size();
    return piece;
  };
  const WholeStream whole = [&]() -> std::span<const std::uint8_t> {
    if (!seenAll || streamLength > kLongestWholeStream) return {};
    all = std::move(seen);
    const std::size_t at = all.size();
    all.resize(static_cast<std::size_t>(streamLength));
    file.ReadExactly(std::span<std::uint8_t>(all).subspan(at));
    allRead = true;
    return all;
  };
  PlainCopy copy = InflateContainer(payloadSize, streamLength, source, keep, whole);
  return ContainerForm(std::move(copy), payloadSize, streamLength);
}

std::uint64_t RebuildMemoryNeed(std::span<const std::uint8_t> plainHead) {
  const std::optional<std::uint64_t> extent = PlainTextureExtent(plainHead);
  if (!extent || *extent > LargestPlainFileBytes()) return kRebuildMemoryFixed;
  // The rebuild writes every level, which a texture without mips lacks.
  const PlainHead head = ParsePlainHead(plainHead);
  const std::int32_t side = *head.width;
  const RasterLayout layout = *LayoutForFormat(*head.surfaceFormatLowByte);
  const auto rebuilt = static_cast<std::uint64_t>(PlacesFor(layout.alphaType, side).size);
  const auto plain = static_cast<double>(std::max(*extent, rebuilt));
  return static_cast<std::uint64_t>(plain * kRebuildMemoryFactor) + kRebuildMemoryFixed;
}

std::uint64_t LargestRebuildMemoryNeed() {
  return static_cast<std::uint64_t>(static_cast<double>(LargestPlainFileBytes()) * kRebuildMemoryFactor) +
         kRebuildMemoryFixed;
}

std::uint64_t RebuildMemoryNeedOf(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathFromUtf8(path), error)) return kRebuildMemoryFixed;
  try {
    const PlainForm form = ReadPlainForm(path, [](std::span<const std::uint8_t>) {
      return std::optional<std::uint64_t>();  // the head is all it takes
    });
    return RebuildMemoryNeed(form.bytes);
  } catch (const FileError&) {
    return kRebuildMemoryFixed;
  }
}

PlainForm PlainFormOf(std::span<const std::uint8_t> file, const KeepDecision& keep) {
  PlainForm form;
  form.length = file.size();
  const std::span<const std::uint8_t> head = file.first(std::min(file.size(), kPlainHeadBytes));
  if (!IsContainer(head)) {
    const std::uint64_t total = PlainKeep(head, file.size(), keep);
    form.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(total));
    form.exact = form.bytes.size() == form.length;
    return form;
  }
  PlainCopy copy = InflateContainer(file, keep);
  if (file.size() <= kContainerHeaderSize) return ContainerForm(std::move(copy), 0, 0);
  return ContainerForm(std::move(copy), DecodeInt32(file.data() + kOffsetPayloadSize),
                       file.size() - kContainerHeaderSize);
}

}  // namespace dideroz
