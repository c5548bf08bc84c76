// The desktop module: the common dialogs as real GTK 3 dialogs on the
// person's display. The dialog library gives each dialog's view and takes
// back the answer, exactly as from the scripted user; this module only
// shows the view and reads what the person did. The font and print dialogs
// are dialogs of our own, since they list the machine's faces and printers
// rather than this computer's.
//
// GTK runs on the thread that first shows a dialog; the library serialises
// its calls, so one thread at a time comes here.
#include <fnmatch.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/commdlg/dialog_user.h"

namespace qz::commdlg {

namespace {

// A view without a title of its own gets the fallback, so each dialog passes the caption that
// suits its kind.
std::string title_of(const DialogView& view, const char* fallback) {
    return view.title.empty() ? std::string(fallback) : view.title;
}

// The lowest byte is red, the next green, the third blue: 0x0080FF gives red 1.0, green 128/255
// and blue 0. The top byte is ignored and the result is opaque.
GdkRGBA rgba_of(std::uint32_t colorref) {
    return GdkRGBA{(colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0, ((colorref >> 16) & 0xFF) / 255.0, 1.0};
}

// The inverse of rgba_of; alpha is dropped. The clamp keeps a channel from spilling into its
// neighbour's byte. Rounding rather than truncating lets a byte survive the trip through a double:
// 128 becomes about 0.502 and comes back as 128, even if the product lands just under it.
std::uint32_t colorref_of(const GdkRGBA& c) {
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(c.red) | byte(c.green) << 8 | byte(c.blue) << 16;
}

// Lets the display catch up, so that a closed dialog is gone from it.
void settle() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// Runs a dialog to its answer and takes it off the screen.
struct DialogRun {
    GtkWidget* dialog;
    explicit DialogRun(GtkWidget* d) : dialog(d) {}
    // Runs on each way out of a dialog function, exceptions included, so answers have to be read
    // from the widgets before the function returns. No main loop runs afterwards, hence the
    // explicit settle to get the window removed.
    ~DialogRun() {
        gtk_widget_destroy(dialog);
        settle();
    }
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;
    // Blocks in a nested GTK main loop until there is a response. The dialog is left alive
    // afterwards, so its widgets can still be read and run can be called again, as file_dialog
    // does after a refusal.
    gint run() {
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
        return gtk_dialog_run(GTK_DIALOG(dialog));
    }
};

void tell(GtkWidget* parent, const std::string& message) {
    // The message goes through "%s" because it may hold a percent sign, which GTK would otherwise
    // take as a format directive.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                            "%s", message.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    settle();
}

// Puts the label in column 0 and the widget in column 1 of the row. The mnemonic link makes Alt
// plus the underlined letter move the focus to the widget, since a label cannot take it.
GtkWidget* labelled(GtkGrid* grid, int row, const char* label, GtkWidget* widget) {
    GtkWidget* text = gtk_label_new_with_mnemonic(label);
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), widget);
    gtk_widget_set_halign(text, GTK_ALIGN_START);
    gtk_grid_attach(grid, text, 0, row, 1, 1);
    gtk_grid_attach(grid, widget, 1, row, 1, 1);
    return widget;
}

// The grid is packed into the dialog, which then owns it; the returned pointer is borrowed and
// lasts only as long as the dialog.
GtkGrid* content_grid(GtkWidget* dialog) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE, 0);
    return GTK_GRID(grid);
}

GtkWidget* ok_cancel_dialog(const std::string& title, const char* ok) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title.c_str(), nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, ok, GTK_RESPONSE_OK, nullptr);
    // Makes OK the button that Enter activates.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return dialog;
}

bool checked(GtkWidget* button) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) != FALSE; }

// --- colour ---

// The custom colours as a row of swatches: a click picks the colour, "Add
// to Custom Colors" puts the current colour in the next one.
struct CustomColors {
    // A working copy in colorref form, changed by add_custom and handed back only when the dialog
    // ends with OK.
    std::array<std::uint32_t, 16> colors;
    // The slot the next added colour overwrites, whichever swatch was clicked last.
    std::size_t next = 0;
    GtkWidget* chooser = nullptr;
    // The drawing areas inside the buttons, kept so that a single swatch can be redrawn.
    std::array<GtkWidget*, 16> swatches{};
};

