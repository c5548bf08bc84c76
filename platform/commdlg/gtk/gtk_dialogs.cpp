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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/commdlg/dialog_user.h"

namespace qz::commdlg {

namespace {

std::string title_of(const DialogView& view, const char* fallback) {
    return view.title.empty() ? std::string(fallback) : view.title;
}

// The lowest byte is red, then green, then blue, and the top byte is ignored: 0x000080FF becomes
// red 1.0, green about 0.5, blue 0.
GdkRGBA rgba_of(std::uint32_t colorref) {
    return GdkRGBA{(colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0, ((colorref >> 16) & 0xFF) / 255.0, 1.0};
}

// The inverse of rgba_of: each channel is clamped and rounded, so 0.5 becomes 128 and a colour
// that came from rgba_of returns unchanged.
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
    // Owned: whoever builds a DialogRun hands it the widget and must not destroy it.
    GtkWidget* dialog;
    explicit DialogRun(GtkWidget* d) : dialog(d) {}
    // Runs on every way out of a dialog function, early returns and exceptions included.
    // Destroying only queues the display work, so the pending events are handled before the caller
    // goes on.
    ~DialogRun() {
        gtk_widget_destroy(dialog);
        settle();
    }
    // A copy would destroy the same widget twice.
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;
    // May be called again on the same dialog, since gtk_dialog_run leaves it alive after a
    // response. Widgets passed to hide_for_good stay hidden through the show_all.
    gint run() {
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
        return gtk_dialog_run(GTK_DIALOG(dialog));
    }
};

// Blocks until the message is dismissed. The text goes through "%s" so that a percent sign in it
// is not taken as a format.
void tell(GtkWidget* parent, const std::string& message) {
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                            "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(GTK_WINDOW(parent)));
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    settle();
}

// Puts the label in column 0 and the widget in column 1 of the row. The underlined letter in the
// label moves the focus to the widget, which a plain label could not do.
GtkWidget* labelled(GtkGrid* grid, int row, const char* label, GtkWidget* widget) {
    GtkWidget* text = gtk_label_new_with_mnemonic(label);
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), widget);
    gtk_widget_set_halign(text, GTK_ALIGN_START);
    gtk_grid_attach(grid, text, 0, row, 1, 1);
    gtk_grid_attach(grid, widget, 1, row, 1, 1);
    return widget;
}

// The grid belongs to the dialog once packed, so the pointer returned is good only while the
// dialog lives.
GtkGrid* content_grid(GtkWidget* dialog) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE, 0);
    return GTK_GRID(grid);
}

// A Help button where the caller's flags ask for one; its press is told
// to the caller while the dialog stays open (help_pressed).
void add_help_button(GtkWidget* dialog, const DialogView& view) {
    if (!view.has_help) return;
    GtkWidget* help = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Help", GTK_RESPONSE_HELP);
    // A secondary child sits at the opposite end of the row, apart from OK and Cancel. The parent
    // is checked first because the call is valid only on a button box.
    if (GtkWidget* box = gtk_widget_get_parent(help); box != nullptr && GTK_IS_BUTTON_BOX(box))
        gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(box), help, TRUE);
}

// Whether a response is the Help button's: the caller is told and the
// dialog runs on.
bool help_pressed(gint response, const DialogView& view) {
    if (response != GTK_RESPONSE_HELP) return false;
    // A missing callback is passed over, but the response still counts as Help, so the press never
    // ends the dialog.
    if (view.press_help) view.press_help();
    return true;
}

// The button row with the margins a toolkit's dialog has.
void pad_button_row(GtkWidget* dialog) {
    // The row is reached through the OK button, so the buttons must be added before this runs;
    // without an OK response nothing is padded.
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* row = ok != nullptr ? gtk_widget_get_parent(ok) : nullptr;
    if (row == nullptr) return;
    gtk_widget_set_margin_start(row, 12);
    gtk_widget_set_margin_end(row, 12);
    gtk_widget_set_margin_bottom(row, 12);
    gtk_widget_set_margin_top(row, 6);
}

// Builds the frame shared by the colour, font and print dialogs. The caller owns the result and
// hands it to a DialogRun; Enter activates OK through the default response.
GtkWidget* ok_cancel_dialog(const std::string& title, const char* ok, const DialogView& view) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title.c_str(), nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, ok, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    add_help_button(dialog, view);
    pad_button_row(dialog);
    return dialog;
}

// Runs the dialog until a response other than Help.
gint run_to_answer(DialogRun& d, const DialogView& view) {
    gint response;
    // The response is assigned inside the condition so that the one which ended the loop can be
    // returned.
    while (help_pressed(response = d.run(), view)) {
    }
    return response;
}

