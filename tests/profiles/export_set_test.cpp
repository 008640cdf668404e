// Each profile's library exports exactly the built exports the export table
// gives it, and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/library.h"

namespace {

// Reads the export table, skipping blank and # lines. Each row gives name, state, convention,
// Linux name, Windows name, then one version per profile. Returns the Linux names of rows that are
// built and whose version in `column` is not "-".
std::set<std::string> tableExports(int column) {
    std::ifstream in(std::string(TICKORA_SOURCE_DIR) + "/src/profiles/exports.txt");
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, state, convention, linux, windows, versions[TICKORA_PROFILE_COUNT];
        fields >> name >> state >> convention >> linux >> windows;
        // A row with fewer version fields leaves the rest empty, which is not "-".
        for (auto& v : versions) fields >> v;
        if (state == "built" && versions[column] != "-") names.insert(linux);
    }
    return names;
}

TEST(ExportSet, EveryProfileExportsExactlyItsTable) {
    for (int i = 0; i < TICKORA_PROFILE_COUNT; ++i) {
        const std::string profile = test_support::kProfiles[i];
        std::set<std::string> want = tableExports(i);
        // An empty set would stop the test here rather than compare against nothing.
        ASSERT_FALSE(want.empty());
        // Set equality catches both missing and extra symbols.
        EXPECT_EQ(test_support::definedDynamicSymbols(test_support::libraryPath(profile)), want) << profile;
    }
}

TEST(ExportSet, VersionIsTheSameEverywhere) {
    for (const char* profile : test_support::kProfiles) {
        test_support::Library lib(profile);
        EXPECT_EQ(lib.getVersion(), TICKORA_VERSION) << profile;
    }
}

}  // namespace
