/*
 * Identifies file contents by digest and keeps the resulting keys in a text record, one key per
 * line under a fixed header. The constructor loads the record into a set for lookups and a vector
 * that preserves age; Add extends both under one mutex, and nothing reaches the disk until Save
 * runs. Save reads the record again and merges before writing. Trouble with the record file is
 * swallowed on both loading and saving, since losing entries costs repeated work, not correctness.
 */
#include "core/verified_streams.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/compressor.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "core/platform.h"
#include "core/replacement.h"
#include "core/utf8_path.h"

namespace dideroz {

namespace {

// The first line of the record; a file that does not start with it is not
// taken.
constexpr std::string_view kRecordHeader = "dideroz verified streams 1\n";

// An empty path, a missing or non-regular file, a foreign header and a failed read all give an
// empty list, so callers need no error handling.
std::vector<std::string> RecordLines(const std::string& path) {
  std::vector<std::string> lines;
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(PathFromUtf8(path), error)) return lines;
  try {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(kRecordHeader)) return lines;
    std::size_t at = kRecordHeader.size();
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) break;  // a cut-off last line
      if (end > at) lines.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
  } catch (const FileError&) {
    lines.clear();
  }
  return lines;
}

}  // namespace

void FileDigest::Add(std::span<const std::uint8_t> piece) {
  length_ += piece.size();
  // Both checksums continue from their previous value, so the split into pieces does not matter:
  // the result equals one pass over the whole file. This relies on the starting values 0 for the
  // CRC and 1 for Adler-32.
  crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
  adler_ = libdeflate_adler32(adler_, piece.data(), piece.size());
}

std::string FileDigest::Key(Compressor compressor) const {
  const std::string library =
      compressor == Compressor::Zlib ? std::string("zlib-") + zlibVersion() : "libdeflate-" LIBDEFLATE_VERSION_STRING;
  char digest[64];
  // The longest text is 39 characters (a 20-digit length, two 8-digit sums, three spaces), so it
  // fits. With no bytes added it is " 0 00000000 00000001".
  std::snprintf(digest, sizeof digest, " %llu %08x %08x", static_cast<unsigned long long>(length_),
                static_cast<unsigned>(crc_), static_cast<unsigned>(adler_));
  return std::string(CompressorName(compressor)) + " " + library + digest;
}

std::string DigestKey(std::span<const std::uint8_t> file, Compressor compressor) {
  FileDigest digest;
  digest.Add(file);
  return digest.Key(compressor);
}

std::string VerifiedStreams::DefaultPath() {
#ifdef _WIN32
  const std::optional<std::string> local = EnvironmentValue("LOCALAPPDATA");
  if (!local || local->empty()) return {};
  return *local + "\\DiderOz\\verified-streams";
#else
  std::optional<std::string> cache = EnvironmentValue("XDG_CACHE_HOME");
  // A relative cache path is ignored like an unset one, and the home folder is used instead.
  if (!cache || cache->empty() || cache->front() != '/') {
    const std::optional<std::string> home = EnvironmentValue("HOME");
    if (!home || home->empty()) return {};
    cache = *home + "/.cache";
  }
  return *cache + "/dideroz/verified-streams";
#endif
}

VerifiedStreams::VerifiedStreams(std::string path) : path_(std::move(path)) {
  for (std::string& line : RecordLines(path_)) {
    // The set takes a copy, so the line can still be moved into the vector afterwards; repeated
    // lines keep their first place.
    if (keys_.insert(line).second) order_.push_back(std::move(line));
  }
  loaded_ = order_.size();
}

bool VerifiedStreams::Has(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return keys_.count(key) != 0;
}

void VerifiedStreams::Add(const std::string& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.insert(key).second) order_.push_back(key);
}

void VerifiedStreams::Save() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Entries are only ever appended, so an unchanged count means there is nothing new to write.
  if (path_.empty() || order_.size() == loaded_) return;
  // What another run wrote meanwhile comes first, then this run's news.
  std::vector<std::string> merged = RecordLines(path_);
  std::unordered_set<std::string> seen(merged.begin(), merged.end());
  for (const std::string& key : order_) {
    if (seen.insert(key).second) merged.push_back(key);
  }
  // The front of the list is dropped because it is oldest: 200003 merged entries give a skip of 3
  // and the last 200000 are written.
  const std::size_t skip = merged.size() > kMostEntries ? merged.size() - kMostEntries : 0;
  std::string text(kRecordHeader);
  for (std::size_t i = skip; i < merged.size(); ++i) text += merged[i] + "\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  try {
    std::error_code error;
    // The error code is not examined: if the folder is still missing, the write below is what
    // fails.
    std::filesystem::create_directories(PathFromUtf8(path_).parent_path(), error);
    if (std::filesystem::exists(PathFromUtf8(path_), error)) {
      ReplaceFileAtomically(path_, bytes);
    } else {
      WriteNewFile(path_, bytes);
    }
  } catch (const std::exception&) {
    // Only a saving of work is lost.
  }
}

}  // namespace dideroz
