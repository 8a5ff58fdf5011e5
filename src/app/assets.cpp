/*
 * Looks up, decompresses and lists the assets of the generated table. find hashes the key with the
 * table's seed, takes the displacement pair of the key's bucket, and computes the one slot where
 * the key can sit; it then confirms the match by comparing the stored key. Each lookup therefore
 * costs one hash and one string comparison. read builds on find and decompresses the brotli stream
 * into a buffer of the recorded size. keys and the CSP accessors copy the static data into owned
 * strings.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <stdexcept>

namespace vernel::app {

const EmbeddedAssetTable& embedded_asset_table() {
  // A function-local static, so the table is built once on first use with thread-safe
  // initialisation.
  static const EmbeddedAssetTable table(generated::kTable);
  return table;
}

std::optional<EmbeddedAsset> EmbeddedAssetTable::find(std::string_view key) const {
  // This guard prevents the modulo by count inside slot_of when the table is empty.
  if (table_->count == 0) return std::nullopt;
  const std::uint64_t h = generated::key_hash(key, table_->seed);
  const std::uint32_t d = table_->displacements[generated::bucket_of(h, table_->bucket_count)];
  const generated::PackedAsset& e = table_->entries[generated::slot_of(h, d, table_->count)];
  // A perfect hash maps every key, present or not, to some slot, so an absent key shows only as a
  // mismatch here.
  if (std::string_view(e.key, e.key_size) != key) return std::nullopt;
  return EmbeddedAsset{std::string_view(e.key, e.key_size), {e.data, e.data_size}, e.raw_size};
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::read(std::string_view key) const {
  const auto asset = find(key);
  if (!asset) return std::nullopt;
  std::vector<std::uint8_t> out(asset->size);
  std::size_t size = out.size();
  // The stream was made by this build; one that does not decode to its
  // recorded size is a broken build, not a missing asset.
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != out.size()) {
    throw std::logic_error("embedded asset " + std::string(key) + " does not decompress");
  }
  return out;
}

std::vector<std::string> EmbeddedAssetTable::keys() const {
  std::vector<std::string> out;
  out.reserve(table_->count);
  for (std::size_t i = 0; i < table_->count; ++i) {
    // sorted holds entry indices in key order, so keys come out ascending even though the entries
    // sit in slot order.
    const generated::PackedAsset& e = table_->entries[table_->sorted[i]];
    out.emplace_back(e.key, e.key_size);
  }
  return out;
}

std::vector<std::string> EmbeddedAssetTable::csp_script_hashes() const {
  return {table_->csp_script_hashes, table_->csp_script_hashes + table_->csp_script_hash_count};
}

std::vector<std::pair<std::string, std::vector<std::string>>> EmbeddedAssetTable::csp_page_hashes() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (std::size_t i = 0; i < table_->csp_page_hash_count; ++i) {
    const generated::PackedPageHashes& p = table_->csp_page_hashes[i];
    out.emplace_back(p.page, std::vector<std::string>(p.hashes, p.hashes + p.count));
  }
  return out;
}

}  // namespace vernel::app