// The widgets of a dialog, depth first.
void each_widget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    // The widget is visited before its children are listed, so a visit sees parents first.
    visit(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    // The list is a fresh copy whose entries are borrowed: the list is freed below, the widgets
    // are not.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) each_widget(GTK_WIDGET(c->data), visit);
    g_list_free(children);
}

// Matches the exact type name, which reaches toolkit widgets that have no public type macro. The
// first match in depth-first order wins, and null comes back when the toolkit has no such widget,
// so callers must check.
GtkWidget* find_widget(GtkWidget* root, const char* type_name) {
    GtkWidget* found = nullptr;
    each_widget(root, [&](GtkWidget* w) {
        if (found == nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(w), type_name) == 0) found = w;
    });
    return found;
}

// Hides a widget for good (show_all leaves it hidden).
void hide_for_good(GtkWidget* widget) {
    // Needed because each DialogRun::run calls show_all, which would otherwise bring the widget
    // back after the hide.
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_widget_hide(widget);
}

bool checked(GtkWidget* button) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) != FALSE; }

// --- colour ---

// The custom colours as a row of swatches: a click picks the colour, "Add
// to Custom Colors" puts the current colour in the next one.
struct CustomColors {
    // Colours in the record's form, red in the lowest byte. The signal handlers change this copy,
    // and the view's own colours stay as they were.
    std::array<std::uint32_t, 16> colors;
    // The slot the next added colour goes into.
    std::size_t next = 0;
    GtkWidget* chooser = nullptr;
    std::array<GtkWidget*, 16> swatches{};
};

// Draws from the colour array at each redraw, so a changed slot needs only a queued redraw to
// show.
gboolean draw_swatch(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* custom = static_cast<CustomColors*>(data);
    // The index is stored in the pointer itself, not behind it, and is never dereferenced.
    const auto index = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(widget), "qz-index"));
    const GdkRGBA c = rgba_of(custom->colors[index]);
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    cairo_paint(cr);
    return FALSE;
}

// Loads the swatch's colour into the chooser; it does not move the slot that add_custom fills
// next.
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
    // The swatch reads its colour only while drawing, so without this the old one would stay on
    // screen.
    gtk_widget_queue_draw(custom->swatches[custom->next]);
    // After the sixteenth slot the count returns to the first, and further colours overwrite the
    // earliest ones.
    custom->next = (custom->next + 1) % custom->colors.size();
}

// Enter confirms the dialog, as on its OK button, except in a text box
// (the editor's colour name takes its own Enter).
gboolean enter_confirms(GtkWidget* dialog, GdkEventKey* event, gpointer) {
    // FALSE lets the key go on to its usual handling; TRUE below stops it there.
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (focus != nullptr && GTK_IS_ENTRY(focus)) return FALSE;
    // Toggle buttons, and a widget of the colour swatch type, are left out of this test, so Enter
    // on them confirms the dialog.
    if (focus != nullptr && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus) &&
        g_strcmp0(G_OBJECT_TYPE_NAME(focus), "GtkColorSwatch") != 0)
        return FALSE;  // a button takes its own press
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return TRUE;
}

// The chooser's own "Custom" row: our 16 custom colours stand for it.
void hide_toolkit_custom_row(GtkWidget* chooser) {
    // Looked up in the toolkit's own translations, so the label is found in whatever language the
    // chooser is shown in.
    const char* custom = g_dgettext("gtk30", "Custom");
    each_widget(chooser, [&](GtkWidget* w) {
        if (!GTK_IS_LABEL(w) || g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), custom) != 0) return;
        GtkWidget* parent = gtk_widget_get_parent(w);
        if (parent == nullptr || !GTK_IS_CONTAINER(parent)) return;
        GList* siblings = gtk_container_get_children(GTK_CONTAINER(parent));
        GList* self = g_list_find(siblings, w);
        hide_for_good(w);
        // The widget after the label in the same container is the row the label heads, so the two
        // are hidden together.
        if (self != nullptr && self->next != nullptr) hide_for_good(GTK_WIDGET(self->next->data));
        g_list_free(siblings);
    });
}

// Connected with the chooser itself as the data. It has the same effect as opening the dialog
// full.
void define_custom(GtkWidget*, gpointer chooser) { g_object_set(chooser, "show-editor", TRUE, nullptr); }

