// Host input into the key queue, and the rules of the keys that do more
// than queue themselves.
#include "host_input.h"

#include "failure.h"
#include "keyboard.h"

#include <algorithm>

namespace {

std::size_t looked_at = 0;

// Whether an event acts even with the key queue full.
bool acts_at_once(const InputEvent& event)
{
    ++looked_at;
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
            if (waiting.looked_through_ > 0)
                --waiting.looked_through_;
            continue;
        }
        // The queue is full: what acts at once behind the waiting keys goes
        // ahead of them. Only what came in since the last look is looked at.
        if (waiting.looked_with_break_ != break_handling) {
            waiting.looked_with_break_ = break_handling;
            waiting.looked_through_ = 0;
        }
        const auto from = waiting.begin() + static_cast<std::ptrdiff_t>(std::min(waiting.looked_through_, waiting.size()));
        const auto urgent = std::find_if(from, waiting.end(), acts_at_once);
        if (urgent == waiting.end()) {
            waiting.looked_through_ = waiting.size();
            return;
        }
        const InputEvent event = *urgent;
        waiting.erase(waiting.begin(), urgent + 1);
        waiting.looked_through_ = 0;
        take(event);
    }
}

void InputQueue::push_back(const InputEvent& event)
{
    const bool key = event.kind == InputEvent::KEY || event.kind == InputEvent::CTRL_C;
    if (full() && key && (event.kind == InputEvent::KEY || back().kind == InputEvent::CTRL_C))
        return;
    std::deque<InputEvent>::push_back(event);
}

std::size_t input_events_looked_at() { return looked_at; }

void deliver_input(InputEvent event)
{
    InputQueue single{event};
    deliver_input(single);
}
