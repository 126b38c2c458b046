// The resource base: counts, deferred destruction, the registry's
// broadcasts and video-memory reclaim against a test backend whose free
// memory grows by what each withdrawal gives back.
#include <gtest/gtest.h>

#include <vector>

#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/tests/test_backend.h"

namespace {

constexpr unsigned long kMiB = 1ul << 20;

TEST(HWResourceTest, LastReleaseDestroysAtOnceOrOnTheDeadList) {
  TestBackend backend;
  auto* plain = new TestResource(&backend, 100, false, true);
  auto* gpu = new TestResource(&backend, 100, true, true);
  const int plainId = plain->Id(), gpuId = gpu->Id();

  EXPECT_EQ(2, plain->AddUse());
  EXPECT_EQ(1, plain->GetUseCount());
  EXPECT_EQ(1, plain->ReleaseUse());
  EXPECT_EQ(0, plain->GetUseCount());
  EXPECT_EQ(0, plain->Release());
  EXPECT_NE(0ul, TestResource::DestroyedOn(plainId));

  // Released by its creator while a command buffer still uses it: the
  // buffer's ReleaseUse is the last reference.
  gpu->AddUse();
  EXPECT_EQ(1, gpu->Release());
  EXPECT_EQ(0, gpu->ReleaseUse());
  EXPECT_EQ(0ul, TestResource::DestroyedOn(gpuId));
  IHWResource::FreeDeadResource(&backend);
  EXPECT_NE(0ul, TestResource::DestroyedOn(gpuId));
  IHWResource::OnDeleteDeviceObjects(&backend);
}

TEST(HWResourceTest, DeviceBroadcastsAndForgettingABackend) {
  TestBackend backend;
  auto* a = new TestResource(&backend, 10, true, false);
  auto* b = new TestResource(&backend, 20, true, false);
  EXPECT_EQ(30, IHWResource::GetMemoryUsed());
  IHWResource::OnLostDeviceObjects(&backend);
  EXPECT_FALSE(a->HasResource());
  EXPECT_FALSE(b->HasResource());
  IHWResource::OnRestoreDeviceObjects(&backend);
  EXPECT_TRUE(a->HasResource());

  // Forgotten: the live list goes, the resources stay until released; with
  // their copies dropped they are destroyed at once.
  IHWResource::OnLostDeviceObjects(&backend);
  IHWResource::OnDeleteDeviceObjects(&backend);
  EXPECT_EQ(0u, IHWResource::s_HWResourceManager.count(&backend));
  const int id = a->Id();
  a->Release();
  b->Release();
  EXPECT_NE(0ul, TestResource::DestroyedOn(id));
  IHWResource::OnLostDeviceObjects(&backend);  // no list: ignored
}

TEST(HWResourceTest, FreeUnusedWithdrawsOnlyUnreferencedResources) {
  TestBackend backend;
  auto* idle = new TestResource(&backend, kMiB, true, true);
  auto* used = new TestResource(&backend, kMiB, true, true);
  used->AddUse();
  IHWResource::FreeUnusedResources(&backend);
  EXPECT_EQ(1, idle->Withdrawals());
  EXPECT_EQ(0, used->Withdrawals());
  used->ReleaseUse();
  idle->Release();
  used->Release();
  IHWResource::FreeDeadResource(&backend);
  IHWResource::OnDeleteDeviceObjects(&backend);
}

// Resources of 8 MiB each with use counts 0, 1, 2 and 3, all rebuildable;
// the backend starts with `free` bytes.
struct VramCase {
  const char* name;
  unsigned long free;
  unsigned long request;
  unsigned int level;
  bool result;
  std::vector<int> withdrawn;  // per use count 0..3
};

TEST(HWResourceTest, RequestVRAMWidensItsVictimsWithTheLevel) {
  const unsigned long kAll = ~0u;
  const VramCase cases[] = {
      {"request below free memory touches nothing", 64 * kMiB, 10 * kMiB, kAll, true, {0, 0, 0, 0}},
      {"level 0 takes only unused ones and fails", 1 * kMiB, 30 * kMiB, 0, false, {2, 0, 0, 0}},
      {"level 1 adds those used once", 1 * kMiB, 20 * kMiB, 1, true, {2, 1, 0, 0}},
      {"level 2 never takes one used three times", 1 * kMiB, 100 * kMiB, 2, false, {2, 1, 1, 0}},
      {"every level takes all", 1 * kMiB, 100 * kMiB, kAll, false, {2, 1, 1, 1}},
      {"all levels stop as soon as it fits", 1 * kMiB, 30 * kMiB, kAll, true, {2, 1, 1, 0}},
      {"above the request and 20 MiB ends pass 1 at once", 16 * kMiB, 17 * kMiB, 0, true, {1, 0, 0, 0}},
      // 12 MiB, then 20 MiB free: above the request but not above the floor,
      // so pass 1 runs on; after it the request alone decides.
      {"the 20 MiB floor of pass 1", 4 * kMiB, 5 * kMiB, 0, true, {2, 0, 0, 0}},
  };
  for (const VramCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend backend;
    backend.freeMemory = c.free;
    std::vector<TestResource*> resources;
    const int uses[] = {0, 0, 1, 2, 3};
    for (int n : uses) {
      auto* r = new TestResource(&backend, 8 * kMiB, true, true);
      for (int u = 0; u < n; ++u) r->AddUse();
      resources.push_back(r);
    }
    EXPECT_EQ(c.result, IHWResource::RequestVRAM(c.request, &backend, c.level));
    std::vector<int> withdrawn(4, 0);
    for (size_t i = 0; i < resources.size(); ++i) withdrawn[static_cast<size_t>(uses[i])] += resources[i]->Withdrawals();
    EXPECT_EQ(c.withdrawn, withdrawn);
    for (size_t i = 0; i < resources.size(); ++i) {
      for (int u = 0; u < uses[i]; ++u) resources[i]->ReleaseUse();
      resources[i]->Release();
    }
    IHWResource::FreeDeadResource(&backend);
    IHWResource::OnDeleteDeviceObjects(&backend);
  }
  TestBackend unknown;
  unknown.freeMemory = 0;
  EXPECT_FALSE(IHWResource::RequestVRAM(1, &unknown, ~0u));
}

}  // namespace