// The handlers all share the one CustomColors, whose address they are given, so it must stay in
// place while the dialog runs.
std::optional<Answer> color_dialog(const DialogView& view) {
    DialogRun d(ok_cancel_dialog(title_of(view, "Color"), "_OK", view));
    GtkGrid* grid = content_grid(d.dialog);
    // Copies the sixteen colours; the remaining members take their defaults, so adding starts at
    // the first slot.
    CustomColors custom{view.custom_colors};
    custom.chooser = gtk_color_chooser_widget_new();
    // The record's colour has no room for transparency.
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
        // Both widgets carry the index because draw_swatch is called with the drawing area and
        // pick_swatch with the button around it.
        g_object_set_data(G_OBJECT(area), "qz-index", reinterpret_cast<gpointer>(i));
        g_object_set_data(G_OBJECT(button), "qz-index", reinterpret_cast<gpointer>(i));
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
    GtkWidget* define = gtk_button_new_with_mnemonic("_Define Custom Colors...");
    g_signal_connect(define, "clicked", G_CALLBACK(define_custom), custom.chooser);
    gtk_grid_attach(grid, define, 1, 3, 1, 1);
    // Runs once the chooser is built, since it searches the chooser's existing labels.
    hide_toolkit_custom_row(custom.chooser);
    g_signal_connect(d.dialog, "key-press-event", G_CALLBACK(enter_confirms), nullptr);
    // Cancel, Escape and closing the window all end here, and colours added to the swatches are
    // dropped with them.
    if (run_to_answer(d, view) != GTK_RESPONSE_OK) return std::nullopt;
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
    // The data is one string of patterns parted by semicolons: "*.txt; *.doc" is tried as "*.txt"
    // and then, its leading space removed, as "*.doc".
    const auto* patterns = static_cast<const std::string*>(data);
    if (info->display_name == nullptr) return FALSE;
    std::size_t start = 0;
    // The last pattern ends at the string's size, which sets start one past it and ends the loop.
    // An empty string goes round once and matches nothing.
    while (start <= patterns->size()) {
        std::size_t end = patterns->find(';', start);
        if (end == std::string::npos) end = patterns->size();
        std::string one = patterns->substr(start, end - start);
        // A piece of nothing but spaces is erased whole, since the search then returns npos, and
        // the empty result is skipped below.
        one.erase(0, one.find_first_not_of(' '));
        // Taken before fnmatch, for which "*.*" would demand a dot and so miss a name such as
        // README.
        if (one == "*.*" || one == "*") return TRUE;
        if (!one.empty() && fnmatch(one.c_str(), info->display_name, FNM_CASEFOLD) == 0) return TRUE;
        start = end + 1;
    }
    return FALSE;
}

// Called by the toolkit when it lets go of the filter's data, matching the new in file_dialog.
void free_patterns(gpointer data) { delete static_cast<std::string*>(data); }

// The file chooser kept on the machine's drives: the drives by their DOS
// names as its places, the folder shown as a DOS path, a folder outside
// every drive turned back, and the location typed as a DOS path.
struct DriveChooser {
    // The view and the chooser are borrowed. Signal handlers hold this object's address, so it
    // must not move while the dialog runs.
    const DialogView* view;
    GtkFileChooser* chooser;
    GtkWidget* folder_label = nullptr;
    std::string last_folder;  // the last folder on a drive
    // Set while follow itself changes the folder, so that a change signalled during that call does
    // not start it again.
    bool turning_back = false;

    static void folder_changed(GtkFileChooser*, gpointer data) { static_cast<DriveChooser*>(data)->follow(); }
    void follow() {
        if (turning_back) return;
        std::unique_ptr<gchar, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(chooser), &g_free);
        // An empty DOS name means the folder lies on no drive; a missing folder or a missing
        // callback is treated the same way.
        const std::string dos = folder && view->dos_folder_of ? view->dos_folder_of(folder.get()) : std::string{};
        if (dos.empty()) {
            // Until a folder on a drive has been seen there is nowhere to turn back to, so the
            // chooser is left where it is.
            if (last_folder.empty()) return;
            turning_back = true;
            gtk_file_chooser_set_current_folder(chooser, last_folder.c_str());
            turning_back = false;
            return;
        }
        // The native path is kept for turning back, while the label shows the DOS one.
        last_folder = folder.get();
        if (folder_label != nullptr) gtk_label_set_text(GTK_LABEL(folder_label), dos.c_str());
    }
    static void drive_chosen(GtkListBox*, GtkListBoxRow* row, gpointer data) {
        auto* self = static_cast<DriveChooser*>(data);
        // Rows were added in the order of the view's drives, so the row's index is the drive's
        // index. The folder change then reaches follow by its signal, which updates the label.
        const int i = gtk_list_box_row_get_index(row);
        if (i >= 0 && static_cast<std::size_t>(i) < self->view->drives.size())
            gtk_file_chooser_set_current_folder(self->chooser, self->view->drives[i].native_root.c_str());
    }
};

