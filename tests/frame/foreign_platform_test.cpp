// The seams a second platform plugs into: selectors and blocks of another
// machine behind the address space, and modules of another machine behind
// the kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"
#include "platform/machine.h"
#include "platform/memory/address_space.h"
#include "platform/memory/global_heap.h"

namespace qz::mem {
namespace {

// Two tiles of one 96 KB block (each reaching to the block's end, as a
// real machine's tiles do), and blocks it makes on request.
class FakeSelectors final : public SelectorSource {
public:
    static constexpr std::uint16_t kFirst = 0x1237;
    static constexpr std::uint16_t kSecond = kFirst + 8;
    FakeSelectors() : memory_(0x18000, 0) {}
    Segment segment(std::uint16_t selector) const override {
        std::uint8_t* base = const_cast<std::uint8_t*>(memory_.data());
        if (selector == kFirst) return {base, 0x10000, 0x18000};
        if (selector == kSecond) return {base + 0x10000, 0x8000, 0x8000};
        if (const auto it = made_.find(selector); it != made_.end())
            return {const_cast<std::uint8_t*>(it->second.data()), static_cast<std::uint32_t>(it->second.size()),
                    static_cast<std::uint32_t>(it->second.size())};
        return {};
    }
    std::uint16_t map_block(std::uint32_t size) override {
        const auto selector = static_cast<std::uint16_t>(0x2007 + 8 * made_.size());
        made_[selector].assign(size, 0);
        return selector;
    }
    bool unmap_block(std::uint16_t selector) override { return made_.erase(selector) == 1; }
    std::vector<std::uint8_t> memory_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> made_;
};

struct ForeignCase {
    FarPtr at;
    std::uint32_t length;
    bool huge;
    bool faults;
};

class ForeignAccess : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignAccess, SelectorsTheSpaceDoesNotHoldResolveThroughTheSource) {
    FakeSelectors source;
    AddressSpace space;
    space.set_selector_source(&source);
    const ForeignCase& c = GetParam();
    const auto access = [&] { return c.huge ? space.huge_span(c.at, c.length) : space.span(c.at, c.length); };
    if (c.faults) {
        EXPECT_THROW(access(), MemoryFault);
        return;
    }
    const auto s = access();
    const std::size_t base = c.at.selector() == FakeSelectors::kSecond ? 0x10000 : 0;
    EXPECT_EQ(s.data(), source.memory_.data() + base + c.at.offset());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignAccess,
    ::testing::Values(ForeignCase{FarPtr(FakeSelectors::kFirst, 0xFFFE), 2, false, false},
                      ForeignCase{FarPtr(FakeSelectors::kFirst, 0xFFFE), 4, false, true},   // one segment: 64 KB
                      ForeignCase{FarPtr(FakeSelectors::kFirst, 0xFFFE), 4, true, false},   // huge: on in the block
                      ForeignCase{FarPtr(FakeSelectors::kFirst, 0), 0x18001, true, true},   // past the block
                      ForeignCase{FarPtr(FakeSelectors::kSecond, 0x7FFF), 1, false, false},
                      ForeignCase{FarPtr(FakeSelectors::kSecond, 0x7FFF), 2, false, true},
                      ForeignCase{FarPtr(0x4447, 0), 1, false, true},                     // unknown selector
                      ForeignCase{FarPtr(0, 0), 1, false, true}));

TEST(ForeignSelectors, BlocksAndQueriesGoToTheSource) {
    FakeSelectors source;
    AddressSpace space;
    space.set_selector_source(&source);
    GlobalHeap heap(space);
    const GlobalHandle h = heap.alloc(GMEM_MOVEABLE, 300);
    ASSERT_NE(h, 0);
    const FarPtr block = heap.lock(h);
    ASSERT_EQ(source.made_.count(block.selector()), 1u) << "the heap's block is the source's";
    space.write_u16(FarPtr(block.selector(), 298), 0xBEEF);
    EXPECT_EQ(source.made_[block.selector()][298], 0xEF);
    EXPECT_TRUE(space.is_valid_selector(FakeSelectors::kFirst));
    EXPECT_EQ(space.segment_size(FakeSelectors::kSecond), 0x8000u);
    EXPECT_EQ(space.block_size(FakeSelectors::kFirst), 0x18000u);

    std::memcpy(source.memory_.data() + 0x10000 + 0x7FFC, "ab\0", 3);
    EXPECT_EQ(space.c_string(FarPtr(FakeSelectors::kSecond, 0x7FFC)).size(), 2u);
    source.memory_[0x17FFF] = 'x';
    EXPECT_THROW(space.c_string(FarPtr(FakeSelectors::kSecond, 0x7FFF)), MemoryFault) << "no terminator in the limit";

    EXPECT_EQ(heap.free(h), 0);
    EXPECT_TRUE(source.made_.empty());
}

// The other machine's own blocks, by handle (a dialog's device blocks).
class FakeBlocks final : public ForeignBlocks {
public:
    FarPtr lock(GlobalHandle handle) override {
        asked.push_back(handle);
        return handle == 0x0456 ? FarPtr(0x0457, 0) : FarPtr{};
    }
    bool unlock(GlobalHandle handle) override {
        asked.push_back(handle);
        return false;
    }
    std::uint32_t size(GlobalHandle handle) const override { return handle == 0x0456 ? 0x40 : 0; }
    std::vector<GlobalHandle> asked;
};

TEST(ForeignBlocks, HandlesTheHeapDoesNotHoldAreLockedByTheMachine) {
    AddressSpace space;
    GlobalHeap heap(space);
    const GlobalHandle own = heap.alloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(own, 0);
    EXPECT_TRUE(heap.lock(0x0456).is_null()) << "no foreign blocks: an unknown handle is no block";
    FakeBlocks blocks;
    heap.set_foreign_blocks(&blocks);
    EXPECT_EQ(heap.lock(0x0456), FarPtr(0x0457, 0));
    EXPECT_FALSE(heap.unlock(0x0456));
    EXPECT_EQ(heap.size(0x0456), 0x40u);
    EXPECT_FALSE(heap.holds(0x0456));
    EXPECT_TRUE(heap.lock(0x0556).is_null());
    EXPECT_TRUE(heap.lock(0).is_null()) << "a null handle is never asked of the machine";
    EXPECT_FALSE(heap.lock(own).is_null());
    EXPECT_FALSE(heap.unlock(own));
    EXPECT_EQ(blocks.asked, (std::vector<GlobalHandle>{0x0456, 0x0456, 0x0556})) << "the heap's own handles stay its own";
}

// The other machine's modules: the caller (0x02F6) and a printer driver it
// loads as 0x0516; every question is written down.
class FakeModules final : public kernel::ForeignModules {
public:
    std::string file_name(kernel::Instance instance) const override {
        return instance == 0x02F6 ? "C:\\APPS\\CALLER.EXE" : "";
    }
    kernel::Instance load_library(std::string_view file) override {
        asked.push_back("load " + std::string(file));
        return file == "LASER.DRV" ? 0x0516 : 2;
    }
    bool free_library(kernel::Instance instance) override {
        asked.push_back("free " + std::to_string(instance));
        return true;
    }
    FarPtr entry(kernel::Instance instance, std::string_view name) override {
        asked.push_back("entry " + std::to_string(instance) + " " + std::string(name));
        return name == "ExtDeviceMode" ? FarPtr(0x0127, 0x0042) : FarPtr{};
    }
    std::optional<std::uint32_t> call(FarPtr entry, std::span<const std::uint32_t> arguments) override {
        asked.push_back("call " + std::to_string(entry.offset()) + " with " + std::to_string(arguments.size()));
        return 7;
    }
    kernel::ResourceHandle find_resource(kernel::Instance instance, const kernel::ResourceId& name,
                                         const kernel::ResourceId& type) override {
        asked.push_back("find " + std::to_string(instance) + " " + std::to_string(type.number) + "/" +
                        std::to_string(name.number));
        return 0x0C;
    }
    mem::GlobalHandle load_resource(kernel::Instance instance, kernel::ResourceHandle resource) override {
        asked.push_back("load resource " + std::to_string(instance) + " " + std::to_string(resource));
        return 0x0456;
    }
    bool free_resource(mem::GlobalHandle loaded) override {
        asked.push_back("free resource " + std::to_string(loaded));
        return true;
    }
    std::vector<std::string> asked;
};

TEST(ForeignModules, InstancesTheKernelDoesNotKnowAreAskedOf) {
    AddressSpace space;
    GlobalHeap heap(space);
    kernel::Kernel k(heap);
    FakeModules modules;
    EXPECT_EQ(k.module_file_name(0x02F6), "");
    k.set_foreign_modules(&modules);
    EXPECT_EQ(k.module_file_name(0x02F6), "C:\\APPS\\CALLER.EXE");
    EXPECT_EQ(k.module_file_name(0x0316), "");
    std::uint8_t buffer[8];
    EXPECT_EQ(k.get_module_file_name(0x02F6, buffer), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "C:\\APPS");
    EXPECT_EQ(k.get_module_file_name(0x0316, buffer), 0);
    const kernel::Instance own = k.add_module({"OWN", "C:\\OWN.DLL", {}});
    EXPECT_EQ(k.module_file_name(own), "C:\\OWN.DLL") << "the kernel's own modules come first";
}


// With another machine's modules, LoadLibrary is that machine's (only it can
// run a driver's code), and what is asked of its instances goes there; the
// machine's own libraries and the kernel's modules stay the kernel's.
TEST(ForeignModules, LibrariesAreLoadedAndAskedOfTheMachine) {
    Machine machine;
    kernel::Kernel& k = machine.kernel();
    GlobalHeap& heap = machine.global_heap();
    dos::Dos& dos = machine.dos();
    FakeModules modules;
    k.set_foreign_modules(&modules);
    const kernel::Instance own = k.add_system_library({"OWNDRV", "C:\\WINDOWS\\SYSTEM\\OWNDRV.DRV", {}});
    k.add_procedure(own, "ExtDeviceMode", [](std::span<const std::uint32_t>) -> std::uint32_t { return 1; });
    EXPECT_EQ(k.load_library(dos, "OWNDRV.DRV"), own);
    EXPECT_EQ(k.call_procedure(k.get_proc_address(own, "ExtDeviceMode"), {}), 1u);
    EXPECT_TRUE(k.free_library(own));
    ASSERT_TRUE(modules.asked.empty()) << "the machine's own libraries are the kernel's";

    const kernel::Instance driver = k.load_library(dos, "LASER.DRV");
    EXPECT_EQ(driver, 0x0516);
    EXPECT_EQ(k.load_library(dos, "NONE.DRV"), 2) << "the machine's error number";
    const FarPtr entry = k.get_proc_address(driver, "ExtDeviceMode");
    EXPECT_EQ(entry, FarPtr(0x0127, 0x0042));
    const std::uint32_t arguments[] = {0, driver, 0};
    EXPECT_EQ(k.call_procedure(entry, arguments), 7u);
    const kernel::ResourceHandle found =
        k.find_resource(driver, kernel::ResourceId::numbered(7), kernel::ResourceId::numbered(2));
    EXPECT_EQ(k.load_resource(driver, found), 0x0456);
    EXPECT_TRUE(k.free_resource(0x0456));
    EXPECT_TRUE(k.free_library(driver));
    EXPECT_EQ(modules.asked, (std::vector<std::string>{"load LASER.DRV", "load NONE.DRV", "entry 1302 ExtDeviceMode",
                                                       "call 66 with 3", "find 1302 2/7", "load resource 1302 12",
                                                       "free resource 1110", "free 1302"}));

    // A block of the kernel's own heap is freed there, not asked of the machine.
    const mem::GlobalHandle own_block = heap.alloc(GMEM_MOVEABLE, 4);
    modules.asked.clear();
    EXPECT_TRUE(k.free_resource(own_block));
    EXPECT_TRUE(modules.asked.empty());
}

}  // namespace
}  // namespace qz::mem
