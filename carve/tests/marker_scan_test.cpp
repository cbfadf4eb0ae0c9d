#include "marker_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

using Kernel = const char* (*)(const char*, const char*, std::uint64_t*);

// The first marker text by plain search, and the line feeds before it.
std::size_t naive(std::string_view s, std::uint64_t* lfs) {
    std::size_t at = s.size();
    for (const std::string_view t : {"ENCOUNTER_", "CHALLENGE_MODE_", "COMBAT_LOG_VERSION"}) {
        const std::size_t i = s.find(t);
        if (i < at) at = i;
    }
    *lfs = 0;
    for (std::size_t i = 0; i < at; ++i) *lfs += s[i] == '\n';
    return at;
}

} // namespace

// Marker texts and their near misses at every offset against the vector blocks, cut short by the
// end of the buffer, among line feeds and GUID-like filler.
TEST(Scan, KernelsFindTheFirstMarkerText) {
    const std::string_view words[] = {"ENCOUNTER_", "CHALLENGE_MODE_", "COMBAT_LOG_VERSION", "ENCOUNTER",
                                      "CHALLENGE_MODE", "COMBAT_LOG_VERSIO", "ENCHANT_", "COMBATANT_INFO",
                                      "E_N", "CH", "CO", "EN"};
    const std::string_view filler = "0123456789ABCDEF-,\"\n ";
    std::vector<std::pair<const char*, Kernel>> kernels = {
        {"baseline", quellmir::carve::detail::find_marker_text_baseline}};
    if (quellmir::carve::detail::has_wide_kernel()) {
        kernels.emplace_back("wide", quellmir::carve::detail::find_marker_text_wide);
    }
    kernels.emplace_back("dispatched", quellmir::carve::find_marker_text);
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const std::size_t len = rng() % 400;
        while (s.size() < len) {
            if (rng() % 8 == 0) {
                s += words[rng() % std::size(words)];
            } else {
                s += filler[rng() % filler.size()];
            }
        }
        // a cut may end the buffer inside a marker text
        s.resize(rng() % (s.size() + 1));
        std::uint64_t want_lfs = 0;
        const std::size_t want = naive(s, &want_lfs);
        for (const auto& [name, kernel] : kernels) {
            std::uint64_t lfs = ~std::uint64_t{0};
            const char* got = kernel(s.data(), s.data() + s.size(), &lfs);
            ASSERT_EQ(static_cast<std::size_t>(got - s.data()), want) << name << " round " << round << " [" << s << "]";
            ASSERT_EQ(lfs, want_lfs) << name << " round " << round;
        }
    }
}
