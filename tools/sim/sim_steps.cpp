#include "sim_steps.hpp"

#include <cstdlib>
#include <cstring>

namespace corvane::sim {

namespace {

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
        return !w.takes_count;
    }
    if (!w.takes_count || action[n] != '=') return false;
    char* end = nullptr;
    const long v = std::strtol(action + n + 1, &end, 10);
    if (*end != '\0' || end == action + n + 1 || v < 0 || v > 23) return false;
    count = static_cast<int>(v);
    return true;
}

}  // namespace

bool parse_step(const char* text, Step& step) {
    char* end = nullptr;
    const double at = std::strtod(text, &end);
    if (end == text || *end != ':' || at < 0) return false;
    if (std::strncmp(end + 1, "call=", 5) == 0) {
        step = Step{at, StepKind::call, 0, false, {}, {}};
        return parse_call(end + 6, step.call);
    }
    if (std::strncmp(end + 1, "position=", 9) == 0) {
        step = Step{at, StepKind::position, 0, false, {}, {}};
        return parse_position(end + 10, step.position);
    }
    for (const StepWord& w : kWords) {
        int count = 0;
        if (match_action(end + 1, w, count)) {
            if (w.kind == StepKind::call || w.kind == StepKind::position) continue;  // only with options
            step = Step{at, w.kind, count, false, {}, {}};
            return true;
        }
    }
    return false;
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

bool repeater_only(StepKind kind) { return kind != StepKind::stop && kind != StepKind::call; }

double next_step_time(const StepList& list, double otherwise) {
    double next = otherwise;
    for (int i = 0; i < list.count; ++i)
        if (!list.steps[i].done && list.steps[i].at < next) next = list.steps[i].at;
    return next;
}

}  // namespace corvane::sim
