// The catalogue the build embedded, against the manifest it was checked with.
#include "assets/catalogue.h"

#include <gtest/gtest.h>

namespace retrace::assets {
namespace {

TEST(Catalogue, CarriesEveryAssetOfTheManifestUnderItsId) {
    ASSERT_EQ(All().size(), kAssetCount);
    // The literal count has to be changed along with the manifest.
    EXPECT_EQ(kAssetCount, 18u);
    for (std::size_t i = 0; i < kAssetCount; ++i) {
        const AssetFact& fact = kAssets[i];
        // Id values must follow the order of kAssets, since entry i is looked up as Id i.
        const Asset& asset = Get(static_cast<Id>(i));
        EXPECT_EQ(asset.name, fact.name);
        EXPECT_EQ(KindName(asset.kind), fact.kind) << fact.name;
        ASSERT_NE(asset.data, nullptr) << fact.name;
        EXPECT_GT(asset.size, 0u) << fact.name;
        // A SHA-256 digest is 32 bytes, so 64 hex digits.
        EXPECT_EQ(asset.sha256.size(), 64u) << fact.name;
        EXPECT_EQ(Find(fact.name), &asset) << fact.name;
        if (fact.lines > 0) {
            // 80 cells of 2 bytes make 160 bytes a line, so 25 lines take 4000.
            EXPECT_EQ(asset.size, static_cast<std::size_t>(fact.lines) * 160) << fact.name;
        }
    }
    EXPECT_EQ(Find("NoSuchAsset"), nullptr);
}

}  // namespace
}  // namespace retrace::assets