gboolean draw_swatch(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* custom = static_cast<CustomColors*>(data);
    // The index is stored as the pointer value itself, not as an address to follow. Index 0 is
    // stored as a null pointer, and a missing entry also reads as null, so swatch 0 still comes
    // out right.
    const auto index = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(widget), "qz-index"));
    const GdkRGBA c = rgba_of(custom->colors[index]);
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    cairo_paint(cr);
    // FALSE lets GTK go on with its own drawing of the widget.
    return FALSE;
}

// Only the chooser's current colour changes; the custom colours and the next slot stay as they
// are.
void pick_swatch(GtkWidget* button, gpointer data) {
    auto* custom = static_cast<CustomColors*>(data);
    const auto index = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(button), "qz-index"));
    const GdkRGBA c = rgba_of(custom->colors[index]);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(custom->chooser), &c);
}

void add_custom(GtkWidget*, gpointer data) {
    auto* custom = static_cast<CustomColors*>(data);
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(custom->chooser), &c);
    custom->colors[custom->next] = colorref_of(c);
    // GTK does not know that the array changed, so the swatch has to be told to redraw.
    gtk_widget_queue_draw(custom->swatches[custom->next]);
    // Wraps round: after slot 15 comes (15 + 1) % 16 = 0, so a seventeenth addition replaces the
    // first.
    custom->next = (custom->next + 1) % custom->colors.size();
}

std::optional<Answer> color_dialog(const DialogView& view) {
    DialogRun d(ok_cancel_dialog(title_of(view, "Color"), "_OK"));
    GtkGrid* grid = content_grid(d.dialog);
    // Copies the colours, so a cancelled dialog loses whatever was added. The remaining members
    // keep their defaults until the widgets exist.
    CustomColors custom{view.custom_colors};
    custom.chooser = gtk_color_chooser_widget_new();
    // A colorref has no room for alpha, so the person is not offered any.
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(custom.chooser), FALSE);
    const GdkRGBA initial = rgba_of(view.color);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(custom.chooser), &initial);
    // Opened full, the dialog shows the editor of a colour of one's own.
    if (view.full_open) g_object_set(custom.chooser, "show-editor", TRUE, nullptr);
    gtk_grid_attach(grid, custom.chooser, 0, 0, 2, 1);
    gtk_grid_attach(grid, gtk_label_new("Custom colors:"), 0, 1, 2, 1);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    for (std::size_t i = 0; i < custom.colors.size(); ++i) {
        GtkWidget* button = gtk_button_new();
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, 18, 18);
        // Both widgets carry the index because draw_swatch is called with the area and pick_swatch
        // with the button.
        g_object_set_data(G_OBJECT(area), "qz-index", reinterpret_cast<gpointer>(i));
        g_object_set_data(G_OBJECT(button), "qz-index", reinterpret_cast<gpointer>(i));
        // The handlers receive the address of the local struct, so it must not be moved or copied
        // elsewhere once they are connected. They do their work while run() below is looping.
        g_signal_connect(area, "draw", G_CALLBACK(draw_swatch), &custom);
        g_signal_connect(button, "clicked", G_CALLBACK(pick_swatch), &custom);
        gtk_container_add(GTK_CONTAINER(button), area);
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
        custom.swatches[i] = area;
    }
    gtk_grid_attach(grid, row, 0, 2, 2, 1);
    GtkWidget* add = gtk_button_new_with_mnemonic("_Add to Custom Colors");
    g_signal_connect(add, "clicked", G_CALLBACK(add_custom), &custom);
    gtk_grid_attach(grid, add, 0, 3, 1, 1);
    // Closing the window gives a response other than OK as well, and so counts as a cancel.
    if (d.run() != GTK_RESPONSE_OK) return std::nullopt;
    GdkRGBA chosen;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(custom.chooser), &chosen);
    Answer a;
    a.color = colorref_of(chosen);
    a.custom_colors = custom.colors;
    return a;
}

// --- open and save ---

// A filter's patterns, matched as DOS matches them: without regard to case,
// "*.*" taking every name.
gboolean matches_patterns(const GtkFileFilterInfo* info, gpointer data) {
    // This string belongs to the filter, which releases it through free_patterns.
    const auto* patterns = static_cast<const std::string*>(data);
    if (info->display_name == nullptr) return FALSE;
    std::size_t start = 0;
    // Takes one piece per turn. For "*.txt; *.doc" the first ends at 5; the next starts at 6, ends
    // at the size, 12, and sets start to 13, which stops the loop. An empty list yields one empty
    // piece and so matches nothing.
    while (start <= patterns->size()) {
        std::size_t end = patterns->find(';', start);
        if (end == std::string::npos) end = patterns->size();
        std::string one = patterns->substr(start, end - start);
        // Drops the blanks after a semicolon. A piece of blanks alone gives npos here, which
        // erases it whole; the check for empty below then skips it.
        one.erase(0, one.find_first_not_of(' '));
        // Tested before fnmatch, which would demand a real dot for "*.*" and so hide a name such
        // as README.
        if (one == "*.*" || one == "*") return TRUE;
        if (!one.empty() && fnmatch(one.c_str(), info->display_name, FNM_CASEFOLD) == 0) return TRUE;
        start = end + 1;
    }
    return FALSE;
}

