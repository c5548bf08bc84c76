// LoadLibrary and FreeLibrary of the kernel: NE library files on a DOS
// drive, their resources, and the uses of a loaded module.
#include "tests/formexport/formexport_fixture.h"

#include "platform/kernel/module.h"
#include "platform/kernel/ne_image.h"
#include "platform/memory/global_heap.h"

namespace qz::testing {
namespace {

class LibraryLoaderTest : public FormExportTest {
protected:
    kernel::Kernel& k() { return machine().kernel(); }
    kernel::Instance load(std::string_view name) { return k().load_library(machine().dos(), name); }
    std::vector<std::uint8_t> resource(kernel::Instance instance, std::uint16_t type, std::uint16_t id) {
        const auto found =
            k().find_resource(instance, kernel::ResourceId::numbered(id), kernel::ResourceId::numbered(type));
        if (found == 0) return {};
        const mem::GlobalHandle loaded = k().load_resource(instance, found);
        const FarPtr at = k().lock_resource(loaded);
        std::vector<std::uint8_t> bytes(k().heap().size(loaded));
        memory().read(at, bytes);
        k().unlock_resource(loaded);
        k().free_resource(loaded);
        return bytes;
    }
    static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
};

TEST_F(LibraryLoaderTest, LoadsTheResourcesOfAnNeFile) {
    write_library("GAUGE.VBX",
                  NeFileBuilder().module_name("Gauge").add(2, 7, "seven").add(2, 8, "eight").add(6, 7, "string"));
    const kernel::Instance gauge = load("GAUGE.VBX");
    ASSERT_GE(gauge, 32);
    EXPECT_EQ(k().find_module("GAUGE"), gauge) << "the resident name table names the module";
    EXPECT_EQ(resource(gauge, 2, 7), bytes("seven"));
    EXPECT_EQ(resource(gauge, 2, 8), bytes("eight"));
    EXPECT_EQ(resource(gauge, 6, 7), bytes("string"));
    EXPECT_TRUE(resource(gauge, 2, 9).empty());
    using kernel::ResourceId;
    EXPECT_EQ(k().find_resource(gauge, ResourceId::numbered(0), ResourceId::numbered(2)), 0u)
        << "number 0 is a null name, which names nothing";
    EXPECT_EQ(k().find_resource(gauge, ResourceId::numbered(7), ResourceId::numbered(2)),
              k().find_resource(gauge, ResourceId::numbered(7), ResourceId::numbered(2)))
        << "one handle per resource";
    EXPECT_TRUE(k().free_library(gauge));
    EXPECT_EQ(k().find_module("GAUGE"), 0);
    EXPECT_FALSE(k().free_library(gauge)) << "freed once too often";
}

TEST_F(LibraryLoaderTest, SecondLoadSharesTheModule) {
    write_library("GAUGE.VBX", NeFileBuilder().module_name("GAUGE").add(2, 7, "x"));
    const kernel::Instance first = load("GAUGE.VBX");
    const kernel::Instance second = load("gauge.vbx");
    EXPECT_EQ(first, second);
    EXPECT_EQ(k().library_uses(first), 2u);
    EXPECT_TRUE(k().free_library(first));
    EXPECT_EQ(k().find_module("GAUGE"), first) << "one use is left";
    EXPECT_TRUE(k().free_library(first));
    EXPECT_EQ(k().find_module("GAUGE"), 0);
}

TEST_F(LibraryLoaderTest, FoundInTheSystemDirectoryAndWithTheDefaultExtension) {
    dir_.make_directories("WINDOWS/SYSTEM");
    dir_.write_file("WINDOWS/SYSTEM/GAUGE.DLL", NeFileBuilder().module_name("GAUGE").add(2, 1, "s").build());
    const kernel::Instance gauge = load("GAUGE");
    ASSERT_GE(gauge, 32);
    EXPECT_EQ(k().module_file_name(gauge), "C:\\WINDOWS\\SYSTEM\\GAUGE.DLL");
    k().free_library(gauge);
}

// A name without a directory is looked for in the current directory, then
// the Windows directory, then the system directory: the first copy found
// is the one loaded.
TEST_F(LibraryLoaderTest, SearchOrderIsCurrentThenWindowsThenSystemDirectory) {
    struct Case {
        std::vector<const char*> copies;
        const char* loaded;
    };
    const Case cases[] = {
        {{"GAUGE.DLL", "WINDOWS/GAUGE.DLL", "WINDOWS/SYSTEM/GAUGE.DLL"}, "GAUGE.DLL"},
        {{"WINDOWS/GAUGE.DLL", "WINDOWS/SYSTEM/GAUGE.DLL"}, "C:\\WINDOWS\\GAUGE.DLL"},
        {{"WINDOWS/SYSTEM/GAUGE.DLL"}, "C:\\WINDOWS\\SYSTEM\\GAUGE.DLL"},
    };
    dir_.make_directories("WINDOWS/SYSTEM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        for (const char* f : {"GAUGE.DLL", "WINDOWS/GAUGE.DLL", "WINDOWS/SYSTEM/GAUGE.DLL"})
            dir_.remove(f);
        for (const char* f : c.copies) dir_.write_file(f, NeFileBuilder().module_name("GAUGE").add(2, 1, f).build());
        const kernel::Instance gauge = load("GAUGE.DLL");
        ASSERT_GE(gauge, 32);
        EXPECT_EQ(k().module_file_name(gauge), c.loaded);
        EXPECT_TRUE(k().free_library(gauge));
    }
}

TEST_F(LibraryLoaderTest, ModuleWithoutResidentNameIsNamedByItsFile) {
    write_library("NONAME.VBX", NeFileBuilder().module_name("").add(2, 1, "s"));
    const kernel::Instance m = load("NONAME.VBX");
    ASSERT_GE(m, 32);
    EXPECT_EQ(k().find_module("NONAME"), m);
    k().free_library(m);
}

struct FailureCase {
    const char* what;
    const char* name;
    kernel::Instance error;
};

class LoadFailureTest : public LibraryLoaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, GivesAnErrorBelow32) {
    dir_.write_file("EMPTY.DLL", "");
    dir_.write_file("TEXT.DLL", std::string(300, 'a'));
    std::string mz_only(0x40, '\0');
    mz_only[0] = 'M';
    mz_only[1] = 'Z';
    mz_only[0x3C] = 0x30;  // an NE header that runs past the end
    dir_.write_file("MZONLY.DLL", mz_only);
    std::string bad_table = NeFileBuilder().add(2, 1, "x").build();
    bad_table[0x40 + 0x24] = static_cast<char>(0xF0);  // the resource table past the end
    bad_table[0x40 + 0x25] = 0x7F;
    dir_.write_file("BADTABLE.DLL", bad_table);
    const std::size_t blocks = machine().global_heap().block_count();
    EXPECT_EQ(load(GetParam().name), GetParam().error) << GetParam().what;
    EXPECT_EQ(machine().global_heap().block_count(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest,
                         ::testing::Values(FailureCase{"no name", "", 2},
                                           FailureCase{"no such file", "MISSING.VBX", 2},
                                           FailureCase{"no such directory", "NODIR\\X.VBX", 3},
                                           FailureCase{"empty file", "EMPTY.DLL", 11},
                                           FailureCase{"not an executable", "TEXT.DLL", 11},
                                           FailureCase{"NE header past the end", "MZONLY.DLL", 11},
                                           FailureCase{"resource table past the end", "BADTABLE.DLL", 11}));

// The reader of the format on its own: every resource table field.
TEST(NeImageTest, ReadsNamedTypesAndNamesAndLeavesOutWhatCannotBeLoaded) {
    std::string file = NeFileBuilder().add(2, 1, "abc").build();
    // Point the one resource's data past the end of the file.
    auto image = kernel::read_ne_image(std::vector<std::uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->module_name, "CUSTOM");
    ASSERT_EQ(image->resources.size(), 1u);
    const std::size_t entry = 0x80 + 2 + 8;
    file[entry] = static_cast<char>(0xFF);
    file[entry + 1] = 0x7F;
    image = kernel::read_ne_image(std::vector<std::uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->resources.empty());
}

// FindResource takes the first entry of the table that matches, so a
// second resource of the same type and number is never the one found.
TEST(NeImageTest, FirstOfTwoResourcesWithTheSameIdIsKept) {
    const std::string file = NeFileBuilder().add(2, 7, "first").add(2, 7, "second").build();
    const auto image = kernel::read_ne_image(std::vector<std::uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->resources.size(), 1u);
    const auto& data = image->resources.begin()->second;
    EXPECT_EQ(std::string(data.begin(), data.end()), "first");
}

TEST(NeImageTest, AlignShiftTooLargeIsNoImage) {
    std::string file = NeFileBuilder().add(2, 1, "abc").build();
    file[0x80] = 16;
    EXPECT_FALSE(kernel::read_ne_image(std::vector<std::uint8_t>(file.begin(), file.end())));
}

}  // namespace
}  // namespace qz::testing
