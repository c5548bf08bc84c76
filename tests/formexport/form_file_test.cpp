// QZPROPC: the form description file, read back field by field.
#include <array>

#include "platform/kernel/kernel.h"
#include "platform/memory/global_heap.h"
#include "tests/formexport/formexport_fixture.h"
#include "platform/dos/forwarding_dos.h"

namespace qz::testing {
namespace {

using host::EventDescription;
using host::ModelDescription;
using host::PropertyDescription;
using host::StandardEntry;

ModelDescription custom_model(std::uint16_t bitmap = 7) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.parent_class = "PictureBox";
    m.bitmap = bitmap;
    m.properties = {StandardEntry{0}, PropertyDescription{"Needle", 0x2, {}}};
    m.events = {StandardEntry{0}, EventDescription{"Turned", {1, 3}, "Step As Integer,Angle As Single", 0x11}};
    return m;
}

std::string bitmap_bytes(std::size_t n) {
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 7 + 1);
    return b;
}

TEST_F(FormExportTest, FormWithoutControlsFailsAndLeavesFilesAlone) {
    dir_.write_file("OLD.DSC", "keep me");
    EXPECT_EQ(propc("OLD.DSC"), -1);
    EXPECT_EQ(file("OLD.DSC"), "keep me");
    EXPECT_EQ(propc("NEW.DSC"), -1);
    EXPECT_FALSE(exists("NEW.DSC"));
    EXPECT_EQ(propc("NEW.DSC", 0), -1) << "window 0 has no children";
    EXPECT_EQ(propc("NEW.DSC", 0x7777), -1) << "no such window";
    EXPECT_FALSE(exists("NEW.DSC"));
}

// One custom control, every byte of the file as the format lays it out.
TEST_F(FormExportTest, OneControlWritesExactlyItsRecord) {
    const ControlHandle c = form().add(custom_model());
    form().set_text(c, 0, "Gauge1").set_word(c, 1, 0x1234);
    const std::string expected = "QZVB2C" + le16(1) +
                                 le16(255) + le16(0) +  // custom control, no library: no bitmap
                                 counted("Gauge") + counted("PictureBox") +
                                 le16(2) +  // properties
                                 counted("CtlName") + le32(1) + le16(0) + counted("Gauge1") + le16(0) +
                                 counted("Needle") + le32(2) + le16(1) + counted(le16(0x1234)) + le16(0) +
                                 le16(2) +  // events
                                 counted("Click") + counted("") + le32(0) + le16(0) +
                                 counted("Turned") + counted("Step As Integer,Angle As Single") + le32(0x11) +
                                 le16(2) + le16(1) + le16(3);
    EXPECT_EQ(propc(), 0);
    EXPECT_EQ(file("FORM.DSC"), expected);
    EXPECT_EQ(host().locked_texts(), 0u) << "every locked text is released";
}

TEST_F(FormExportTest, ControlsFollowTheFormsChildWindowsInOrder) {
    form().add(host::text_box_model());
    ModelDescription label;
    label.class_name = "Label";
    form().add(label);
    form().add(custom_model());
    EXPECT_EQ(propc(), 0);
    const auto all = records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].class_name, "TextBox");
    EXPECT_EQ(all[1].class_name, "Label");
    EXPECT_EQ(all[2].class_name, "Gauge");
    EXPECT_TRUE(all[1].properties.empty());
    EXPECT_TRUE(all[1].events.empty());
}

TEST_F(FormExportTest, ExistingFileIsReplaced) {
    dir_.write_file("FORM.DSC", std::string(5000, 'x'));
    form().add(host::text_box_model());
    EXPECT_EQ(propc(), 0);
    EXPECT_EQ(records().size(), 1u) << "the reader also checks that no old byte is left at the end";
}

TEST_F(FormExportTest, FileThatCannotBeCreatedGivesMinusTwo) {
    form().add(host::text_box_model());
    EXPECT_EQ(propc("NODIR\\FORM.DSC"), -2);
    EXPECT_EQ(propc(""), -2);
    dir_.drive()->write_file("LOCKED.DSC", "old", dos::kAttrReadOnly);
    EXPECT_EQ(propc("LOCKED.DSC"), -2);
    EXPECT_EQ(file("LOCKED.DSC"), "old");
}

