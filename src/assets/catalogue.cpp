/*
 * Puts the embedded records into a table ordered by Id, built on first use, so lookup by role is a
 * plain index and lookup by name a scan of the same table.
 */
#include "assets/catalogue.h"

#include <array>

#include "assets/catalogue_data.h"

namespace retrace::assets {
namespace {

// Position must equal the Id's value: Get(Id::LogoPage) reads slot 1, filled from the second name
// here.
constexpr std::array<std::string_view, kAssetCount> kNames = {
    "EditorialPage",  "LogoPage",      "ArticlesMenuPage", "ArticleTexts", "InterviewsMenuPage",
    "InterviewTexts", "JukeBoxPage",   "JukeBoxLeavePage", "IntroPicture", "ExitPicture",
    "IntroTune",      "JukeBoxTune1",  "JukeBoxTune2",     "JukeBoxTune3", "JukeBoxTune4",
    "JukeBoxTune5",   "SystemFontSet", "SmallFontSet",
};

// Catalogue order, resolved once from the embedded records.
struct Index {
    std::array<Asset, kAssetCount> by_id{};
    Index() {
        for (std::size_t i = 0; i < kAssetCount; ++i) {
            // Stays in place when no record bears the name: null data, size 0.
            by_id[i] = Asset{kNames[i], Kind::TextPage, nullptr, 0, {}};
            for (std::size_t r = 0; r < kEmbeddedCount; ++r) {
                // No break, so the last of several records with one name wins.
                if (kEmbedded[r].name == kNames[i]) by_id[i] = kEmbedded[r];
            }
        }
    }
};

const Index& TheIndex() {
    static const Index index;
    return index;
}

}  // namespace

std::span<const Asset> All() {
    return TheIndex().by_id;
}

const Asset& Get(Id id) {
    return TheIndex().by_id[static_cast<std::size_t>(id)];
}

// The pointer refers into the static table; a name without a record still yields its placeholder,
// not nullptr.
const Asset* Find(std::string_view name) {
    for (const Asset& a : All()) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

std::string_view KindName(Kind kind) {
    switch (kind) {
        case Kind::TextPage:
            return "text-page";
        case Kind::TextBlock:
            return "text-block";
        case Kind::Pcx:
            return "pcx";
        case Kind::Hsc:
            return "hsc";
        case Kind::FontSet:
            return "font-set";
    }
    return "?";
}

}  // namespace retrace::assets
