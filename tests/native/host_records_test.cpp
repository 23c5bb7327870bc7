/*
 * Checks how unsigned host axis values become signed stored ones, how outputs reach the six axis
 * inputs, and how the interface and type records are filled. StoreOutput writes a value to both
 * the state's staging array and the inputs, while StoreVirtualOutput writes the staging array
 * alone until ApplyVirtualOutputs copies the whole set across. The interface record is built
 * inside the shared state from the connected flag and then copied out for the host, with its count
 * limited on the way.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/host_records.h"

namespace tavo {
namespace {

// Flipping the top bit equals subtracting 2^31, so the host's centre 0x80000000 becomes 0 and the
// order of values is kept.
TEST(AxisEncoding, FlipsTheTopBit) {
  const struct {
    uint32_t host;
    int32_t stored;
  } cases[] = {{0x80000000u, 0},
               {0u, INT32_MIN},
               {0xFFFFFFFFu, INT32_MAX},
               {0x80000001u, 1},
               {0x7FFFFFFFu, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(EncodeAxisValue(c.host), c.stored) << std::hex << c.host;
}

TEST(AxisEncoding, FractionsOfFullDeflection) {
  EXPECT_EQ(HostAxisValue(0.0), 0x80000000u);
  EXPECT_EQ(HostAxisValue(1.0), 0xFFFFFFFFu);
  // The range is symmetric about 0x80000000: 0xFFFFFFFF lies 0x7FFFFFFF above it and 1 lies
  // 0x7FFFFFFF below, so even clamped input stops short of 0.
  EXPECT_EQ(HostAxisValue(-1.0), 1u);
  EXPECT_EQ(HostAxisValue(2.0), 0xFFFFFFFFu) << "clamped";
  EXPECT_EQ(HostAxisValue(-5.0), 1u);
  EXPECT_EQ(EncodeAxisValue(HostAxisValue(0.5)), 1073741824);
}

class AxisExports : public ::testing::Test {
protected:
  SharedPluginState state{};
  AxisInputArray inputs[6] = {};
  int32_t Input(int i) { return inputs[i].load(); }
};

TEST_F(AxisExports, SetOutputStoresIntoBothArrays) {
  state.connected = 1;
  EXPECT_EQ(StoreOutput(state, inputs, 3, 0x80000010u), 1);
  EXPECT_EQ(Input(3), 16);
  EXPECT_EQ(state.virtualOutputs[3], 16);
  // A following ExecuteVirtual keeps the value.
  EXPECT_EQ(ApplyVirtualOutputs(state, inputs), 1);
  EXPECT_EQ(Input(3), 16);
}

TEST_F(AxisExports, IndexAboveFiveChangesNothing) {
  // The calls return the connected field itself; 7 tells that apart from a plain true.
  state.connected = 7;
  // 6 is the first index past the end; the other two would be negative as signed numbers and slip
  // under a signed "less than 6" check.
  for (uint32_t index : {6u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_EQ(StoreOutput(state, inputs, index, 0u), 7);
    EXPECT_EQ(StoreVirtualOutput(state, index, 0u), 7);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Input(i), 0);
    EXPECT_EQ(state.virtualOutputs[i], 0);
  }
}

TEST_F(AxisExports, StagedValuesApplyAllAtOnce) {
  // Each slot gets its own value, i + 1 after encoding, so swapped or repeated slots would show.
  for (uint32_t i = 0; i < 6; ++i)
    StoreVirtualOutput(state, i, 0x80000000u + i + 1);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Input(i), 0) << "staging alone leaves AxisInputs";
  ApplyVirtualOutputs(state, inputs);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Input(i), i + 1);
}

TEST_F(AxisExports, WithoutAPanelOnlyTheStagingChanges) {
  StoreOutput(state, nullptr, 0, 0u);
  EXPECT_EQ(state.virtualOutputs[0], INT32_MIN);
  EXPECT_EQ(ApplyVirtualOutputs(state, nullptr), 0);
}

TEST(InterfaceRecord, NamesOnlyWhenConnected) {
  const uint32_t refs[6] = {11, 22, 33, 44, 55, 66};
  SharedPluginState state{};
  // A stale count shows that the build writes zero even when nothing is connected.
  state.interfaceIO.inputCount = 9;
  BuildInterfaceIO(state, 1, refs);
  EXPECT_EQ(state.interfaceIO.outputCount, 0u);
  EXPECT_EQ(state.interfaceIO.inputCount, 0u);
  EXPECT_EQ(state.interfaceIO.outputNames[0], 0u);

  state.connected = 1;
  BuildInterfaceIO(state, 1, refs);
  EXPECT_EQ(state.interfaceIO.outputCount, 6u);
  EXPECT_EQ(state.interfaceIO.outputNames[5], 66u);
}

// Another process of the session may have written the shared record: the
// host's copy has a count of at most six and this library's own names.
TEST(InterfaceRecord, TheHostsCopyHoldsACountToSixAndOwnNames) {
  const uint32_t refs[6] = {11, 22, 33, 44, 55, 66};
  const struct {
    uint32_t written;
    uint32_t copied;
  } cases[] = {{0, 0}, {6, 6}, {3, 3}, {7, 6}, {4088, 6}, {0xFFFFFFFFu, 6}, {0x80000000u, 6}};
  for (const auto& c : cases) {
    SharedPluginState state{};
    state.connected = 1;
    BuildInterfaceIO(state, 1, refs);
    // Changing the record after the build stands in for the foreign write, so the copy has to
    // limit the count and ignore the stored names.
    state.interfaceIO.outputCount = c.written;
    for (uint32_t& name : state.interfaceIO.outputNames)
      name = 0xDEADBEEF; // an address of the other process's choosing
    InterfaceIO out;
    CopyInterfaceIO(state, refs, &out);
    EXPECT_EQ(out.outputCount, c.copied) << c.written;
    // Names are all or nothing: a count of 3 still carries all six, and only a count of 0 blanks
    // them.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(out.outputNames[i], c.copied ? refs[i] : 0u) << c.written << " slot " << i;
  }
}

TEST(InterfaceRecord, AxisNamesSitInSlotsOf32Bytes) {
  EXPECT_EQ(sizeof kAxisNames, 6u * 32u);
  EXPECT_STREQ(kAxisNames.names[3], "TAVO SWAY");
  EXPECT_STREQ(kAxisNames.names[4], "TAVO SURGE");
}

TEST(TypeRecord, WritesTwentyTwoBytesOnly) {
  unsigned char buffer[40];
  std::memset(buffer, 0xCC, sizeof buffer);
  FillPluginTypeInfo(reinterpret_cast<PluginTypeInfo*>(buffer));
  // Two strings of ten characters, each with its terminator, make 22 bytes; memcmp is needed
  // because a string compare would stop at the first terminator.
  EXPECT_EQ(std::memcmp(buffer, "Interface3\0QuorinTAVO\0", 22), 0);
  for (size_t i = 22; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], 0xCC) << i;
}

} // namespace
} // namespace tavo
