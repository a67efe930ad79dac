/*
 * Serves lookups straight from the embedded record table, by index or by a linear scan of names,
 * so what it returns stays valid for the whole run.
 */
#include "assets/catalogue.h"

#include "assets/catalogue_data.h"

namespace retrace::assets {

std::span<const Asset> All() {
    return kEmbedded;
}

// The id is itself the index, with no range check, so it must be below kAssetCount.
const Asset& Get(Id id) {
    return kEmbedded[static_cast<std::size_t>(id)];
}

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
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind lacks its case.
    return "?";
}

}  // namespace retrace::assets