// The places: the drives, where the toolkit's sidebar was.
void put_drive_places(GtkWidget* dialog, DriveChooser& drives, std::vector<GtkWidget*>& kept) {
    // Appends to kept a reference to the sidebar it takes out, which the caller must release after
    // the dialog's last run.
    GtkWidget* list = gtk_list_box_new();
    for (const DialogView::Drive& d : drives.view->drives) {
        GtkWidget* label = gtk_label_new(d.name.c_str());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_widget_set_margin_start(label, 12);
        gtk_widget_set_margin_end(label, 24);
        gtk_widget_set_margin_top(label, 6);
        gtk_widget_set_margin_bottom(label, 6);
        gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
    }
    g_signal_connect(list, "row-activated", G_CALLBACK(&DriveChooser::drive_chosen), &drives);
    // The dialog shows only itself when run: what is added here is shown now.
    gtk_widget_show_all(list);
    // The sidebar and the path bar are found by type name inside the toolkit's dialog, so each
    // step below allows for their absence.
    GtkWidget* sidebar = find_widget(dialog, "GtkPlacesSidebar");
    GtkWidget* holder = sidebar != nullptr ? gtk_widget_get_parent(sidebar) : nullptr;
    if (holder != nullptr && GTK_IS_PANED(holder)) {
        // The chooser still talks to its sidebar: it is kept, off screen.
        kept.push_back(GTK_WIDGET(g_object_ref(sidebar)));
        // The reference above is taken first because removal drops the container's own, which
        // could be the last one.
        gtk_container_remove(GTK_CONTAINER(holder), sidebar);
        gtk_paned_pack1(GTK_PANED(holder), list, FALSE, FALSE);
        gtk_paned_set_position(GTK_PANED(holder), 96);
    } else {
        // Without the expected paned holder, the sidebar is only hidden and the drives are put in
        // the dialog's content area.
        if (sidebar != nullptr) hide_for_good(sidebar);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), list, FALSE, FALSE, 0);
    }
    // The native folders of the path bar give way to the DOS path.
    drives.folder_label = gtk_label_new("");
    gtk_widget_set_halign(drives.folder_label, GTK_ALIGN_START);
    // Lets the person select and copy the DOS path.
    gtk_label_set_selectable(GTK_LABEL(drives.folder_label), TRUE);
    gtk_widget_show(drives.folder_label);
    GtkWidget* path_bar = find_widget(dialog, "GtkPathBar");
    GtkWidget* bar_holder = path_bar != nullptr ? gtk_widget_get_parent(path_bar) : nullptr;
    if (bar_holder != nullptr && GTK_IS_BOX(bar_holder)) {
        hide_for_good(path_bar);
        gtk_box_pack_start(GTK_BOX(bar_holder), drives.folder_label, TRUE, TRUE, 0);
    }
    // Connected after the label exists, and before file_dialog sets the initial folder, so that
    // first change is followed too.
    g_signal_connect(drives.chooser, "current-folder-changed", G_CALLBACK(&DriveChooser::folder_changed), &drives);
}

// Test hook: with QZUTIL_TEST_DIALOG_LABELS naming a file, the texts of the
// labels shown when the person answers are written there, one a line, so a
// test can see what the dialog offered. Nothing else reads it.
void write_shown_labels(GtkDialog* dialog, gint, gpointer) {
    const char* file = g_getenv("QZUTIL_TEST_DIALOG_LABELS");
    if (file == nullptr || *file == 0) return;
    std::string shown;
    each_widget(GTK_WIDGET(dialog), [&](GtkWidget* w) {
        // A label counts only if its parents are visible too, so those in hidden parts of the
        // chooser are left out.
        if (GTK_IS_LABEL(w) && gtk_widget_is_visible(w)) shown.append(gtk_label_get_text(GTK_LABEL(w))).push_back('\n');
    });
    // No error is asked for, so a failed write goes unreported and does not disturb the dialog.
    g_file_set_contents(file, shown.c_str(), static_cast<gssize>(shown.size()), nullptr);
}

// The location typed (Ctrl+L), when it is a DOS path: the chooser would
// take it for a name in the folder shown.
constexpr gint kTypedLocation = 1001;

// Empty when no location box is showing or when its text does not look like a DOS path, in which
// case the chooser handles it as usual.
std::string typed_location(GtkWidget* dialog) {
    GtkWidget* entry = find_widget(dialog, "GtkFileChooserEntry");
    if (entry == nullptr || !gtk_widget_is_visible(entry)) return {};
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    // A backslash anywhere, or a letter and colon in front, marks a DOS path: "C:REPORT.TXT" and
    // "DOCS\A.TXT" do, "notes.txt" does not. The size is tested before the second character is
    // read.
    const bool dos_like = text.find('\\') != std::string::npos || (text.size() >= 2 && text[1] == ':' && g_ascii_isalpha(text[0]));
    return dos_like ? text : std::string{};
}