TEST_F(FormExportTest, LibraryErrorCodeIsNeverTouched) {
    qz::QZECODESET(lib(), -5);
    EXPECT_EQ(propc(), -1);
    EXPECT_EQ(lib().error_code(), -5);
    form().add(custom_model());
    EXPECT_EQ(propc("NODIR\\FORM.DSC"), -2);
    EXPECT_EQ(lib().error_code(), -5);
    EXPECT_EQ(propc("FORM.DSC", form_window(), "MISSING.VBX"), 0);
    EXPECT_EQ(lib().error_code(), -5);
}

struct ClassCase {
    const char* name;
    std::uint16_t code;
};

class ClassCodeTest : public FormExportTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassCodeTest, ClassNameGivesItsCode) {
    ModelDescription m;
    m.class_name = GetParam().name;
    m.bitmap = 1;
    form().add(m);
    const ControlRecord r = only_record();
    EXPECT_EQ(r.class_code, GetParam().code);
    EXPECT_EQ(r.class_name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClassCodeTest,
    ::testing::Values(ClassCase{"PictureBox", 0}, ClassCase{"Label", 1}, ClassCase{"TextBox", 2},
                      ClassCase{"Frame", 3}, ClassCase{"CommandButton", 4}, ClassCase{"CheckBox", 5},
                      ClassCase{"OptionButton", 6}, ClassCase{"ComboBox", 7}, ClassCase{"ListBox", 8},
                      ClassCase{"HScrollBar", 9}, ClassCase{"VScrollBar", 10}, ClassCase{"Timer", 11},
                      ClassCase{"DriveListBox", 16}, ClassCase{"DirListBox", 17}, ClassCase{"FileListBox", 18},
                      ClassCase{"Menu", 19}, ClassCase{"textbox", 255}, ClassCase{"TextBox2", 255},
                      ClassCase{"Text", 255}, ClassCase{"", 255}));

// --- toolbox bitmaps ---

TEST_F(FormExportTest, CustomControlCopiesItsToolboxBitmap) {
    const std::string bitmap = bitmap_bytes(576);
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 6, bitmap_bytes(576 * 2)).add(2, 7, bitmap).add(3, 7, "icon"));
    form().add(custom_model(7));
    const ControlRecord r = only_record();
    EXPECT_EQ(r.bitmap, bitmap);
    EXPECT_EQ(machine().kernel().find_module("CUSTOM"), 0) << "the library is freed again";
}

TEST_F(FormExportTest, LibraryWithCoarserAlignmentStillGivesTheBitmap) {
    const std::string bitmap = bitmap_bytes(576);  // 36 units of 16 bytes
    write_library("CUSTOM.VBX", NeFileBuilder().align_shift(4).add(2, 7, bitmap));
    form().add(custom_model(7));
    EXPECT_EQ(only_record().bitmap, bitmap);
}

struct BitmapCase {
    const char* what;
    std::size_t resource_size;
    std::uint16_t resource_type;
    std::uint16_t model_number;
    const char* library;
    bool copied;
};

class ToolboxBitmapTest : public FormExportTest, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(ToolboxBitmapTest, OnlyAResourceOfExactly576BytesIsCopied) {
    const BitmapCase& c = GetParam();
    write_library("CUSTOM.VBX", NeFileBuilder().add(c.resource_type, 7, bitmap_bytes(c.resource_size)));
    dir_.write_file("PLAIN.VBX", std::string(2000, 'M'));
    form().add(custom_model(c.model_number));
    EXPECT_EQ(propc("FORM.DSC", form_window(), c.library), 0);
    const auto all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].bitmap.size(), c.copied ? 576u : 0u) << c.what;
    EXPECT_EQ(machine().kernel().find_module("CUSTOM"), 0) << "the library is freed in every case";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolboxBitmapTest,
    ::testing::Values(BitmapCase{"576 bytes", 576, 2, 7, "CUSTOM.VBX", true},
                      BitmapCase{"575 bytes", 575, 2, 7, "CUSTOM.VBX", false},
                      BitmapCase{"577 bytes", 577, 2, 7, "CUSTOM.VBX", false},
                      BitmapCase{"no resource of the model's number", 576, 2, 8, "CUSTOM.VBX", false},
                      BitmapCase{"a resource of that number but not a bitmap", 576, 14, 7, "CUSTOM.VBX", false},
                      BitmapCase{"bitmap number 0", 576, 2, 0, "CUSTOM.VBX", false},
                      BitmapCase{"a library that does not exist", 576, 2, 7, "MISSING.VBX", false},
                      BitmapCase{"no library name", 576, 2, 7, "", false},
                      BitmapCase{"a file that is not an NE library", 576, 2, 7, "PLAIN.VBX", false}));

