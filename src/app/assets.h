// The front end's files compiled into the program, and the asset provider the
// shell serves the pages from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_table_data.h"
#include "shell/context.h"

namespace vernel::app {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;  // the stored stream
  std::size_t size;                      // bytes once decompressed
};

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const generated::PackedTable& table) : table_(&table) {}

  std::optional<EmbeddedAsset> find(std::string_view key) const;
  // The asset's bytes, decompressed anew on every call.
  std::optional<std::vector<std::uint8_t>> read(std::string_view key) const;
  std::vector<std::string> keys() const;  // ascending
  std::size_t size() const { return table_->count; }

  std::vector<std::string> csp_script_hashes() const;
  std::vector<std::pair<std::string, std::vector<std::string>>> csp_page_hashes() const;

 private:
  const generated::PackedTable* table_;
};

// The table generated from this build's front end.
const EmbeddedAssetTable& embedded_asset_table();

// Serves the pages from a table that outlives it (the generated one is static).
class EmbeddedAssetProvider final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssetProvider(const EmbeddedAssetTable& table) : table_(table) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override { return table_.read(key); }
  std::vector<std::string> keys() const override { return table_.keys(); }
  std::vector<std::string> csp_script_hashes() const override { return table_.csp_script_hashes(); }
  std::vector<std::pair<std::string, std::vector<std::string>>> csp_page_hashes() const override {
    return table_.csp_page_hashes();
  }

 private:
  const EmbeddedAssetTable& table_;
};

}  // namespace vernel::app
