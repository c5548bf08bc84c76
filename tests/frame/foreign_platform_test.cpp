// The seams a second platform plugs into: selectors and blocks of another
// machine behind the address space, and modules of another machine behind
// the kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/dos/memory_drive.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/ne_file_builder.h"
#include "platform/kernel/procedure.h"
#include "platform/machine.h"
#include "tests/support/fixture.h"
#include "platform/kernel/module.h"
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
    EXPECT_TRUE(heap.lock(0x0556).is_null());
    EXPECT_TRUE(heap.lock(0).is_null()) << "a null handle is never asked of the machine";
    EXPECT_FALSE(heap.lock(own).is_null());
    EXPECT_FALSE(heap.unlock(own));
    EXPECT_EQ(blocks.asked, (std::vector<GlobalHandle>{0x0456, 0x0456, 0x0556})) << "the heap's own handles stay its own";
}

class FakeModules final : public kernel::ForeignModules {
public:
    std::string file_name(kernel::Instance instance) const override {
        return instance == 0x02F6 ? "C:\\APPS\\CALLER.EXE" : "";
    }
    FarPtr entry(const std::string& file, std::string_view name) override {
        asked.push_back("entry " + file + " " + std::string(name));
        return name == "ExtDeviceMode" ? FarPtr(0x0127, 0x0042) : FarPtr{};
    }
    std::optional<std::uint32_t> call(FarPtr entry, std::span<const std::uint32_t> arguments) override {
        asked.push_back("call " + std::to_string(entry.raw()) + " with " + std::to_string(arguments.size()));
        return 7;
    }
    void release(const std::string& file) override { asked.push_back("release " + file); }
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


// A library read from its file (a printer driver) has no code on this side:
// its entries are the other machine's, called there, and let go with the
// kernel's last use of the file.
TEST(ForeignModules, EntriesOfALibraryReadFromItsFileAreTheMachines) {
    const auto drive = std::make_shared<dos::MemoryDrive>();
    drive->write_file("LASER.DRV", kernel::NeFileBuilder().module_name("LASER").add(2, 1, "BM").build());
    Machine machine(testing::config_with_memory_drive_c(drive));
    kernel::Kernel& k = machine.kernel();
    FakeModules modules;
    k.set_foreign_modules(&modules);
    const kernel::Instance driver = k.load_library(machine.dos(), "C:\\LASER.DRV");
    ASSERT_GE(driver, 32);
    const FarPtr entry = k.get_proc_address(driver, "ExtDeviceMode");
    EXPECT_EQ(entry, FarPtr(0x0127, 0x0042));
    EXPECT_TRUE(k.get_proc_address(driver, "DeviceMode").is_null());
    const std::uint32_t arguments[] = {0, driver, 0};
    EXPECT_EQ(k.call_procedure(entry, arguments), 7u);
    EXPECT_EQ(k.load_library(machine.dos(), "C:\\LASER.DRV"), driver);
    EXPECT_TRUE(k.free_library(driver));
    EXPECT_EQ(modules.asked.size(), 3u) << "a use is left: the file stays loaded";
    EXPECT_TRUE(k.free_library(driver));

    // The kernel's own procedures are never asked of the machine.
    const kernel::Instance own = k.add_system_library({"OWNDRV", "C:\\WINDOWS\\SYSTEM\\OWNDRV.DRV", {}});
    k.add_procedure(own, "ExtDeviceMode", [](std::span<const std::uint32_t>) -> std::uint32_t { return 1; });
    EXPECT_EQ(k.call_procedure(k.get_proc_address(own, "ExtDeviceMode"), {}), 1u);
    EXPECT_TRUE(k.get_proc_address(own, "Other").is_null());

    EXPECT_EQ(modules.asked, (std::vector<std::string>{"entry C:\\LASER.DRV ExtDeviceMode",
                                                       "entry C:\\LASER.DRV DeviceMode",
                                                       "call " + std::to_string(FarPtr(0x0127, 0x0042).raw()) + " with 3",
                                                       "release C:\\LASER.DRV"}));
}

}  // namespace
}  // namespace qz::mem
