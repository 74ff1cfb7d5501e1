// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_steps.hpp"

#include <cstdlib>
#include <cstring>

namespace corvane::sim {

namespace {

// Turns the text of a scenario step into a Step and answers when a stored step is due. parse_step
// reads from left to right: an optional event word, an offset, an optional repeat, then the action
// after the colon, with the text pointer moving on from one helper to the next. Times in a
// StepList are relative: note_event records when an event happened, and due_time adds a step's
// offset to it. The two word tables serve both ways, for parsing and for the names that step_name
// and event_name return.
struct StepWord {
    const char* word;
    StepKind kind;
    bool takes_count;
};

constexpr StepWord kWords[] = {
    {"restart", StepKind::restart, false},
    {"peer-login", StepKind::peer_login, false},
    {"peer-keepalive", StepKind::peer_keepalive, false},
    {"peer-list", StepKind::peer_list, true},
    {"stop", StepKind::stop, false},
    {"call", StepKind::call, false},
    {"position", StepKind::position, false},
};

// Matches "word" or, for steps with a count, "word=N" (N from 0 to 23: byte 6 holds 11 N).
bool match_action(const char* action, const StepWord& w, int& count) {
    const std::size_t n = std::strlen(w.word);
    if (std::strncmp(action, w.word, n) != 0) return false;
    if (action[n] == '\0') {
        count = 0;
        // A bare "peer-list" is refused, because its count has no default.
        return !w.takes_count;
    }
    if (!w.takes_count || action[n] != '=') return false;
    char* end = nullptr;
    const long v = std::strtol(action + n + 1, &end, 10);
    // 23 is the last count whose product fits the byte: 11 * 23 = 253, while 11 * 24 = 264. The
    // end pointer check refuses "peer-list=" without digits.
    if (*end != '\0' || end == action + n + 1 || v < 0 || v > 23) return false;
    count = static_cast<int>(v);
    return true;
}

struct EventWord {
    const char* word;
    StepEvent event;
};

// The order of "go" and "go2" does not matter, since parse_event also requires a '+' or ':' right
// after the word.
constexpr EventWord kEvents[] = {
    {"start", StepEvent::start}, {"go2", StepEvent::go2}, {"go3", StepEvent::go3}, {"go", StepEvent::go},
    {"registered", StepEvent::registered},
    {"alive", StepEvent::alive}, {"login", StepEvent::login},
};

// A finite time far past the length of a run, so a waiting step simply compares as later than now.
constexpr double kNever = 1e18;

// A leading event word: "login" of "login+2:...".
bool parse_event(const char*& text, StepEvent& event) {
    event = StepEvent::start;
    // Text that does not begin with a lowercase letter has no event word; it stays where it is and
    // counts from the start.
    if (*text < 'a' || *text > 'z') return true;
    for (const EventWord& w : kEvents) {
        const std::size_t n = std::strlen(w.word);
        if (std::strncmp(text, w.word, n) == 0 && (text[n] == '+' || text[n] == ':')) {
            event = w.event;
            text += n;
            return true;
        }
    }
    return false;
}

// "+PxN" after the time: N plays P seconds apart.
bool parse_repeat(char*& at, int& plays, double& every) {
    if (*at != '+') return true;
    char* end = nullptr;
    every = std::strtod(at + 1, &end);
    // Written as a negation so that NaN is refused along with zero and negative spacings.
    if (end == at + 1 || *end != 'x' || !(every > 0)) return false;
    const char* count = end + 1;
    const long n = std::strtol(count, &end, 10);
    if (end == count || n < 1 || n > 100000) return false;
    plays = static_cast<int>(n);
    // Moves the caller's pointer past the count, where parse_step expects the ':'. In
    // "2+0.5x3:stop" this gives plays at 2, 2.5 and 3 seconds.
    at = end;
    return true;
}

// The action, everything after the ':'.
bool parse_action(const char* action, double at, Step& step) {
    if (std::strncmp(action, "call=", 5) == 0) {
        step = Step{at, StepEvent::start, StepKind::call, 0, false, {}, {}};
        return parse_call(action + 5, step.call);
    }
    if (std::strncmp(action, "position=", 9) == 0) {
        step = Step{at, StepEvent::start, StepKind::position, 0, false, {}, {}};
        return parse_position(action + 9, step.position);
    }
    for (const StepWord& w : kWords) {
        int count = 0;
        if (match_action(action, w, count)) {
            // The table holds these two words for step_name; without "=" and options they match
            // nothing and the step is refused.
            if (w.kind == StepKind::call || w.kind == StepKind::position) continue;  // only with options
            step = Step{at, StepEvent::start, w.kind, count, false, {}, {}};
            return true;
        }
    }
    return false;
}

}  // namespace

bool parse_step(const char* text, Step& step) {
    StepEvent from = StepEvent::start;
    if (!parse_event(text, from)) return false;
    double at = 0;
    // strtod and parse_repeat work with char*, but the text is never written. Without an offset,
    // end stays at the ':' or at the '+' of a repeat.
    char* end = const_cast<char*>(text);
    if (from == StepEvent::start || *text == '+') {
        // After an event the offset is optional: "login:..." or "login+PxN:..." plays at the event.
        const char* number = from == StepEvent::start ? text : text + 1;
        char* after = nullptr;
        const double v = std::strtod(number, &after);
        // In "login+2x3:stop" the number stops at 'x', so 2 is the spacing and not an offset. The
        // offset stays 0 and end stays at the '+', which parse_repeat needs to see.
        const bool repeat_only = from != StepEvent::start && after != number && *after == 'x';
        if (!repeat_only) {
            if (after == number || v < 0) return false;
            at = v;
            end = after;
        }
    }
    int plays = 1;
    double every = 0;
    if (!parse_repeat(end, plays, every) || *end != ':') return false;
    if (!parse_action(end + 1, at, step)) return false;
    // These are set last because parse_action replaces the whole step, including its event and
    // repeat fields.
    step.from = from;
    step.plays = plays;
    step.every = every;
    return true;
}

const char* event_name(StepEvent event) {
    for (const EventWord& w : kEvents)
        if (w.event == event) return w.word;
    return "?";
}

bool repeater_event(StepEvent event) { return event != StepEvent::login; }
bool master_event(StepEvent event) { return event != StepEvent::registered && event != StepEvent::alive; }

bool note_event(StepList& list, StepEvent event, double now) {
    double& at = list.event_at[static_cast<int>(event)];
    // The first time stands, so a repeated event cannot shift steps already timed from it. The
    // start event has time 0 from the beginning and always gives false here.
    if (at >= 0) return false;
    at = now;
    return true;
}

StepEvent next_go(const StepList& list) {
    for (StepEvent e : {StepEvent::go, StepEvent::go2})
        if (list.event_at[static_cast<int>(e)] < 0) return e;
    return StepEvent::go3;
}

double due_time(const StepList& list, const Step& step) {
    const double from = list.event_at[static_cast<int>(step.from)];
    return from < 0 ? kNever : from + step.at;
}

bool add_step(StepList& list, const Step& step) {
    if (list.count >= MAX_STEPS) return false;
    list.steps[list.count++] = step;
    return true;
}

const char* step_name(StepKind kind) {
    for (const StepWord& w : kWords)
        if (w.kind == kind) return w.word;
    return "?";
}

bool repeater_only(StepKind kind) {
    // Works by exclusion: a new StepKind counts as repeater only until it is named here.
    return kind != StepKind::stop && kind != StepKind::call && kind != StepKind::restart;
}

// The result can lie in the past when a step is overdue. Steps whose event has not happened return
// kNever and so do not shorten a normal wait.
double next_step_time(const StepList& list, double otherwise) {
    double next = otherwise;
    for (int i = 0; i < list.count; ++i)
        if (!list.steps[i].done && due_time(list, list.steps[i]) < next) next = due_time(list, list.steps[i]);
    return next;
}

}  // namespace corvane::sim
