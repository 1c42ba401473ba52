// Instances, adapters and devices: the ranking, the validation layer really
// being there, and limits reported as requested and checked against the
// adapter.
#include <vulkan/vulkan.h>

#include "gpu/device_impl.h"
#include "gpu/tests/gpu_test_support.h"

namespace gpu::test {
namespace {

// Needs no device. Under HighPerformance each type in the list must rank strictly lower, that is,
// more preferred, than the one after it; under LowPower integrated must come before discrete.
TEST(AdapterRank, DiscreteBeforeIntegratedBeforeVirtualBeforeCpu) {
  const AdapterType order[] = {AdapterType::DiscreteGpu, AdapterType::IntegratedGpu,
                               AdapterType::VirtualGpu, AdapterType::Cpu, AdapterType::Other};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(adapter_rank(order[i], PowerPreference::HighPerformance),
              adapter_rank(order[i + 1], PowerPreference::HighPerformance));
  }
  EXPECT_LT(adapter_rank(AdapterType::IntegratedGpu, PowerPreference::LowPower),
            adapter_rank(AdapterType::DiscreteGpu, PowerPreference::LowPower));
}

class DeviceTest : public GpuTest {};

TEST_F(DeviceTest, AdaptersAreListedBestFirst) {
  const auto adapters = test_device().instance.enumerate_adapters();
  ASSERT_FALSE(adapters.empty());
  // Neighbouring adapters may share a type and so a rank, hence the non-strict comparison.
  for (size_t i = 0; i + 1 < adapters.size(); ++i) {
    EXPECT_LE(adapter_rank(adapters[i].info().device_type, PowerPreference::HighPerformance),
              adapter_rank(adapters[i + 1].info().device_type, PowerPreference::HighPerformance));
  }
  // The software driver is only taken when asked for or when it is alone.
  RequestAdapterOptions fallback;
  fallback.force_fallback_adapter = true;
  auto cpu = test_device().instance.request_adapter(fallback);
  // A machine without a CPU adapter makes this request fail, so the type is checked only when one
  // comes back.
  if (cpu) {
    EXPECT_EQ(cpu->info().device_type, AdapterType::Cpu);
  }
}

TEST_F(DeviceTest, ValidationLayerIsLoadedAndReports) {
  if (!validation_requested()) GTEST_SKIP() << "SKORV_VALIDATION is not 1";
  ASSERT_TRUE(test_device().instance.validation_enabled());
  // Break a rule on purpose, past the layer's own checks: anisotropic
  // filtering without the feature being enabled... or a zero-sized buffer.
  VkDevice raw = device().impl()->device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  // Sampled just before the call so that only messages caused by this vkCreateBuffer raise the
  // count.
  const uint64_t before = validation_issue_count();
  // The driver may still hand back a buffer; it is destroyed at once so it does not outlive the
  // test.
  if (vkCreateBuffer(raw, &info, nullptr, &buffer) == VK_SUCCESS && buffer != VK_NULL_HANDLE) {
    vkDestroyBuffer(raw, buffer, nullptr);
  }
  EXPECT_GT(validation_issue_count(), before) << "the validation layer said nothing";
  bool named_rule = false;
  // take_validation_messages drains the pending texts; the rule's identifier must appear in at
  // least one of them.
  for (const auto& m : take_validation_messages()) {
    named_rule = named_rule || m.find("VUID-VkBufferCreateInfo-size") != std::string::npos;
  }
  EXPECT_TRUE(named_rule);
  // Resets the baseline so TearDown does not fail the test for the message it provoked on purpose.
  forgive_validation_messages();
}

TEST_F(DeviceTest, LimitsAreReportedAsRequested) {
  // The software driver allows finer uniform offsets; the device still says 256.
  EXPECT_EQ(device().limits().min_uniform_buffer_offset_alignment, 256u);
  EXPECT_EQ(device().limits().max_texture_dimension_2d, 4096u);
  // The adapter may allow anything up to 256, so the 256 the device reports is the requested
  // value.
  EXPECT_LE(test_device().adapter.limits().min_uniform_buffer_offset_alignment, 256u);
}

TEST_F(DeviceTest, RequestedLimitsBeyondTheAdapterAreRefused) {
  const Limits have = test_device().adapter.limits();
  struct Case {
    const char* name;
    Limits limits;
    const char* error;
  };
  // Each case sets one field of an otherwise default Limits beyond what the adapter gives;
  // request_device must fail with a message naming that rule.
  std::vector<Case> cases;
  {
    Limits l;
    // Twice the adapter's own maximum is out of reach on any driver.
    l.max_texture_dimension_2d = have.max_texture_dimension_2d * 2;
    cases.push_back({"texture size", l, "limit max_texture_dimension_2d of"});
  }
  {
    Limits l;
    l.max_bind_groups = have.max_bind_groups + 1;
    cases.push_back({"bind groups", l, "limit max_bind_groups of"});
  }
  {
    Limits l;
    l.min_uniform_buffer_offset_alignment = 3;
    cases.push_back({"not a power of two", l, "is not a power of two"});
  }
  // Only an adapter alignment above 1 has a finer power of two below it, for example 64 halved to
  // 32.
  if (have.min_uniform_buffer_offset_alignment > 1) {
    Limits l;
    l.min_uniform_buffer_offset_alignment = have.min_uniform_buffer_offset_alignment / 2;
    cases.push_back({"finer alignment", l, "is finer than the adapter's"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDescriptor d;
    d.label = "too-much";
    d.required_limits = c.limits;
    auto device = test_device().adapter.request_device(d);
    ASSERT_FALSE(device.ok());
    EXPECT_NE(device.error().find(c.error), std::string::npos) << device.error();
  }
}

}  // namespace
}  // namespace gpu::test