gboolean enter_takes_dos_location(GtkWidget* dialog, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    // Handlers connected to the dialog run before its own key handling, so a DOS path is caught
    // here before the location box can act on Enter.
    if (typed_location(dialog).empty()) return FALSE;
    gtk_dialog_response(GTK_DIALOG(dialog), kTypedLocation);
    return TRUE;
}

// Only Yes agrees to the replacement; closing the message counts as No.
bool confirm_replace(GtkWidget* parent, const std::string& dos_path) {
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                            "%s already exists.\nDo you want to replace it?", dos_path.c_str());
    gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(GTK_WINDOW(parent)));
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    settle();
    return response == GTK_RESPONSE_YES;
}

// Shows the chooser again and again until a file is accepted or the person gives up. A file picked
// in the list and a location typed as a DOS path both come down to a native path, which must then
// pass to_dos_path before it becomes the answer.
std::optional<Answer> file_dialog(const DialogView& view) {
    const bool save = view.kind == DialogView::Kind::save_file;
    DialogRun d(gtk_file_chooser_dialog_new(title_of(view, save ? "Save As" : "Open").c_str(), nullptr,
                                            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                            GTK_RESPONSE_ACCEPT, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d.dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_ACCEPT);
    add_help_button(d.dialog, view);
    // A sensible size, whatever the chooser remembers or works out.
    auto sensible_size = +[](GtkWidget* window, gpointer) { gtk_window_resize(GTK_WINDOW(window), 720, 480); };
    // Connected to run after the default map handling, so that this size is the one that stays.
    g_signal_connect_after(d.dialog, "map", G_CALLBACK(sensible_size), nullptr);
    gtk_window_set_default_size(GTK_WINDOW(d.dialog), 720, 480);
    // Limits the choice to files with a local path, which gtk_file_chooser_get_filename needs.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    DriveChooser drives{&view, chooser, nullptr, {}, false};
    std::vector<GtkWidget*> kept;
    put_drive_places(d.dialog, drives, kept);
    // Runs on each response, Help included, so the file holds the labels of the latest one.
    g_signal_connect(d.dialog, "response", G_CALLBACK(write_shown_labels), nullptr);
    g_signal_connect(d.dialog, "key-press-event", G_CALLBACK(enter_takes_dos_location), nullptr);
    std::vector<GtkFileFilter*> filters;
    for (const DialogView::Filter& f : view.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.description.c_str());
        // The filter takes over the copied pattern string and frees it through free_patterns.
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matches_patterns, new std::string(f.patterns),
                                   free_patterns);
        gtk_file_chooser_add_filter(chooser, filter);
        // The chooser owns the filters; these pointers only tie each one to its place in the
        // view's list.
        filters.push_back(filter);
    }
    // The index counts from 1, so 2 picks filters[1]. Zero or a number past the end leaves the
    // chooser's own selection.
    if (view.filter_index >= 1 && view.filter_index <= filters.size())
        gtk_file_chooser_set_filter(chooser, filters[view.filter_index - 1]);
    if (!view.initial_dir_host.empty()) gtk_file_chooser_set_current_folder(chooser, view.initial_dir_host.c_str());
    // Keeps what follows the last backslash or colon: "C:\DOCS\A.TXT" gives "A.TXT". With neither
    // present, npos + 1 wraps to 0 and the whole name stays.
    const std::string name = view.initial_name.substr(view.initial_name.find_last_of("\\:") + 1);
    if (save) {
        if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
        // The prompt is ours: whether the file is there is judged as DOS judges names.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    } else if (!name.empty() && name.find_first_of("*?") == std::string::npos && !view.initial_dir_host.empty()) {
        // Only a plain name is selected: one with a wildcard, such as "*.TXT", is a pattern and
        // names no file.
        gtk_file_chooser_set_filename(chooser, (view.initial_dir_host + "/" + name).c_str());
    }
    // Stays null unless the box is offered, and the answer below tests for that.
    GtkWidget* read_only = nullptr;
    if (view.show_read_only && !save) {
        read_only = gtk_check_button_new_with_mnemonic("Open as _read-only");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(read_only), view.read_only ? TRUE : FALSE);
        gtk_file_chooser_set_extra_widget(chooser, read_only);
    }
    std::optional<Answer> result;
    // Each continue runs the dialog again with its state as the person left it. Any response other
    // than these two ends the loop with no answer.
    for (gint response; (response = run_to_answer(d, view)) == GTK_RESPONSE_ACCEPT || response == kTypedLocation;) {
        std::string host;
        if (response == kTypedLocation) {
            // The dialog is still alive after its response, so the typed text can be read again.
            // Without a converter, every typed path is refused.
            const DialogView::NativePath typed =
                view.to_native_path ? view.to_native_path(typed_location(d.dialog)) : DialogView::NativePath{{}, "Type a file name."};
            if (!typed.refusal.empty()) {
                tell(d.dialog, typed.refusal);
                continue;
            }
            // A typed folder is opened in the chooser and is not taken as the answer.
            if (g_file_test(typed.path.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(chooser, typed.path.c_str());
                continue;
            }
            host = typed.path;
        } else {
            // The toolkit returns a string of its own, freed on leaving the block, or null when
            // nothing is chosen.
            std::unique_ptr<gchar, decltype(&g_free)> chosen(gtk_file_chooser_get_filename(chooser), &g_free);
            if (!chosen) continue;
            host = chosen.get();
        }
        // A typed path is translated back as well, so the DOS path in the answer comes from the
        // same place whichever way the file was chosen.
        const DialogView::DosPath dos = view.to_dos_path ? view.to_dos_path(host)
                                                         : DialogView::DosPath{{}, "No drive of this machine holds this file.", false};
        if (!dos.refusal.empty()) {
            tell(d.dialog, dos.refusal);
            continue;
        }
        // Asked last, once the path is known to be acceptable; No returns to the open dialog.
        if (save && view.overwrite_prompt && dos.exists && !confirm_replace(d.dialog, dos.path)) continue;
        Answer a;
        a.file = dos.path;
        GtkFileFilter* used = gtk_file_chooser_get_filter(chooser);
        // The filter in use is found by its pointer and reported counting from 1, as in the view.
        // With no match the answer keeps its default index.
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == used) a.filter_index = static_cast<std::uint32_t>(i + 1);
        a.read_only = read_only != nullptr && checked(read_only);
        result = a;
        break;
    }
    // Gives back the reference taken in put_drive_places, now that the dialog will not run again.
    for (GtkWidget* w : kept) g_object_unref(w);
    return result;
}

