#include "core/plain_form.h"

#include <algorithm>

#include "core/coding.h"
#include "core/file_services.h"

namespace dideroz {

namespace {

// A container's stream is read from the file in pieces of this size.
constexpr std::size_t kStreamPiece = std::size_t{256} << 10;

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
  std::vector<std::uint8_t> piece(form.bytes.begin() + kContainerHeaderSize, form.bytes.end());
  bool first = true;
  const StreamSource source = [&]() -> std::span<const std::uint8_t> {
    if (first) {
      first = false;
      return piece;
    }
    piece.resize(kStreamPiece);
    piece.resize(file.Read(piece));
    return piece;
  };
  PlainCopy copy = InflateContainer(payloadSize, file.length() - kContainerHeaderSize, source, keep);
  form.outcome = copy.outcome;
  form.length = copy.length;
  form.bytes = std::move(copy.bytes);
  return form;
}

PlainForm PlainFormOf(std::span<const std::uint8_t> file, const KeepDecision& keep) {
  PlainForm form;
  form.length = file.size();
  const std::span<const std::uint8_t> head = file.first(std::min(file.size(), kPlainHeadBytes));
  if (!IsContainer(head)) {
    const std::uint64_t total = PlainKeep(head, file.size(), keep);
    form.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(total));
    return form;
  }
  form.container = true;
  PlainCopy copy = InflateContainer(file, keep);
  form.outcome = copy.outcome;
  form.length = copy.length;
  form.bytes = std::move(copy.bytes);
  return form;
}

}  // namespace dideroz
