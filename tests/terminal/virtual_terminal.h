// libvterm as the terminal under test, with what libvterm 0.1.4 leaves to
// its user: OSC 4 palette updates and OSC 104 are applied here, and the
// cursor's visibility, blink and shape are kept from its properties.
#pragma once

#include <vterm.h>

#include <cstdio>
#include <string>

struct VirtualTerminal {
    VTerm* vt;
    VTermScreen* screen;
    VTermState* state;
    VTermColor default_palette[16];
    bool cursor_visible = true;
    bool alternate_screen = false;
    bool cursor_blink = false;
    int cursor_shape = 0;

    VirtualTerminal(int columns, int rows)
    {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        vterm_screen_reset(screen, 1);
        for (int i = 0; i < 16; ++i)
            vterm_state_get_palette_color(state, i, &default_palette[i]);
        static VTermScreenCallbacks callbacks = {};
        callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            auto* self = static_cast<VirtualTerminal*>(user);
            if (prop == VTERM_PROP_CURSORVISIBLE)
                self->cursor_visible = value->boolean;
            else if (prop == VTERM_PROP_ALTSCREEN)
                self->alternate_screen = value->boolean;
            else if (prop == VTERM_PROP_CURSORBLINK)
                self->cursor_blink = value->boolean;
            else if (prop == VTERM_PROP_CURSORSHAPE)
                self->cursor_shape = value->number;
            return 1;
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
        // libvterm 0.2 and later give the command's number apart and its text
        // in fragments.
        static VTermStateFallbacks fallbacks = {};
        fallbacks.osc = [](int command, VTermStringFragment fragment, void* user) {
            auto* self = static_cast<VirtualTerminal*>(user);
            if (fragment.initial)
                self->osc_body.clear();
            self->osc_body.append(fragment.str, fragment.len);
            if (!fragment.final)
                return 1;
            return self->osc(std::to_string(command) + (self->osc_body.empty() ? "" : ";" + self->osc_body)) ? 1 : 0;
        };
#else
        static VTermParserCallbacks fallbacks = {};
        fallbacks.osc = [](const char* command, size_t length, void* user) {
            return static_cast<VirtualTerminal*>(user)->osc(std::string(command, length)) ? 1 : 0;
        };
#endif
        vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
    }
    ~VirtualTerminal() { vterm_free(vt); }

    // OSC 4 ; index ; rgb:rr/gg/bb (pairs may repeat) and OSC 104.
    bool osc(const std::string& command)
    {
        if (command == "104") {
            for (int i = 0; i < 16; ++i)
                vterm_state_set_palette_color(state, i, &default_palette[i]);
            return true;
        }
        if (!command.starts_with("4;"))
            return false;
        std::size_t at = 2;
        while (at < command.size()) {
            unsigned index, red, green, blue;
            int used = 0;
            if (std::sscanf(command.c_str() + at, "%u;rgb:%2x/%2x/%2x%n", &index, &red, &green, &blue, &used) != 4)
                return false;
            VTermColor colour;
            vterm_color_rgb(&colour, static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                            static_cast<uint8_t>(blue));
            vterm_state_set_palette_color(state, static_cast<int>(index), &colour);
            at += static_cast<std::size_t>(used) + 1;
        }
        return true;
    }

    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    // A new size, as a terminal window's resize gives it (none when the size
    // stays: libvterm 0.3 moves the screen's lines even then).
    void resize(int columns, int rows)
    {
        int current_rows = 0, current_columns = 0;
        vterm_get_size(vt, &current_rows, &current_columns);
        if (rows != current_rows || columns != current_columns)
            vterm_set_size(vt, rows, columns);
    }

    VTermScreenCell cell(int row, int column)
    {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        return cell;
    }
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
    std::string osc_body;  // an OSC's text after its number, gathered from its fragments
#endif
};