void free_patterns(gpointer data) { delete static_cast<std::string*>(data); }

std::optional<Answer> file_dialog(const DialogView& view) {
    const bool save = view.kind == DialogView::Kind::save_file;
    DialogRun d(gtk_file_chooser_dialog_new(title_of(view, save ? "Save As" : "Open").c_str(), nullptr,
                                            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                            GTK_RESPONSE_ACCEPT, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d.dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_ACCEPT);
    // Keeps the choice to files that have a local path, since gtk_file_chooser_get_filename below
    // must yield one.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::vector<GtkFileFilter*> filters;
    for (const DialogView::Filter& f : view.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.description.c_str());
        // Each filter gets its own heap copy of the patterns and frees it through free_patterns
        // when the filter goes away.
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matches_patterns, new std::string(f.patterns),
                                   free_patterns);
        gtk_file_chooser_add_filter(chooser, filter);
        // Borrowed pointers, since the chooser owns the filters. Their order matches view.filters,
        // which is what ties a filter to its number.
        filters.push_back(filter);
    }
    // Filter numbers start at 1: number 2 selects filters[1]. With 0 or a number past the end, no
    // filter is chosen here.
    if (view.filter_index >= 1 && view.filter_index <= filters.size())
        gtk_file_chooser_set_filter(chooser, filters[view.filter_index - 1]);
    if (!view.initial_dir_host.empty()) gtk_file_chooser_set_current_folder(chooser, view.initial_dir_host.c_str());
    // Keeps what follows the last backslash or colon: "C:\DOCS\A.TXT" gives "A.TXT", and so does
    // "C:A.TXT". Without either, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
    // whole name.
    const std::string name = view.initial_name.substr(view.initial_name.find_last_of("\\:") + 1);
    if (save) {
        if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, view.overwrite_prompt ? TRUE : FALSE);
    } else if (!name.empty() && name.find_first_of("*?") == std::string::npos && !view.initial_dir_host.empty()) {
        // Preselecting an existing file takes a full host path, hence the need for a host folder.
        // A name with wildcards is a pattern rather than a file and is not preselected.
        gtk_file_chooser_set_filename(chooser, (view.initial_dir_host + "/" + name).c_str());
    }
    // Stays null when the box is not offered; the answer then says false.
    GtkWidget* read_only = nullptr;
    if (view.show_read_only && !save) {
        read_only = gtk_check_button_new_with_mnemonic("Open as _read-only");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(read_only), view.read_only ? TRUE : FALSE);
        gtk_file_chooser_set_extra_widget(chooser, read_only);
    }
    // A choice that cannot be used runs the same dialog again instead of ending it, so the person
    // can pick another file. Any response but accept leaves the loop as a cancel.
    while (d.run() == GTK_RESPONSE_ACCEPT) {
        // GTK returns a newly allocated string, which the pointer frees on every path, including
        // continue.
        std::unique_ptr<gchar, decltype(&g_free)> chosen(gtk_file_chooser_get_filename(chooser), &g_free);
        if (!chosen) continue;
        // A view that brings no path translator has every file refused with this message.
        const DialogView::DosPath dos = view.to_dos_path ? view.to_dos_path(chosen.get())
                                                         : DialogView::DosPath{{}, "No drive of this machine holds this file."};
        if (!dos.refusal.empty()) {
            tell(d.dialog, dos.refusal);
            continue;
        }
        Answer a;
        a.file = dos.path;
        // Compared by pointer to recover the number, counted from 1. If no filter matches,
        // filter_index keeps the default from Answer.
        GtkFileFilter* used = gtk_file_chooser_get_filter(chooser);
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == used) a.filter_index = static_cast<std::uint32_t>(i + 1);
        a.read_only = read_only != nullptr && checked(read_only);
        return a;
    }
    return std::nullopt;
}

// --- font ---