// --- font ---

struct FontSample {
    // The last two are null when the dialog offers no effects, so update tests them before use.
    GtkWidget *label, *faces, *size, *bold, *italic, *underline, *strike_out;
    void update() const {
        // The text is a new string, or null when no face is selected; the sample then keeps its
        // default family.
        std::unique_ptr<gchar, decltype(&g_free)> face(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(faces)), &g_free);
        PangoAttrList* attributes = pango_attr_list_new();
        if (face) pango_attr_list_insert(attributes, pango_attr_family_new(face.get()));
        // Pango counts in fractions of a point: 12 points become 12 * 1024 = 12288. The list takes
        // over each attribute inserted in it.
        pango_attr_list_insert(attributes,
                               pango_attr_size_new(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(size)) * PANGO_SCALE));
        if (checked(bold)) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (checked(italic)) pango_attr_list_insert(attributes, pango_attr_style_new(PANGO_STYLE_ITALIC));
        if (underline != nullptr && checked(underline))
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (strike_out != nullptr && checked(strike_out)) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        // The label holds its own reference to the list, so this one is released.
        pango_attr_list_unref(attributes);
    }
};

std::optional<Answer> font_dialog(const DialogView& view) {
    DialogRun d(ok_cancel_dialog(title_of(view, "Font"), "_OK", view));
    GtkGrid* grid = content_grid(d.dialog);
    GtkWidget* faces = gtk_combo_box_text_new();
    // The first face stays selected when the view's face is not in the list.
    int shown = 0;
    for (std::size_t i = 0; i < view.faces.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(faces), view.faces[i].c_str());
        // Face names are compared without regard to ASCII case, so "ARIAL" in a record finds
        // "Arial".
        if (g_ascii_strcasecmp(view.faces[i].c_str(), view.face.c_str()) == 0) shown = static_cast<int>(i);
    }
    // With no faces nothing is selected, the answer's face stays empty, and answered_face supplies
    // a name in its place.
    gtk_combo_box_set_active(GTK_COMBO_BOX(faces), view.faces.empty() ? -1 : shown);
    labelled(grid, 0, "_Font:", faces);
    // A largest size of zero means no limits were given, and the range is then 1 to 127.
    const double low = view.size_max != 0 ? view.size_min : 1, high = view.size_max != 0 ? view.size_max : 127;
    GtkWidget* size = gtk_spin_button_new_with_range(low, high, 1);
    // An initial size outside the range opens at the nearer limit: 24 points with limits of 8 to
    // 12 show as 12.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(size), std::clamp<double>(view.points, low, high));
    labelled(grid, 1, "_Size:", size);
    GtkWidget* bold = gtk_check_button_new_with_mnemonic("_Bold");
    GtkWidget* italic = gtk_check_button_new_with_mnemonic("_Italic");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bold), view.bold ? TRUE : FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(italic), view.italic ? TRUE : FALSE);
    gtk_grid_attach(grid, bold, 1, 2, 1, 1);
    gtk_grid_attach(grid, italic, 1, 3, 1, 1);
    // These stay null without effects, which is what FontSample and the loop below test for.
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
    // A sample of the face, size and effects chosen, redrawn at each change.
    GtkWidget* sample = gtk_label_new("AaBbYyZz");
    gtk_widget_set_size_request(sample, 260, 80);
    GtkWidget* frame = gtk_frame_new("Sample");
    gtk_container_add(GTK_CONTAINER(frame), sample);
    gtk_grid_attach(grid, frame, 0, 7, 2, 1);
    // The handlers get this object's address, so it has to live until the dialog has been run.
    FontSample preview{sample, faces, size, bold, italic, underline, strike_out};
    auto redraw = +[](GtkWidget*, gpointer data) { static_cast<FontSample*>(data)->update(); };
    // Each kind of widget reports a change under a different signal name, so the name is chosen by
    // type.
    for (GtkWidget* w : {faces, size, bold, italic, underline, strike_out})
        if (w != nullptr) g_signal_connect(w, GTK_IS_SPIN_BUTTON(w) ? "value-changed" : GTK_IS_COMBO_BOX(w) ? "changed" : "toggled",
                                           G_CALLBACK(redraw), &preview);
    // The initial values were set before the handlers were connected, so the first sample is drawn
    // by hand.
    preview.update();
    if (run_to_answer(d, view) != GTK_RESPONSE_OK) return std::nullopt;
    Answer a;
    std::unique_ptr<gchar, decltype(&g_free)> face(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(faces)), &g_free);
    if (face) a.face = face.get();
    a.points = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(size)));
    a.bold = checked(bold);
    a.italic = checked(italic);
    // Without effects the answer's colour is never set, and give_font leaves the record's colour
    // alone.
    if (view.effects) {
        a.underline = checked(underline);
        a.strike_out = checked(strike_out);
        GdkRGBA c;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(color), &c);
        a.color = colorref_of(c);
    }
    return a;
}

