/*
 * Keeps a texture's levels and the count of loaded ones, which both lookups check before indexing;
 * refusals reach a messenger only where one was given.
 */
#include "core/ace_file.h"

#include <string>

namespace dideroz {

namespace {

constexpr const char* kMessageNoSoup = "No soup for you!";

}  // namespace

// One placeholder level exists while the count is still 0, so MipLevel can fall back to front().
AceFile::AceFile() : levels_(1) {}

AceFile::AceFile(Messenger& messenger) : messenger_(&messenger), levels_(1) {}

void AceFile::Refuse(const LoadRefusal& refusal) {
  refusal_ = refusal;
  if (messenger_ != nullptr) ShowOk(*messenger_, std::string(refusal.text));
}

void AceFile::SetTopLevel(PixelArray pixels, std::int16_t alphaType) {
  // Sizes are read before the pixels are moved away below; height repeats rows, which relies on a
  // square input.
  width_ = pixels.rows();
  height_ = pixels.rows();
  depth_ = static_cast<std::int16_t>(pixels.channels());
  alphaType_ = pixels.channels() == 3 ? kAlphaNone : alphaType;
  levels_.assign(1, AceImage());
  levels_.front().Receive(std::move(pixels), alphaType_);
  numMips_ = 1;
}

const AceImage& AceFile::MipLevel(std::int16_t MipNum) const {
  if (MipNum >= 0 && MipNum < numMips_) return levels_[static_cast<std::size_t>(MipNum)];
  return levels_.front();
}

std::optional<PixelArray> AceFile::Data(std::int16_t MipNum) {
  if (MipNum >= 0 && MipNum < numMips_) return levels_[static_cast<std::size_t>(MipNum)].Data();
  if (messenger_ != nullptr) ShowOk(*messenger_, kMessageNoSoup);
  return std::nullopt;
}

}  // namespace dideroz