std::optional<Answer> font_dialog(const DialogView& view) {
    DialogRun d(ok_cancel_dialog(title_of(view, "Font"), "_OK"));
    GtkGrid* grid = content_grid(d.dialog);
    GtkWidget* faces = gtk_combo_box_text_new();
    // The first face is selected when none matches view.face. The comparison ignores case for
    // ASCII letters only, and the last match wins if a face is listed twice.
    int shown = 0;
    for (std::size_t i = 0; i < view.faces.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(faces), view.faces[i].c_str());
        if (g_ascii_strcasecmp(view.faces[i].c_str(), view.face.c_str()) == 0) shown = static_cast<int>(i);
    }
    // With no faces, -1 selects nothing; the active text read after OK is then null and a.face is
    // left alone.
    gtk_combo_box_set_active(GTK_COMBO_BOX(faces), view.faces.empty() ? -1 : shown);
    labelled(grid, 0, "_Font:", faces);
    // A size_max of 0 means the view sets no limits, and then size_min is ignored too: the range
    // becomes 1 to 127.
    const double low = view.size_max != 0 ? view.size_min : 1, high = view.size_max != 0 ? view.size_max : 127;
    GtkWidget* size = gtk_spin_button_new_with_range(low, high, 1);
    // A requested size outside the range starts at the nearer end: 0 points shows as 1 when no
    // limits are set.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(size), std::clamp<double>(view.points, low, high));
    labelled(grid, 1, "_Size:", size);
    GtkWidget* bold = gtk_check_button_new_with_mnemonic("_Bold");
    GtkWidget* italic = gtk_check_button_new_with_mnemonic("_Italic");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bold), view.bold ? TRUE : FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(italic), view.italic ? TRUE : FALSE);
    gtk_grid_attach(grid, bold, 1, 2, 1, 1);
    gtk_grid_attach(grid, italic, 1, 3, 1, 1);
    // These exist only when view.effects is set, so they may be read after the dialog only under
    // that same condition.
    GtkWidget *underline = nullptr, *strike_out = nullptr, *color = nullptr;
    if (view.effects) {
        underline = gtk_check_button_new_with_mnemonic("_Underline");
        strike_out = gtk_check_button_new_with_mnemonic("Stri_keout");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(underline), view.underline ? TRUE : FALSE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(strike_out), view.strike_out ? TRUE : FALSE);
        gtk_grid_attach(grid, underline, 1, 4, 1, 1);
        gtk_grid_attach(grid, strike_out, 1, 5, 1, 1);
        const GdkRGBA c = rgba_of(view.color);
        color = gtk_color_button_new_with_rgba(&c);
        labelled(grid, 6, "Co_lor:", color);
    }
    if (d.run() != GTK_RESPONSE_OK) return std::nullopt;
    Answer a;
    std::unique_ptr<gchar, decltype(&g_free)> face(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(faces)), &g_free);
    if (face) a.face = face.get();
    a.points = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(size)));
    a.bold = checked(bold);
    a.italic = checked(italic);
    if (view.effects) {
        a.underline = checked(underline);
        a.strike_out = checked(strike_out);
        GdkRGBA c;
        // A colour button implements the GtkColorChooser interface, so it is read just like the
        // chooser in color_dialog.
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(color), &c);
        a.color = colorref_of(c);
    }
    return a;
}

// --- print and print setup ---

