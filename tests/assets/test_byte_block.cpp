/*
 * Pins down how embedded files lie in memory: an eight-byte prefix that opens with a marker, then
 * the content, with the next block directly behind.
 */
#include "embedded/test_blocks.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string_view>

TEST(ByteBlock, HoldsMarkerLengthAndTheFileBytes) {
    // The prefix sits just before content(), so the marker is 8 bytes back.
    const auto* raw = testblocks::hello.content() - 8;
    std::int32_t marker;
    // Copying avoids relying on alignment.
    std::memcpy(&marker, raw, 4);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(testblocks::hello.size(), 12u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(testblocks::hello.content()),
                               testblocks::hello.size()),
              "hello, block");
}

TEST(ByteBlock, EmptyFileGivesEmptyBlock) {
    EXPECT_EQ(testblocks::empty.size(), 0u);
    EXPECT_TRUE(testblocks::empty.bytes().empty());
}

TEST(ByteBlock, BlocksFollowEachOtherWithoutPadding) {
    // The second block starts right after the first one's last byte.
    EXPECT_EQ(testblocks::empty.content() - 8,
              testblocks::hello.content() + testblocks::hello.size());
}
