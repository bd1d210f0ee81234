#include "audiolib/device_registry.h"

#include <gtest/gtest.h>
#include <map>

namespace audiolib {
namespace {

// Sequences of what a backend lists, each followed by what every number must say then.
struct Step {
    std::vector<OutputDevice> present;
    // Number: description, and whether it is present; numbers absent here were never given.
    std::map<std::uint32_t, std::pair<std::string, bool>> expected;
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const OutputDevice kA{"sink.a", "Speakers A"};
const OutputDevice kB{"sink.b", "Speakers B"};
const OutputDevice kC{"sink.c", "Speakers C"};

const Sequence kSequences[] = {
    {"devices are numbered from 2 in the order listed",
     {{{kA, kB, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}}}}},
    {"one that vanishes keeps its number and the others keep theirs",
     {{{kA, kB, kC}, {}},
      {{kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", false}}, {4, {"Speakers C", true}}}}}},
    {"one that returns gets its old number back, wherever the system lists it",
     {{{kA, kB, kC}, {}},
      {{kA, kC}, {}},
      {{kB, kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}, {4, {"Speakers C", true}}}}}},
    {"a new device gets the next number, never a free one",
     {{{kA, kB}, {}},
      {{kA}, {}},
      {{kA, kC},
       {{2, {"Speakers A", true}}, {3, {"Speakers B", false}}, {4, {"Speakers C", true}}}}}},
    {"the server going away leaves every number known and gone",
     {{{kA, kB}, {}},
      {{}, {{2, {"Speakers A", false}}, {3, {"Speakers B", false}}}},
      {{kA, kB}, {{2, {"Speakers A", true}}, {3, {"Speakers B", true}}}}}},
    {"a renamed device keeps its number under its new name",
     {{{kA, kB}, {}},
      {{kA, {"sink.b", "Headphones"}}, {{2, {"Speakers A", true}}, {3, {"Headphones", true}}}}}},
};

TEST(DeviceRegistry, NumbersStayWithTheirDevicesThroughAppearVanishAndReturn) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        DeviceRegistry registry;
        for (std::size_t s = 0; s < sequence.steps.size(); ++s) {
            SCOPED_TRACE(s);
            const Step& step = sequence.steps[s];
            registry.update(step.present);
            for (const auto& [number, want] : step.expected) {
                const auto entry = registry.find(number);
                ASSERT_TRUE(entry) << number;
                EXPECT_EQ(entry->device.description, want.first) << number;
                EXPECT_EQ(entry->present, want.second) << number;
            }
        }
    }
}

TEST(DeviceRegistry, NumbersNeverGivenAreUnknown) {
    DeviceRegistry registry;
    registry.update({kA});
    for (const std::uint32_t number : {0u, 1u, 3u, 128u, UINT32_MAX}) {
        EXPECT_FALSE(registry.find(number)) << number;
    }
}

} // namespace
} // namespace audiolib
