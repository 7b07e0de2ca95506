// Host input into the key queue, and the rules of the keys that do more
// than queue themselves.
#include "host_input.h"

#include "failure.h"
#include "keyboard.h"

#include <algorithm>

namespace {

// Whether an event acts even with the key queue full.
bool acts_at_once(const InputEvent& event)
{
    switch (event.kind) {
    case InputEvent::KEY:
    case InputEvent::END_OF_INPUT:  // keeps its place after the keys typed before it
        return false;
    case InputEvent::CTRL_C:
        return break_handling;
    default:
        return true;
    }
}

// Act on one event; false when it is a key that found the queue full.
bool take(const InputEvent& event)
{
    switch (event.kind) {
    case InputEvent::KEY:
        return queue_key(event.key);
    case InputEvent::CTRL_C:
        if (break_handling) {
            press_ctrl_break();
            return true;
        }
        return queue_key(KEY_CTRL_C);
    case InputEvent::CTRL_BREAK:
        press_ctrl_break();
        return true;
    case InputEvent::QUIT:
        end_program(EXIT_QUIT);
    case InputEvent::TERMINATE:
        end_program(EXIT_TERMINATE);
    case InputEvent::HANG_UP:
        end_program(EXIT_HANG_UP);
    case InputEvent::END_OF_INPUT:
        mark_input_ended();
        return true;
    }
    return true;
}

}  // namespace

void deliver_input(InputQueue& waiting)
{
    while (!waiting.empty()) {
        if (take(waiting.front())) {
            waiting.pop_front();
            continue;
        }
        // The queue is full: what acts at once behind the waiting keys goes ahead of them.
        const auto urgent = std::find_if(waiting.begin(), waiting.end(), acts_at_once);
        if (urgent == waiting.end())
            return;
        const InputEvent event = *urgent;
        waiting.erase(waiting.begin(), urgent + 1);
        take(event);
    }
}

void deliver_input(InputEvent event)
{
    InputQueue single{event};
    deliver_input(single);
}