TEST_F(FormExportTest, BuiltInControlNeverHasABitmap) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, bitmap_bytes(576)));
    ModelDescription m = host::text_box_model();
    m.bitmap = 7;
    form().add(m);
    EXPECT_TRUE(only_record().bitmap.empty());
}

TEST_F(FormExportTest, HeapBlocksOfTheResourcesAreGivenBack) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, bitmap_bytes(576)).add(2, 8, bitmap_bytes(575)));
    const std::size_t blocks = machine().global_heap().block_count();
    form().add(custom_model(7));
    form().add(custom_model(8));
    EXPECT_EQ(propc(), 0);
    EXPECT_EQ(machine().global_heap().block_count(), blocks);
}

TEST_F(FormExportTest, LibraryTheProgramHoldsStaysLoaded) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, bitmap_bytes(576)));
    kernel::Kernel& k = machine().kernel();
    const kernel::Instance held = k.load_library(machine().dos(), "CUSTOM.VBX");
    ASSERT_GE(held, 32);
    form().add(custom_model(7));
    EXPECT_EQ(only_record().bitmap.size(), 576u);
    EXPECT_EQ(k.find_module("CUSTOM"), held);
    EXPECT_EQ(k.library_uses(held), 1u);
}

// --- properties ---

ModelDescription every_standard_property() {
    ModelDescription m;
    m.class_name = "Gauge";
    for (std::uint8_t n = 0; n <= 28; ++n) m.properties.emplace_back(StandardEntry{n});
    return m;
}

TEST_F(FormExportTest, StandardPropertiesComeFromTheLibrarysTable) {
    form().add(every_standard_property());
    const ControlRecord r = only_record();
    const std::array<std::pair<const char*, std::uint32_t>, 29> table = {{
        {"CtlName", 0x1},        {"Index", 0x2},        {"Hwnd", 0x802},        {"BackColor", 0x5},
        {"ForeColor", 0x5},      {"Left", 0x8},         {"Top", 0xA},           {"Width", 0x9},
        {"Height", 0xB},         {"Enabled", 0x4},      {"Visible", 0x4},       {"MousePointer", 0x6},
        {"Caption", 0x1},        {"FontName", 0x1},     {"FontBold", 0x4},      {"FontItalic", 0x4},
        {"FontStrikethru", 0x4}, {"FontUnderline", 0x4}, {"FontSize", 0x7},     {"TabIndex", 0x2},
        {"Parent", 0x802},       {"DragMode", 0x6},     {"DragIcon", 0x40002},  {"BorderStyle", 0x6},
        {"TabStop", 0x4},        {"Tag", 0x1},          {"FormName", 0x1},      {"Text", 0x1},
        {"BorderStyle", 0x6},
    }};
    ASSERT_EQ(r.properties.size(), 29u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const PropertyRecord& p = r.properties[i];
        EXPECT_EQ(p.name, table[i].first);
        EXPECT_EQ(p.flags, table[i].second) << p.name;
        EXPECT_EQ(p.number, i);
        const std::size_t items = i == 11 ? 13 : (i == 21 || i == 23 || i == 28) ? 2 : (i == 13 || i == 18) ? 1 : 0;
        EXPECT_EQ(p.items.size(), items) << p.name;
    }
    EXPECT_EQ(r.properties[11].items.front(), "0 - Default");
    EXPECT_EQ(r.properties[11].items.back(), "12 - No Drop");
    EXPECT_EQ(r.properties[21].items, (std::vector<std::string>{"0 - Manual", "1 - Automatic"}));
    EXPECT_EQ(r.properties[28].items, (std::vector<std::string>{"0 - None", "1 - Fixed Single"}));
}

