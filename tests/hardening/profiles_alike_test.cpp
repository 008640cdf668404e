// Exports that two profiles carry in the same version behave alike: every
// golden case recorded from one profile's library (result, output areas,
// console bytes, files; tests/win32/golden_format.h) is byte for byte the
// case recorded from the other's, time stamps aside. The cases cover every
// export over typical and hostile packets.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "golden_format.h"
#include "support/library.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Export (Windows name) -> the version each profile carries ("yes", "older",
// "stub" or "-"), from the export table.
std::map<std::string, std::vector<std::string>> versions() {
    std::map<std::string, std::vector<std::string>> v;
    std::ifstream in(std::string(TICKORA_SOURCE_DIR) + "/src/profiles/exports.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name, state, convention, linux, windows;
        f >> name >> state >> convention >> linux >> windows;
        auto& row = v[windows];
        for (std::string p; f >> p;) row.push_back(p);
    }
    return v;
}

// The Windows export name a case file records (its second string).
std::string exportOf(const std::string& c) {
    uint32_t n;
    std::memcpy(&n, c.data() + 4, 4);
    uint32_t m;
    std::memcpy(&m, c.data() + 8 + n, 4);
    return c.substr(12 + n, m);
}

TEST(ProfilesAlike, SameVersionSameBytes) {
    const std::string golden = std::string(TICKORA_BUILD_DIR) + "/tests/win32/golden/";
    const auto table = versions();
    size_t compared = 0;
    for (int a = 0; a < TICKORA_PROFILE_COUNT; ++a) {
        DIR* d = opendir((golden + test_support::kProfiles[a]).c_str());
        ASSERT_NE(d, nullptr) << "golden cases of " << test_support::kProfiles[a];
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 5 || name.substr(name.size() - 5) != ".case") continue;
            const std::string first = slurp(golden + test_support::kProfiles[a] + "/" + name);
            const auto row = table.find(exportOf(first));
            ASSERT_NE(row, table.end()) << name;
            for (int b = a + 1; b < TICKORA_PROFILE_COUNT; ++b) {
                if (row->second[a] != row->second[b]) continue;
                const std::string second = slurp(golden + test_support::kProfiles[b] + "/" + name);
                EXPECT_EQ(golden_format::maskStamps(first), golden_format::maskStamps(second))
                    << name << ": " << test_support::kProfiles[a] << " and " << test_support::kProfiles[b];
                ++compared;
            }
        }
        closedir(d);
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
