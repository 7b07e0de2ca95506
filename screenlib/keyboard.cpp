// The keyboard side of the console: a ring of queued keys, the pending
// scan code of an extended key, Ctrl-Break, and the line editor over a
// 128-byte line buffer whose old content is the template for recall.
#include "keyboard.h"

#include "failure.h"
#include "host.h"

#include <algorithm>
#include <cstring>

uint8_t pending_scan_code = 0;
bool break_handling = true;
bool break_flag = false;

namespace {

constexpr int LINE_BUFFER_SIZE = 128;
constexpr int LINE_LIMIT = 126;

Key key_queue[KEY_QUEUE_SIZE];
int queue_head = 0;  // oldest key
int queue_count = 0;
bool input_ended = false;

// The line buffer: the line being typed overwrites it from the front; what
// lies behind the line's end up to template_end is the template.
uint8_t line_buffer[LINE_BUFFER_SIZE];
int template_end = 0;

// Remove the oldest key.
Key take_key()
{
    Key key = key_queue[queue_head];
    queue_head = (queue_head + 1) % KEY_QUEUE_SIZE;
    --queue_count;
    return key;
}

// Drop every queued key.
void empty_queue()
{
    queue_head = 0;
    queue_count = 0;
}

// Stop with error 161 if the queue is empty and no key will come.
void check_input_left()
{
    if (queue_count == 0 && input_ended)
        run_time_error(ERROR_DEVICE_READ_FAULT);
}

// Wait until the queue holds a key, then remove the oldest.
Key wait_and_take_key()
{
    for (;;) {
        check_input_left();
        if (queue_count > 0)
            return take_key();
        host().wait_for_key();
    }
}

// Append a character to the line and echo it.
void append(int& length, uint8_t c)
{
    line_buffer[length++] = c;
    template_end = std::max(template_end, length);
    console_output(c);
}

// Drop the line's last character and erase it on the screen.
void rub_out(int& length)
{
    --length;
    console_output(8);
    console_output(' ');
    console_output(8);
}

// Recall the template's character at the line's end; false if there is none.
bool recall(int& length)
{
    if (length >= template_end || length >= LINE_LIMIT || line_buffer[length] < 32)
        return false;
    append(length, line_buffer[length]);
    return true;
}

}  // namespace

void keyboard_init()
{
    empty_queue();
    pending_scan_code = 0;
    break_handling = true;
    break_flag = false;
    template_end = 0;
    input_ended = false;
}

bool queue_key(Key key)
{
    if (queue_count == KEY_QUEUE_SIZE)
        return false;
    key_queue[(queue_head + queue_count) % KEY_QUEUE_SIZE] = key;
    ++queue_count;
    return true;
}

void press_ctrl_break()
{
    empty_queue();
    queue_key(KEY_BREAK);
    if (break_handling)
        break_flag = true;
}

void mark_input_ended() { input_ended = true; }

bool key_queued() { return queue_count > 0; }

uint8_t read_scan_code() { return wait_and_take_key().scan; }

bool key_pressed()
{
    if (pending_scan_code == 0 && queue_count == 0) {
        host().poll_keys();
        check_input_left();  // no key can come again: a poll loop would never end
    }
    return pending_scan_code != 0 || queue_count > 0;
}

uint8_t read_key()
{
    uint8_t result;
    if (pending_scan_code != 0) {
        result = pending_scan_code;
        pending_scan_code = 0;
    } else {
        Key key = wait_and_take_key();
        if (key.character != 0)
            result = key.character;
        else if (key.scan != 0) {
            pending_scan_code = key.scan;
            result = 0;
        } else
            result = 3;  // Ctrl-Break
    }
    break_check();
    return result;
}

FieldString read_line()
{
    int length = 0;
    for (;;) {
        pending_scan_code = 0;
        uint8_t c = read_key();
        if (c == 8 || c == 19) {
            if (length > 0)
                rub_out(length);
        } else if (c == 27 || c == 1) {
            while (length > 0)
                rub_out(length);
        } else if (c == 4) {
            recall(length);
        } else if (c == 6) {
            while (recall(length)) {
            }
        } else if (c == 13) {
            console_output(13);
            console_output(10);
            line_buffer[length] = 13;
            line_buffer[length + 1] = 10;
            template_end = length + 2;
            break;
        } else if (c >= 32 && length < LINE_LIMIT) {
            append(length, c);
        }
    }
    return field_string({reinterpret_cast<const char*>(line_buffer), static_cast<std::size_t>(length)});
}

void set_break_handling(bool on) { break_handling = on; }

void break_check()
{
    if (!break_flag)
        return;
    break_flag = false;
    empty_queue();
    for (uint8_t c : {uint8_t{'^'}, uint8_t{'C'}, uint8_t{13}, uint8_t{10}})
        console_output(c);
    end_program(255);
}
