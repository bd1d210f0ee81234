#include "audiolib/output_backend_table.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace audiolib {
namespace {

// The library takes the output a test names, else the first whose server is there: each name
// must pick one output, and the last one must be there without any server, or no output at all
// would be chosen.
TEST(OutputBackendTable, EachNamePicksOneOutputAndTheLastNeedsNoServer) {
    const auto rows = outputBackends();
    ASSERT_FALSE(rows.empty());
    std::set<std::string> names;
    for (const OutputBackendRow& row : rows) {
        ASSERT_NE(row.name, nullptr);
        EXPECT_NE(std::string(row.name), "");
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        EXPECT_NE(row.make, nullptr) << row.name;
        EXPECT_NE(row.here, nullptr) << row.name;
    }
    EXPECT_EQ(rows.back().here, &alwaysThere) << rows.back().name;
}

} // namespace
} // namespace audiolib
