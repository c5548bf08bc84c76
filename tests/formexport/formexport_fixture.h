// A program with a form on drive C: (a temporary directory): the form's
// controls, their models and property values through the reference host,
// QZPROPC's file read back with the test's reader of the format.
#pragma once

#include <memory>
#include <string>

#include "host/reference_program.h"
#include "platform/user/window_manager.h"
#include "tests/formexport/form_file_reader.h"
#include "tests/formexport/ne_file_builder.h"
#include "tests/support/fixture.h"

namespace qz::testing {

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

    std::int16_t propc(std::string_view file, std::int16_t form_handle, std::string_view library = "CUSTOM.VBX") {
        return qz::QZPROPC(lib(), bstr(file), form_handle, bstr(library));
    }
    std::int16_t propc(std::string_view file = "FORM.DSC") { return propc(file, form_window()); }
    bool exists(std::string_view name) const { return std::filesystem::exists(dir_ / name); }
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
    void write_library(std::string_view name, const NeFileBuilder& builder) const {
        dir_.write_file(name, builder.build());
    }

    TempDir dir_;

private:
    host::ReferenceProgram program_;
    user::WindowManager* windows_ = nullptr;
    std::unique_ptr<host::ReferenceForm> form_;
};

inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}
inline std::string counted(std::string_view text) { return le16(static_cast<std::uint16_t>(text.size())) + std::string(text); }

}  // namespace qz::testing