std::optional<Answer> print_dialog(const DialogView& view) {
    const bool setup = view.kind == DialogView::Kind::print_setup;
    DialogRun d(ok_cancel_dialog(title_of(view, setup ? "Print Setup" : "Print"), "_OK"));
    GtkGrid* grid = content_grid(d.dialog);
    GtkWidget* printers = gtk_combo_box_text_new();
    for (const Printer& p : view.printers)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(printers), (p.device + " on " + p.port).c_str());
    // Entries were appended in the order of view.printers, so a position in the box is also an
    // index into that list; -1 selects nothing when the list is empty.
    gtk_combo_box_set_active(GTK_COMBO_BOX(printers), view.printers.empty() ? -1 : static_cast<int>(view.printer));
    labelled(grid, 0, "_Printer:", printers);
    // A null group starts a new radio group, which landscape then joins. The page range buttons
    // further down form a separate group, so the two choices don't disturb each other.
    GtkWidget* portrait = gtk_radio_button_new_with_mnemonic(nullptr, "Po_rtrait");
    GtkWidget* landscape = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(portrait), "_Landscape");
    // 2 means landscape; any other value shows as portrait. The answer uses the same coding and
    // gives 2 or 1.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view.orientation == 2 ? landscape : portrait), TRUE);
    GtkWidget* orientation = gtk_label_new("Orientation:");
    gtk_widget_set_halign(orientation, GTK_ALIGN_START);
    gtk_grid_attach(grid, orientation, 0, 1, 1, 1);
    gtk_grid_attach(grid, portrait, 1, 1, 1, 1);
    gtk_grid_attach(grid, landscape, 1, 2, 1, 1);
    // Left null for print setup, which has neither copies nor a page range; the block that reads
    // them tests setup again.
    GtkWidget *copies = nullptr, *pages = nullptr, *from = nullptr, *to = nullptr;
    if (!setup) {
        copies = gtk_spin_button_new_with_range(1, 999, 1);
        // The spin button holds its value within its range, so 0 copies shows as 1.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(copies), view.copies);
        labelled(grid, 3, "Cop_ies:", copies);
        GtkWidget* all = gtk_radio_button_new_with_mnemonic(nullptr, "_All");
        pages = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(all), "Pa_ges");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view.page_numbers ? pages : all), TRUE);
        GtkWidget* range = gtk_label_new("Print range:");
        gtk_widget_set_halign(range, GTK_ALIGN_START);
        gtk_grid_attach(grid, range, 0, 4, 1, 1);
        gtk_grid_attach(grid, all, 1, 4, 1, 1);
        gtk_grid_attach(grid, pages, 1, 5, 1, 1);
        // A max_page of 0 means no limits, and min_page is then ignored. The widest range, 0 to
        // 65535, just fits the 16-bit page numbers of the answer.
        const double low = view.max_page != 0 ? view.min_page : 0, high = view.max_page != 0 ? view.max_page : 65535;
        from = gtk_spin_button_new_with_range(low, high, 1);
        to = gtk_spin_button_new_with_range(low, high, 1);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(from), view.from_page);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(to), view.to_page);
        labelled(grid, 6, "_From:", from);
        labelled(grid, 7, "_To:", to);
    }
    if (d.run() != GTK_RESPONSE_OK) return std::nullopt;
    Answer a;
    const int chosen = gtk_combo_box_get_active(GTK_COMBO_BOX(printers));
    // The sign is tested before the cast, as -1 for no selection would turn into a huge index. The
    // answer carries the device name alone, without the port shown in the box.
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < view.printers.size()) a.printer = view.printers[chosen].device;
    a.orientation = checked(landscape) ? 2 : 1;
    if (!setup) {
        a.copies = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(copies)));
        // With "All" chosen the page numbers are not copied, whatever the spin buttons show, and
        // the answer keeps its defaults for them.
        if (checked(pages)) {
            a.from_page = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(from)));
            a.to_page = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(to)));
        }
    }
    return a;
}

class GtkDialogUser final : public DialogUser {
public:
    // The caller cannot tell an exception from a cancel, as both give no answer. An open dialog is
    // still taken off the screen, because DialogRun's destructor runs while the exception unwinds.
    std::optional<Answer> answer(const DialogView& view) override {
        try {
            return show(view);
        } catch (...) {
            return std::nullopt;  // nothing the toolkit does may reach the library's caller
        }
    }

private:
    static std::optional<Answer> show(const DialogView& view) {
        switch (view.kind) {
            case DialogView::Kind::color: return color_dialog(view);
            case DialogView::Kind::open_file:
            case DialogView::Kind::save_file: return file_dialog(view);
            case DialogView::Kind::font: return font_dialog(view);
            case DialogView::Kind::print:
            case DialogView::Kind::print_setup: return print_dialog(view);
        }
        // Reached only if kind holds a value not listed above; it counts as a cancel.
        return std::nullopt;
    }
};

}  // namespace

}  // namespace qz::commdlg

// C linkage and default visibility give the function a plain exported name that can be looked up
// at run time. The caller gets a new object to delete, or null on failure; error may be null and
// is written only on failure.
extern "C" __attribute__((visibility("default"))) qz::commdlg::DialogUser* qzutil_make_desktop_dialog_user(
    std::string* error) {
    try {
        // Unlike gtk_init, this reports a display that cannot be opened instead of ending the
        // process.
        if (!gtk_init_check(nullptr, nullptr)) {
            if (error) *error = "the desktop dialogs need a display, and none can be opened";
            return nullptr;
        }
        return new qz::commdlg::GtkDialogUser();
    } catch (...) {
        if (error) *error = "the desktop dialogs cannot start";
        return nullptr;
    }
}