// --- print and print setup ---

std::optional<Answer> print_dialog(const DialogView& view) {
    // Print Setup shows only the printer and orientation. The widgets for copies and page range
    // stay null in it, so every later use must test setup first.
    const bool setup = view.kind == DialogView::Kind::print_setup;
    DialogRun d(ok_cancel_dialog(title_of(view, setup ? "Print Setup" : "Print"), "_OK", view));
    GtkGrid* grid = content_grid(d.dialog);
    GtkWidget* printers = gtk_combo_box_text_new();
    for (const Printer& p : view.printers)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(printers), (p.device + " on " + p.port).c_str());
    // The entries follow the order of view.printers, so an index works both here and when the
    // answer is read.
    gtk_combo_box_set_active(GTK_COMBO_BOX(printers), view.printers.empty() ? -1 : static_cast<int>(view.printer));
    labelled(grid, 0, "_Printer:", printers);
    GtkWidget* portrait = gtk_radio_button_new_with_mnemonic(nullptr, "Po_rtrait");
    GtkWidget* landscape = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(portrait), "_Landscape");
    // Orientation 2 is landscape, and any other value shows as portrait. Setting one radio button
    // clears the other.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view.orientation == 2 ? landscape : portrait), TRUE);
    GtkWidget* orientation = gtk_label_new("Orientation:");
    gtk_widget_set_halign(orientation, GTK_ALIGN_START);
    gtk_grid_attach(grid, orientation, 0, 1, 1, 1);
    gtk_grid_attach(grid, portrait, 1, 1, 1, 1);
    gtk_grid_attach(grid, landscape, 1, 2, 1, 1);
    GtkWidget *copies = nullptr, *all = nullptr, *selection = nullptr, *pages = nullptr, *from = nullptr, *to = nullptr;
    // Declared outside the block because the toggled handler keeps its address and is called while
    // the dialog runs, after the block has ended.
    std::array<GtkWidget*, 3> range_boxes{};
    if (!setup) {
        copies = gtk_spin_button_new_with_range(1, 999, 1);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(copies), view.copies);
        labelled(grid, 3, "Cop_ies:", copies);
        all = gtk_radio_button_new_with_mnemonic(nullptr, "_All");
        selection = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(all), "S_election");
        pages = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(all), "Pa_ges");
        gtk_widget_set_sensitive(selection, view.offers_selection ? TRUE : FALSE);
        gtk_widget_set_sensitive(pages, view.offers_pages ? TRUE : FALSE);
        // Pages comes before Selection when both are asked for, and a range that is not offered
        // falls back to All.
        GtkWidget* shown = view.page_numbers && view.offers_pages        ? pages
                           : view.selection && view.offers_selection ? selection
                                                                     : all;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shown), TRUE);
        GtkWidget* range = gtk_label_new("Print range:");
        gtk_widget_set_halign(range, GTK_ALIGN_START);
        gtk_grid_attach(grid, range, 0, 4, 1, 1);
        gtk_grid_attach(grid, all, 1, 4, 1, 1);
        gtk_grid_attach(grid, selection, 1, 5, 1, 1);
        gtk_grid_attach(grid, pages, 1, 6, 1, 1);
        // A last page of zero means no limits, which allows every value a 16-bit page number can
        // hold.
        const double low = view.max_page != 0 ? view.min_page : 0, high = view.max_page != 0 ? view.max_page : 65535;
        from = gtk_spin_button_new_with_range(low, high, 1);
        to = gtk_spin_button_new_with_range(low, high, 1);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(from), view.from_page);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(to), view.to_page);
        labelled(grid, 7, "_From:", from);
        labelled(grid, 8, "_To:", to);
        // From and To take input only while Pages is chosen.
        range_boxes = {pages, from, to};
        // Reads the state from the first box and ignores its button argument, so it can also be
        // called with none.
        auto follow = +[](GtkToggleButton*, gpointer data) {
            const auto* boxes = static_cast<const std::array<GtkWidget*, 3>*>(data);
            const gboolean on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON((*boxes)[0]));
            gtk_widget_set_sensitive((*boxes)[1], on);
            gtk_widget_set_sensitive((*boxes)[2], on);
        };
        g_signal_connect(pages, "toggled", G_CALLBACK(follow), &range_boxes);
        // The range was set before the handler was connected, so From and To are brought into line
        // once by hand.
        follow(nullptr, &range_boxes);
    }
    // Pages that cannot be printed are turned down with a message, and the
    // dialog stays open.
    for (;;) {
        if (run_to_answer(d, view) != GTK_RESPONSE_OK) return std::nullopt;
        // The setup test comes first because pages is null then. The page numbers are put to the
        // callback only when Pages is chosen.
        if (setup || !checked(pages) || !view.page_range_refusal) break;
        std::string refusal = view.page_range_refusal(
            static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(from))),
            static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(to))));
        // An empty text means the range is accepted; it also keeps the next line from touching the
        // first character of an empty string.
        if (refusal.empty()) break;
        // The reason is made into a sentence: "no such page" is shown as "No such page."
        refusal[0] = g_ascii_toupper(refusal[0]);
        tell(d.dialog, refusal + ".");
    }
    Answer a;
    // The index is -1 when nothing is selected, and the answer's printer then keeps its default.
    const int chosen = gtk_combo_box_get_active(GTK_COMBO_BOX(printers));
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < view.printers.size()) a.printer = view.printers[chosen].device;
    a.orientation = checked(landscape) ? 2 : 1;
    if (!setup) {
        a.copies = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(copies)));
        a.range = checked(pages) ? Answer::Range::pages : checked(selection) ? Answer::Range::selection : Answer::Range::all;
        // Page numbers are passed on only for the Pages range, as the boxes are greyed otherwise
        // and their values were not chosen.
        if (checked(pages)) {
            a.from_page = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(from)));
            a.to_page = static_cast<std::uint16_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(to)));
        }
    }
    return a;
}