TEST_F(FormExportTest, PropertyNumberIsThePositionInTheModelsList) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {StandardEntry{27}, PropertyDescription{"Needle", 0x2, {}}, StandardEntry{5}};
    const ControlHandle c = form().add(m);
    form().set_text(c, 0, "hello").set_word(c, 1, 9).set_value(c, 2, 1440);
    const ControlRecord r = only_record();
    ASSERT_EQ(r.properties.size(), 3u);
    EXPECT_EQ(r.properties[0].number, 0);
    EXPECT_EQ(r.properties[0].value, "hello");
    EXPECT_EQ(r.properties[1].number, 1);
    EXPECT_EQ(r.properties[1].value, le16(9));
    EXPECT_EQ(r.properties[2].number, 2);
    EXPECT_EQ(r.properties[2].value, le32(1440));
}

TEST_F(FormExportTest, FontNameAndFontSizeListTheirValueOnce) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {StandardEntry{13}, StandardEntry{18}};
    const ControlHandle c = form().add(m);
    const std::uint32_t size_bits = 0x41200000;  // 10.0 as a single
    form().set_text(c, 0, "MS Sans Serif").set_value(c, 1, size_bits);
    const ControlRecord r = only_record();
    EXPECT_EQ(r.properties[0].value, "MS Sans Serif");
    EXPECT_EQ(r.properties[0].items, std::vector<std::string>{"MS Sans Serif"});
    EXPECT_EQ(r.properties[1].value, le32(size_bits));
    EXPECT_EQ(r.properties[1].items, std::vector<std::string>{le32(size_bits)});
    EXPECT_EQ(host().locked_texts(), 0u);
}

// A model's own property named like a standard one is an ordinary text.
TEST_F(FormExportTest, OnlyTheStandardFontNameListsItsValue) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"FontName", 0x1, {}}};
    const ControlHandle c = form().add(m);
    form().set_text(c, 0, "Courier");
    const ControlRecord r = only_record();
    EXPECT_EQ(r.properties[0].value, "Courier");
    EXPECT_TRUE(r.properties[0].items.empty());
}

TEST_F(FormExportTest, FontItemIsEmptyWhenTheHostGivesNoValue) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {StandardEntry{13}, StandardEntry{18}};
    const ControlHandle c = form().add(m);
    form().set_failing(c, 0).set_failing(c, 1);
    const ControlRecord r = only_record();
    for (const PropertyRecord& p : r.properties) {
        EXPECT_EQ(p.value, "") << p.name;
        EXPECT_EQ(p.items, std::vector<std::string>{""}) << p.name;
    }
}

struct ValueCase {
    std::uint32_t flags;
    std::string expected;
};

class ValueEncodingTest : public FormExportTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueEncodingTest, ValueIsEncodedByDataType) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"P", GetParam().flags, {"a"}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 0x12345678);
    EXPECT_EQ(only_record().properties[0].value, GetParam().expected) << std::hex << GetParam().flags;
}

INSTANTIATE_TEST_SUITE_P(
    Types, ValueEncodingTest,
    ::testing::Values(ValueCase{0x2, le16(0x5678)}, ValueCase{0x4, le16(0x5678)}, ValueCase{0xC, le16(0x5678)},
                      ValueCase{0x6, le16(0x0078)}, ValueCase{0x3, le32(0x12345678)},
                      ValueCase{0x5, le32(0x12345678)}, ValueCase{0x7, le32(0x12345678)},
                      ValueCase{0x8, le32(0x12345678)}, ValueCase{0x9, le32(0x12345678)},
                      ValueCase{0xA, le32(0x12345678)}, ValueCase{0xB, le32(0x12345678)},
                      ValueCase{0x0, le32(0x12345678)}, ValueCase{0xD, le32(0x12345678)},
                      ValueCase{0x802, le16(0x5678)}, ValueCase{0x40002, le16(0x5678)},
                      ValueCase{0x102, ""}, ValueCase{0x105, ""}, ValueCase{0x101, ""}));

