// A program with a form on drive C: (a temporary directory): the form's
// controls, their models and property values through the reference host,
// QZPROPC's file read back with the test's reader of the format.
#pragma once

#include <memory>
#include <string>

#include "formexport/form_reader.h"
#include "host/reference_program.h"
#include "platform/machine_config.h"
#include "platform/user/window_manager.h"
#include "tests/formexport/form_file_reader.h"
#include "tests/formexport/ne_file_builder.h"
#include "tests/support/fixture.h"

namespace qz::testing {

// The library's reader against the test's, field by field.
inline void expect_same_records(const std::vector<ControlRecord>& expected, const formexport::FormDescription& read) {
    ASSERT_EQ(read.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ControlRecord& e = expected[i];
        const formexport::ControlRecord& r = read.controls[i];
        SCOPED_TRACE("control record " + std::to_string(i + 1));
        EXPECT_EQ(r.class_code, e.class_code);
        EXPECT_EQ(std::string(r.toolbox_bitmap.begin(), r.toolbox_bitmap.end()), e.bitmap);
        EXPECT_EQ(r.class_name, e.class_name);
        EXPECT_EQ(r.parent_class_name, e.parent_class);
        ASSERT_EQ(r.properties.size(), e.properties.size());
        for (std::size_t p = 0; p < e.properties.size(); ++p) {
            EXPECT_EQ(r.properties[p].name, e.properties[p].name);
            EXPECT_EQ(r.properties[p].flags, e.properties[p].flags);
            EXPECT_EQ(r.properties[p].number, e.properties[p].number);
            EXPECT_EQ(r.properties[p].raw_value, e.properties[p].value);
            EXPECT_EQ(r.properties[p].list, e.properties[p].items);
        }
        ASSERT_EQ(r.events.size(), e.events.size());
        for (std::size_t v = 0; v < e.events.size(); ++v) {
            EXPECT_EQ(r.events[v].name, e.events[v].name);
            EXPECT_EQ(r.events[v].profile, e.events[v].profile);
            EXPECT_EQ(r.events[v].flags, e.events[v].flags);
            EXPECT_EQ(r.events[v].parameter_types, e.events[v].types);
        }
    }
}

class FormExportTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    void SetUp() override {
        LibraryTest::SetUp();
        program_ = host::install_reference_program(machine());
        windows_ = dynamic_cast<user::WindowManager*>(&machine().user());
        form_ = std::make_unique<host::ReferenceForm>(host(), *windows_, program_.instance);
    }
    void TearDown() override {
        form_.reset();
        LibraryTest::TearDown();
    }

    host::ReferenceForm& form() { return *form_; }
    user::WindowManager& windows() { return *windows_; }
    std::int16_t form_window() const { return static_cast<std::int16_t>(form_->window()); }

    // Every file written is also read back by the library's own reader,
    // which must find the same records as the test's reader.
    std::int16_t propc(std::string_view file, std::int16_t form_handle, std::string_view library = "CUSTOM.VBX") {
        const std::int16_t result = qz::QZPROPC(lib(), bstr(file), form_handle, bstr(library));
        if (result == 0) expect_library_reads_back(file);
        return result;
    }
    std::int16_t propc(std::string_view file = "FORM.DSC") { return propc(file, form_window()); }
    bool exists(std::string_view name) const { return dir_.exists(name); }
    std::string file(std::string_view name) const { return dir_.read_file(name); }
    std::vector<ControlRecord> records(std::string_view name = "FORM.DSC") const {
        return read_form_file(dir_.read_file(name));
    }
    // The one control record of a form with one control.
    ControlRecord only_record() {
        EXPECT_EQ(propc(), 0);
        const auto all = records();
        if (all.size() != 1) throw std::runtime_error("not one control record");
        return all[0];
    }
    void expect_library_reads_back(std::string_view name) const {
        const std::string bytes = dir_.read_file(name);
        const formexport::FormReadResult read =
            formexport::read_form_description({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(read.ok()) << read.error->message();
        expect_same_records(read_form_file(bytes), read.form);
    }
    void write_library(std::string_view name, const NeFileBuilder& builder) const {
        dir_.write_file(name, builder.build());
    }

    MemoryDir dir_;

private:
    host::ReferenceProgram program_;
    user::WindowManager* windows_ = nullptr;
    std::unique_ptr<host::ReferenceForm> form_;
};

inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}
inline std::string counted(std::string_view text) {
    return le16(static_cast<std::uint16_t>(text.size())) + std::string(text);
}

}  // namespace qz::testing
