# Builds web/ and packs web/dist into a generated C++ asset table.
set(VERNEL_ASSET_TABLE_CPP "")