TEST_F(FormExportTest, SixteenBitValueIsReadWithoutWhatLiesBeyondIt) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"Wide", 0x5, {}}, PropertyDescription{"Narrow", 0x2, {}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 0xFFFFFFFF).set_word(c, 1, 0x0102);
    const ControlRecord r = only_record();
    EXPECT_EQ(r.properties[1].value, le16(0x0102));
    // A colour the host stores as an Integer reads with a zero high word.
    form().set_word(c, 0, 0x0304);
    EXPECT_EQ(only_record().properties[0].value, le32(0x00000304));
}

// The value area is one for all properties: a 16-bit word the host gives
// for a 32-bit property reads with a zero high word, never the high word of
// the property written before it.
TEST_F(FormExportTest, WordOfAWidePropertyAfterAFullOneHasAZeroHighWord) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"Full", 0x5, {}}, PropertyDescription{"Colour", 0x5, {}},
                    PropertyDescription{"Long", 0x3, {}}, PropertyDescription{"Short", 0x3, {}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 0xFFFFFFFF).set_word(c, 1, 0x0304).set_value(c, 2, 0xABCD0000).set_word(c, 3, 0x0001);
    const ControlRecord r = only_record();
    ASSERT_EQ(r.properties.size(), 4u);
    EXPECT_EQ(r.properties[0].value, le32(0xFFFFFFFF));
    EXPECT_EQ(r.properties[1].value, le32(0x00000304));
    EXPECT_EQ(r.properties[2].value, le32(0xABCD0000));
    EXPECT_EQ(r.properties[3].value, le32(0x00000001));
}

TEST_F(FormExportTest, NoValueFlagWinsOverAValueTheHostHas) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"Hidden", 0x106, {"x", "y"}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 1);
    const PropertyRecord p = only_record().properties[0];
    EXPECT_EQ(p.value, "");
    EXPECT_EQ(p.items, (std::vector<std::string>{"x", "y"})) << "the list block follows all the same";
}

TEST_F(FormExportTest, PropertyTheHostCannotGiveHasNoValueAndKeepsItsList) {
    const ControlHandle c = form().add(every_standard_property());
    form().set_failing(c, 11).set_value(c, 12, host().new_text("OK"));
    const ControlRecord r = only_record();
    EXPECT_EQ(r.properties[11].value, "");
    EXPECT_EQ(r.properties[11].items.size(), 13u);
    EXPECT_EQ(r.properties[12].value, "OK") << "the records after it go on";
}

TEST_F(FormExportTest, TextHandleZeroOrUnknownGivesNoText) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"A", 0x1, {}}, PropertyDescription{"B", 0x1, {}}, PropertyDescription{"C", 0x1, {}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 0).set_value(c, 1, 0xDEAD).set_text(c, 2, "");
    const ControlRecord r = only_record();
    for (const PropertyRecord& p : r.properties) EXPECT_EQ(p.value, "") << p.name;
    EXPECT_EQ(host().locked_texts(), 0u);
}

TEST_F(FormExportTest, EnumerationTextsOfTheModel) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {PropertyDescription{"Style", 0x6, {"", "1 - Round", "2 - Square"}},
                    PropertyDescription{"Mode", 0x6, {"0 - Off", "", "2 - Hidden"}},
                    PropertyDescription{"Plain", 0x2, {"ignored"}}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 0x0102);
    const ControlRecord r = only_record();
    EXPECT_EQ(r.properties[0].items, (std::vector<std::string>{"", "1 - Round", "2 - Square"}))
        << "an empty first text is taken, the list goes on";
    EXPECT_EQ(r.properties[0].value, le16(0x02));
    EXPECT_EQ(r.properties[1].items, std::vector<std::string>{"0 - Off"}) << "a later empty text ends it";
    EXPECT_TRUE(r.properties[2].items.empty()) << "only data type 6 lists texts";
}