// Holds no state of its own: each call builds the dialog for the view's kind, runs it and destroys
// it before returning.
class GtkDialogUser final : public DialogUser {
public:
    // An exception gives the same result as cancelling, so the caller cannot tell the two apart.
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
        // Reached only by a kind that is none of those listed, and taken as no answer.
        return std::nullopt;
    }
};

}  // namespace

}  // namespace qz::commdlg

// The C linkage and default visibility let a loader find this by its plain name. The caller owns
// the object returned; on failure the result is null and the reason goes into error, which may
// itself be null.
extern "C" __attribute__((visibility("default"))) qz::commdlg::DialogUser* qzutil_make_desktop_dialog_user(
    std::string* error) {
    try {
        // Unlike gtk_init, this check returns when no display can be opened and does not end the
        // process, so the failure can be reported.
        if (!gtk_init_check(nullptr, nullptr)) {
            if (error) *error = "the desktop dialogs need a display, and none can be opened: set DISPLAY, or QZUTIL_DIALOGS=scripted "
                     "with the answers in QZUTIL_DIALOG_ANSWERS";
            return nullptr;
        }
        return new qz::commdlg::GtkDialogUser();
    } catch (...) {
        if (error) *error = "the desktop dialogs cannot start";
        return nullptr;
    }
}