// Numbers the tables do not hold: a record in their place, so that the
// numbers of the records after them still match their positions.
TEST_F(FormExportTest, UnknownStandardNumbersGetEmptyRecords) {
    ModelDescription m;
    m.class_name = "Gauge";
    m.properties = {StandardEntry{29}, StandardEntry{0xFF}, StandardEntry{27}};
    m.events = {StandardEntry{12}, StandardEntry{0xFF}, StandardEntry{5}};
    const ControlHandle c = form().add(m);
    form().set_value(c, 0, 77).set_text(c, 2, "t");
    const ControlRecord r = only_record();
    ASSERT_EQ(r.properties.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.properties[i].name, "");
        EXPECT_EQ(r.properties[i].flags, 0u);
        EXPECT_EQ(r.properties[i].number, i);
        EXPECT_EQ(r.properties[i].value, "");
        EXPECT_TRUE(r.properties[i].items.empty());
    }
    EXPECT_EQ(r.properties[2].name, "Text");
    EXPECT_EQ(r.properties[2].number, 2);
    EXPECT_EQ(r.properties[2].value, "t");
    ASSERT_EQ(r.events.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.events[i].name, "");
        EXPECT_EQ(r.events[i].profile, "");
        EXPECT_TRUE(r.events[i].types.empty());
    }
    EXPECT_EQ(r.events[2].name, "KeyDown");
}

// --- events ---

TEST_F(FormExportTest, StandardEventsComeFromTheLibrarysTable) {
    ModelDescription m;
    m.class_name = "Gauge";
    for (std::uint8_t n = 0; n <= 11; ++n) m.events.emplace_back(StandardEntry{n});
    form().add(m);
    const ControlRecord r = only_record();
    ASSERT_EQ(r.events.size(), 12u);
    const char* const names[] = {"Click",    "DblClick", "DragDrop",  "DragOver",  "GotFocus", "KeyDown",
                                 "KeyPress", "KeyUp",    "LostFocus", "MouseDown", "MouseMove", "MouseUp"};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(r.events[i].name, names[i]);
        EXPECT_EQ(r.events[i].flags, 0u);
        EXPECT_EQ(r.events[i].profile.empty(), r.events[i].types.empty()) << names[i];
    }
    EXPECT_EQ(r.events[0].profile, "");
    EXPECT_TRUE(r.events[0].types.empty());
    EXPECT_EQ(r.events[5].profile, "KeyCode As Integer,Shift As Integer");
    EXPECT_EQ(r.events[5].types, (std::vector<std::uint16_t>{1, 1}));
    EXPECT_EQ(r.events[3].profile, "Source As Control,X As Single,Y As Single,State As Integer");
    EXPECT_EQ(r.events[3].types, (std::vector<std::uint16_t>{8, 3, 3, 1}));
    EXPECT_EQ(r.events[6].types, std::vector<std::uint16_t>{1});
    EXPECT_EQ(r.events[10].profile, "Button As Integer,Shift As Integer,X As Single,Y As Single");
    EXPECT_EQ(r.events[10].types, (std::vector<std::uint16_t>{1, 1, 3, 3}));
}

TEST_F(FormExportTest, TextBoxOfTheHost) {
    const ControlHandle c = form().add(host::text_box_model());
    form().set_text(c, 0, "Text1").set_text(c, 24, "typed").set_word(c, 26, 1).set_value(c, 27, 0x0A02);
    const ControlRecord r = only_record();
    EXPECT_EQ(r.class_code, 2);
    EXPECT_EQ(r.parent_class, "");
    EXPECT_EQ(r.property("CtlName").value, "Text1");
    EXPECT_EQ(r.property("Text").value, "typed");
    EXPECT_EQ(r.property("MultiLine").value, le16(1));
    EXPECT_EQ(r.property("ScrollBars").value, le16(2));
    EXPECT_EQ(r.property("ScrollBars").items.size(), 4u);
    EXPECT_EQ(r.property("Hwnd").number, 25);
    ASSERT_EQ(r.events.size(), 8u);
    EXPECT_EQ(r.events[0].name, "Change");
    EXPECT_EQ(r.events[0].profile, "");
    EXPECT_EQ(r.events[4].name, "KeyDown");
    EXPECT_EQ(r.events[4].types, (std::vector<std::uint16_t>{1, 1}));
}

// --- windows that are not controls, and broken models ---

TEST_F(FormExportTest, ChildWindowThatIsNoControlGetsNoRecord) {
    form().add_plain_window("BUTTON");
    form().add(host::text_box_model());
    form().add_plain_window("EDIT");
    EXPECT_EQ(propc(), 0);
    const auto all = records();
    ASSERT_EQ(all.size(), 1u) << "the count matches the records";
    EXPECT_EQ(all[0].class_name, "TextBox");
}

TEST_F(FormExportTest, FormOnlyOfWindowsThatAreNoControlsWritesNoRecords) {
    form().add_plain_window("BUTTON");
    EXPECT_EQ(propc(), 0);
    EXPECT_TRUE(records().empty());
}

TEST_F(FormExportTest, ControlsOfOtherFormsAreNotWritten) {
    host::ReferenceForm other(host(), windows(), 0);
    other.add(custom_model());
    form().add(host::text_box_model());
    EXPECT_EQ(propc(), 0);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].class_name, "TextBox");
}

// A model whose list runs off its segment stops the call as a memory
// fault; the file of that name is left as it was, no text stays locked
// and no library stays loaded.
TEST_F(FormExportTest, BrokenModelLeavesTheFileAsItWas) {
    write_library("CUSTOM.VBX", NeFileBuilder().add(2, 7, bitmap_bytes(576)));
    dir_.write_file("FORM.DSC", "old contents");
    const ControlHandle c = form().add(custom_model());
    form().set_text(c, 0, "Gauge1");
    const FarPtr record = host().control(c)->model;
    const std::uint32_t segment_end = memory().segment_size(record.selector());
    // The event list: nonzero words up to the segment's end.
    const auto list_at = static_cast<std::uint16_t>(segment_end - 8);
    memory().write_u16(record.plus(28), list_at);
    for (std::uint16_t off = list_at; off < segment_end; off += 2)
        memory().write_u16(record.with_offset(off), 0xFFFF);
    EXPECT_EQ(propc(), -1);
    EXPECT_EQ(file("FORM.DSC"), "old contents");
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(host().locked_texts(), 0u);
    EXPECT_EQ(machine().kernel().find_module("CUSTOM"), 0);
}

TEST_F(FormExportTest, ClassNameWithoutTerminatorIsAFault) {
    const ControlHandle c = form().add(custom_model());
    const FarPtr record = host().control(c)->model;
    const auto end = static_cast<std::uint16_t>(memory().segment_size(record.selector()) - 3);
    memory().write(record.with_offset(end), std::array<std::uint8_t, 3>{'a', 'b', 'c'});
    memory().write_u16(record.plus(22), end);
    EXPECT_EQ(propc(), -1);
    EXPECT_FALSE(exists("FORM.DSC"));
}

// --- a disk that fills up ---

class ShortWriteDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        return inner().write(handle, from.first(from.size() / 2));
    }
};

TEST_F(FormExportTest, FullDiskIsAFailureAndLeavesNoShortFile) {
    form().add(host::text_box_model());
    machine().wrap_dos<ShortWriteDos>();
    EXPECT_EQ(propc(), -2);
    EXPECT_FALSE(exists("FORM.DSC"));
}

// Every write goes through, but the close reports the disk full.
class FailingCloseDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Status close(dos::Handle handle) override {
        (void)inner().close(handle);
        return dos::Status{dos::kWriteFault};
    }
};

TEST_F(FormExportTest, FailedCloseIsAFailureAndLeavesNoFile) {
    form().add(host::text_box_model());
    machine().wrap_dos<FailingCloseDos>();
    EXPECT_EQ(propc(), -2);
    EXPECT_FALSE(exists("FORM.DSC"));
}

}  // namespace
}  // namespace qz::testing
